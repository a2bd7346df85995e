#!/usr/bin/env bash
# Runs each fuzz target (the XPC frame decoder, the bridge dispatchers) for a
# bounded time in a clang build of its own, in build-fuzz/. Only the fuzz
# targets are built; their seeds stay untouched (see their CMakeLists.txt).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir="$root/build-fuzz"
EARLINK_WITH_CLANG=1 "$root/scripts/setup.sh" >&2
mkdir -p "$dir"
cmake -S "$root" -B "$dir" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DEARLINK_SANITIZE=address,undefined \
      -DEARLINK_BUILD_BENCHMARKS=OFF > "$dir/configure.log" 2>&1 || { cat "$dir/configure.log"; exit 1; }
cmake --build "$dir" -j "$(nproc)" --target xpc_frame_fuzzer bridge_dispatch_fuzzer
# Each runs for about 30 s (-max_total_time in its test).
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
ctest --test-dir "$dir" -R 'fuzzer_bounded$' --output-on-failure
