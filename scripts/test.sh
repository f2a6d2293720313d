#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sets up, builds and runs every test suite (unit, gui, jack, e2e, daw).
#   scripts/test.sh [--asan | --tsan] [ctest arguments...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
variant=""
case "${1:-}" in --asan|--tsan) variant=$1; shift ;; esac
scripts/setup.sh $variant
dir=build
[ "$variant" = --asan ] && dir=build-asan
[ "$variant" = --tsan ] && dir=build-tsan
export QT_QPA_PLATFORM=offscreen
# The sanitizer builds' options; what the caller sets already comes after
# them and so wins.  Leaks inside the system's font and desktop libraries
# (process-long caches of every program that shows a window) are suppressed.
case "$variant" in
  --asan)
    export ASAN_OPTIONS="detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
    export LSAN_OPTIONS="suppressions=$here/tests/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
    ;;
  --tsan)
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
    ;;
esac
ctest --test-dir "$dir" --output-on-failure --no-tests=error "$@"
