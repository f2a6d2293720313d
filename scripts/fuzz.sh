#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the libFuzzer targets (fuzz/<name>.cpp -> build-fuzz/bin/fuzz_<name>)
# and runs each of them for SECONDS (default 60), starting from its seeds in
# fuzz/corpus/<name>/ and from what earlier runs gathered in
# build-fuzz/corpus/<name>/.  Every target found in the build is run.
#   scripts/fuzz.sh [SECONDS]     CI runs a short smoke of a few seconds per target.
# Prints the executions and findings of each target; an input that crashes a
# target or trips a sanitizer is kept in build-fuzz/findings/ and makes the
# script fail (after all targets have run).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
secs=${1:-60}
case "$secs" in ''|*[!0-9]*) echo "usage: scripts/fuzz.sh [SECONDS]" >&2; exit 2 ;; esac
scripts/setup.sh --fuzz
mkdir -p build-fuzz/corpus build-fuzz/findings build-fuzz/logs
# UndefinedBehaviorSanitizer stops at its first finding (the targets are also
# built not to recover), so the fuzzer keeps the input.
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export ASAN_OPTIONS="detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
failed=()
found=0
for f in build-fuzz/bin/fuzz_*; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  target=${name#fuzz_}
  corpus="build-fuzz/corpus/$target"
  log="build-fuzz/logs/$target.log"
  mkdir -p "$corpus"
  dirs=("$corpus")
  [ -d "fuzz/corpus/$target" ] && dirs+=("fuzz/corpus/$target")
  status=0
  "$f" -max_total_time="$secs" -max_len=4096 -timeout=30 -print_final_stats=1 \
    -artifact_prefix="build-fuzz/findings/$target-" "${dirs[@]}" >"$log" 2>&1 || status=$?
  found=$((found + 1))
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  secs_used=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -n 1)
  units=$(find "$corpus" -type f | wc -l)
  if [ "$status" -eq 0 ]; then
    echo "fuzz: $target: ${runs:-?} executions in ${secs_used:-$secs} s, corpus $units, 0 findings"
  else
    echo "fuzz: $target: FINDING after ${runs:-?} executions (exit $status); log $log:" >&2
    grep -E 'ERROR|runtime error|SUMMARY|Test unit written|deadly signal' "$log" | head -n 12 >&2 || true
    failed+=("$target")
  fi
done
if [ "$found" -eq 0 ]; then
  echo "fuzz: no targets were built" >&2
  exit 1
fi
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in ${failed[*]} (inputs in build-fuzz/findings/)" >&2
  exit 1
fi
