#!/usr/bin/env bash
# Configures and builds one flavour of the project; prints the build folder.
#   scripts/build.sh --sanitize address,undefined   tests under ASan+UBSan, in build-address-undefined/
#   scripts/build.sh --sanitize thread              tests under TSan (benchmarks compiled too), in build-thread/
#   scripts/build.sh                                plain build for the main job, in build/
#   scripts/build.sh --release                      optimised build for benchmarks, in build-release/
# The ASan+UBSan flavour is a clang build in which the code the fuzz targets
# drive also carries the fuzzer's coverage instrumentation, so the fuzz targets
# (scripts/fuzz.sh) come out of the same build as the tests; it compiles one
# file at a time, so a file that leans on what another file included fails
# there. The TSan flavour, which leaves that check to it, parses the standard
# and third-party headers from precompiled headers. Sanitizer builds keep the
# project's asserts and line tables (the sanitizers' reports read them) and do
# not optimise: the tests are light, and -O0 compiles in about half the time.
# The plain build carries no debug information, as nothing reads it.
# The other flavours are unity builds in batches: a few sources compiled as
# one, which saves most of the parsing while leaving two cores something to do
# in parallel. Names in anonymous namespaces must therefore be unique across
# the sources of one target.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sanitize=""
release=0
targets=()
while (($#)); do
  case "$1" in
    --sanitize) sanitize="$2"; shift 2 ;;
    --release) release=1; shift ;;
    --target) targets+=(--target "$2"); shift 2 ;;
    *) echo "build.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
dir="$root/build"
bench=ON
flags="-O1 -DNDEBUG"
compiler=()
unity=(-DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=8)
extra=()
case "$sanitize" in
  "") ;;
  thread)
    dir="$root/build-thread"  # benchmarks are compiled here so they cannot rot, never run
    flags="-O0 -g1"
    extra=(-DEARLINK_PRECOMPILE_HEADERS=ON) ;;
  address,undefined)
    dir="$root/build-address-undefined"
    flags="-O0 -g1"
    bench=OFF
    compiler=(-DCMAKE_CXX_COMPILER=clang++)
    unity=(-DCMAKE_UNITY_BUILD=OFF)
    extra=(-DEARLINK_FUZZ_COVERAGE=ON) ;;
  *)
    dir="$root/build-${sanitize//,/-}"
    flags="-O0 -g1"
    bench=OFF ;;
esac
if ((release)); then
  dir="$root/build-release"
  flags="-O2 -DNDEBUG"
fi
settings=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" "${compiler[@]}" "${unity[@]}"
          -DEARLINK_SANITIZE="$sanitize" -DEARLINK_BUILD_BENCHMARKS=$bench "${extra[@]}")
# A folder already configured with these settings is not configured again (the
# build itself re-runs CMake when a CMakeLists.txt changes), so a rebuild of a
# built tree starts at once. A folder configured otherwise starts afresh: CMake
# cannot switch the compiler of a configured folder.
stamp="$dir/.earlink-settings"
wanted="${settings[*]} launcher=${CMAKE_CXX_COMPILER_LAUNCHER:-}"
if [[ ! -f "$dir/CMakeCache.txt" || ! -f "$stamp" || "$(cat "$stamp")" != "$wanted" ]]; then
  if ((${#compiler[@]})); then
    EARLINK_WITH_CLANG=1 "$root/scripts/setup.sh" >&2
  else
    "$root/scripts/setup.sh" >&2
  fi
  rm -rf "$dir"
  mkdir -p "$dir"
  # Ninja when the setup installed it.
  generator=()
  if command -v ninja > /dev/null; then
    generator=(-G Ninja)
  fi
  cmake -S "$root" -B "$dir" "${generator[@]}" "${settings[@]}" > "$dir/configure.log" 2>&1 ||
    { cat "$dir/configure.log"; exit 1; }
  echo "$wanted" > "$stamp"
fi
# Ninja picks its own number of jobs, a few more than the processors, which
# keeps them busy while a job waits on the disk or on another process.
jobs=()
if [[ -n "${EARLINK_JOBS:-}" ]]; then
  jobs=(-j "$EARLINK_JOBS")
elif [[ ! -f "$dir/build.ninja" ]]; then
  jobs=(-j "$(nproc)")
fi
cmake --build "$dir" "${jobs[@]}" "${targets[@]}" >&2
echo "$dir"
