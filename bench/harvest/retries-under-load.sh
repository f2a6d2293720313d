#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Harvests over JACK beside busy loops: how many runs get every name right,
# with and without asking again (the model's Retries), and how many retries
# the runs needed.  A JACK server of its own (dummy driver, asynchronous
# mode, as a desktop runs it), the virtual instrument of `patchscribe-cli
# synth` on its ports, BUSY loops of `while :; do :; done` started and ended
# here by their ids.
#   bench/harvest/retries-under-load.sh BIN_DIR [RUNS] [BUSY] [RETRIES...]
# BIN_DIR holds patchscribe-cli (build/bin); RUNS per setting (default 20);
# BUSY loops (default 2); RETRIES the values to try (default: 2 0).
# Prints one line per setting and the machine's load (uptime).
set -euo pipefail
bin=${1:?the folder of patchscribe-cli, e.g. build/bin}
runs=${2:-20}
busy=${3:-2}
shift $(( $# < 3 ? $# : 3 ))
settings=("$@")
[ ${#settings[@]} -gt 0 ] || settings=(2 0)
cli="$(cd "$bin" && pwd)/patchscribe-cli"
[ -x "$cli" ] || { echo "no patchscribe-cli in $bin" >&2; exit 1; }
command -v jackd >/dev/null || { echo "jackd is not installed" >&2; exit 1; }

dir=$(mktemp -d)
server="ps-retries-$$"
export JACK_DEFAULT_SERVER=$server PATCHSCRIBE_MIDI_SYSTEM=jack JACK_NO_AUDIO_RESERVATION=1
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$dir"
}
trap cleanup EXIT

jackd -r -p 128 -n "$server" -d dummy -r 48000 -p 256 >"$dir/jackd.log" 2>&1 </dev/null &
jackd_pid=$!
for _ in $(seq 100); do
  jack_wait -s "$server" -c 2>/dev/null | grep -qx running && break
  sleep 0.1
done

ini="$dir/bench.INI"
printf '[Synths]\r\nTotal=1\r\n[Synths0]\r\nNumOfNames=16\r\nRetryWait=500\r\n' >"$ini"
"$cli" synth --ini "$ini" --port-name "PS Bench Synth" >"$dir/synth.out" 2>"$dir/synth.err" &
synth_pid=$!
pids=("$synth_pid" "$jackd_pid")
for _ in $(seq 200); do grep -q '^receive-from' "$dir/synth.out" && break; sleep 0.1; done
send_to=$(sed -n 's/^send-to\t//p' "$dir/synth.out")
receive_from=$(sed -n 's/^receive-from\t//p' "$dir/synth.out")
[ -n "$send_to" ] && [ -n "$receive_from" ] || { cat "$dir/synth.err" >&2; exit 1; }

harvest() {  # RETRIES OUT ERR
  "$cli" harvest --ini "$ini" --in "$receive_from" --out "$send_to" --no-sonar --number \
    --quiet --retries "$1" >"$2" 2>"$3"
}
# The right list: the same harvest on a machine at rest.
harvest 2 "$dir/expected" "$dir/expected.err" || { cat "$dir/expected.err" >&2; exit 1; }
[ "$(wc -l <"$dir/expected")" -eq 16 ] || { echo "no whole list at rest" >&2; exit 1; }

loops=()
for _ in $(seq "$busy"); do
  sh -c 'while :; do :; done' &
  loops+=("$!")
done
pids=("${loops[@]}" "${pids[@]}")
sleep 1

for retries in "${settings[@]}"; do
  right=0 wrong=0 failed=0 needed=0 retried_runs=0 late=0
  for run in $(seq "$runs"); do
    status=0
    harvest "$retries" "$dir/out" "$dir/err" || status=$?
    if [ "$status" -eq 0 ] && cmp -s "$dir/out" "$dir/expected"; then
      right=$((right + 1))
    elif [ "$status" -eq 0 ]; then
      wrong=$((wrong + 1))  # status 0 with a wrong list: the fault that must never happen
      echo "  Retries=$retries run $run: a wrong list with status 0 (expected < > got):" >&2
      diff "$dir/expected" "$dir/out" | sed 's/^/    /' >&2 || true
      sed 's/^/    stderr: /' "$dir/err" >&2
    else
      failed=$((failed + 1))
    fi
    n=$(sed -n 's/^patchscribe-cli: Retries: \([0-9]*\).*/\1/p' "$dir/err")
    if [ -n "$n" ]; then needed=$((needed + n)); retried_runs=$((retried_runs + 1)); fi
    l=$(sed -n 's/.*; \([0-9]*\) late repl.*/\1/p' "$dir/err")
    [ -n "$l" ] && late=$((late + l))
    echo "  Retries=$retries run $run: status $status$( [ -n "$n" ] && echo ", $n retries")" >&2
  done
  echo "Retries=$retries: $right of $runs right, $wrong wrong with status 0, $failed failed;" \
       "$needed retries in $retried_runs runs, $late late replies not counted"
done
echo "busy loops: $busy; load: $(uptime)"
