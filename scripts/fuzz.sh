#!/usr/bin/env bash
# Runs each fuzz target (the XPC frame decoder, the bridge dispatchers, the
# hotkey documents, the Bluetooth world file) for a bounded time. The targets
# come from the tests' ASan+UBSan build (build-address-undefined/), a clang
# build in which each fuzz target and every library of the project it links
# carry the fuzzer's coverage instrumentation, so a fuzz target sees the code
# it drives in the project's libraries, not only its own entry file. Their
# seeds stay untouched (see their CMakeLists.txt).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
fuzzers=(xpc_frame_fuzzer bridge_dispatch_fuzzer hotkey_json_fuzzer world_file_fuzzer)
target_args=()
for f in "${fuzzers[@]}"; do target_args+=(--target "$f"); done
dir=$("$root/scripts/build.sh" --sanitize address,undefined "${target_args[@]}" | tail -n 1)
# Each runs for about 30 s (-max_total_time in its test).
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
ctest --test-dir "$dir" -L fuzz --output-on-failure -j "${EARLINK_JOBS:-$(nproc)}"
