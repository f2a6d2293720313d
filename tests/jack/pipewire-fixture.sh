#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts or stops a PipeWire of the suite's own: pipewire and wireplumber on a
# D-Bus session bus of their own, with a private runtime folder, so that the
# machine's own PipeWire (if any) is never touched.  With no sound card
# PipeWire's dummy driver runs the graph.
#   pipewire-fixture.sh start|stop STATE_DIR
# Clients reach it with XDG_RUNTIME_DIR=STATE_DIR/runtime, through pw-jack.
# Where PipeWire cannot run here (not installed, or it does not start), start
# still succeeds and writes the reason to STATE_DIR/unusable: the suite then
# skips its tests with that reason instead of failing.
set -euo pipefail
action=${1:?start or stop}
dir=${2:?state folder}
runtime="$dir/runtime"
pidfile="$dir/pipewire-session.pid"
unusable="$dir/unusable"
log="$dir/pipewire.log"

stop() {
  [ -f "$pidfile" ] || return 0
  local pid
  pid=$(cat "$pidfile")
  # The session is a process group of its own (setsid): bus, pipewire, wireplumber.
  if kill -0 "$pid" 2>/dev/null; then
    kill -TERM -- "-$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL -- "-$pid" 2>/dev/null || true
  fi
  rm -f "$pidfile"
  rm -rf "$runtime"
}

case "$action" in
  start)
    mkdir -p "$dir"
    rm -f "$unusable"
    for p in pipewire wireplumber pw-jack pw-cli dbus-run-session; do
      if ! command -v "$p" >/dev/null; then
        echo "$p is not installed (scripts/setup.sh installs it)" | tee "$unusable" >&2
        exit 0
      fi
    done
    stop
    mkdir -m 700 -p "$runtime"
    XDG_RUNTIME_DIR="$runtime" setsid dbus-run-session -- sh -c \
      'pipewire & sleep 0.3; wireplumber & wait' >"$log" 2>&1 </dev/null &
    echo $! >"$pidfile"
    # Ready once the dummy driver's node is there and wireplumber has linked
    # a first client: pw-jack's jack_lsp then connects.
    for _ in $(seq 100); do
      if XDG_RUNTIME_DIR="$runtime" pw-cli ls Node 2>/dev/null | grep -q 'Dummy-Driver' &&
         XDG_RUNTIME_DIR="$runtime" pw-cli ls Client 2>/dev/null | grep -qi 'wireplumber'; then
        echo "pipewire started in $runtime (session pid $(cat "$pidfile"))"
        exit 0
      fi
      sleep 0.1
    done
    echo "PipeWire did not start within 10 s here (its log: $log)" | tee "$unusable" >&2
    cat "$log" >&2 || true
    stop
    exit 0
    ;;
  stop)
    stop
    echo "pipewire stopped"
    ;;
  *)
    echo "usage: $0 start|stop STATE_DIR" >&2
    exit 2
    ;;
esac
