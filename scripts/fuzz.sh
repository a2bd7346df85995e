#!/usr/bin/env bash
# Runs each fuzz target (the XPC frame decoder, the bridge dispatchers, the
# hotkey documents, the Bluetooth world file) for a bounded time in a clang
# build of its own, in build-fuzz/. Every target of that build is compiled with
# the fuzzer's coverage instrumentation, so a fuzz target sees the code it
# drives in the project's libraries, not only its own entry file. Only the fuzz
# targets are built; their seeds stay untouched (see their CMakeLists.txt).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir="$root/build-fuzz"
fuzzers=(xpc_frame_fuzzer bridge_dispatch_fuzzer hotkey_json_fuzzer world_file_fuzzer)
EARLINK_WITH_CLANG=1 "$root/scripts/setup.sh" >&2
mkdir -p "$dir"
generator=()
if [[ ! -f "$dir/CMakeCache.txt" ]] && command -v ninja > /dev/null; then
  generator=(-G Ninja)
fi
cmake -S "$root" -B "$dir" "${generator[@]}" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DEARLINK_SANITIZE=address,undefined,fuzzer-no-link \
      -DEARLINK_BUILD_BENCHMARKS=OFF > "$dir/configure.log" 2>&1 || { cat "$dir/configure.log"; exit 1; }
cmake --build "$dir" -j "${EARLINK_JOBS:-$(nproc)}" --target "${fuzzers[@]}"
# Each runs for about 30 s (-max_total_time in its test).
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
ctest --test-dir "$dir" -R 'fuzzer_bounded$' --output-on-failure
