#!/usr/bin/env bash
# Sets up, builds and runs every test. By default the tests run under the
# address and undefined-behaviour sanitizers, leak checking included;
# `--sanitize thread` runs them under the thread sanitizer in a build of its
# own. The fuzz targets' bounded runs are left to scripts/fuzz.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
args=("$@")
((${#args[@]})) || args=(--sanitize address,undefined)
dir=$("$root/scripts/build.sh" "${args[@]}" | tail -n 1)
cd "$dir"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest --output-on-failure -j "${EARLINK_JOBS:-$(nproc)}" --timeout 300 -LE fuzz
