#!/usr/bin/env bash
# Configures and builds one flavour of the project; prints the build folder.
#   scripts/build.sh --sanitize address,undefined   tests under ASan+UBSan, in build-address-undefined/
#   scripts/build.sh --sanitize thread              tests under TSan (benchmarks compiled too), in build-thread/
#   scripts/build.sh                                plain build for the main job, in build/
#   scripts/build.sh --release                      optimised build for benchmarks, in build-release/
# Test and main-job builds use -O1 with line tables only: they compile much
# faster than a full optimised build and keep sanitizer reports readable.
# Every flavour is a unity build (all of a target's sources compiled as one,
# so a name clash shows at once rather than when the batches shift), which
# roughly halves the build: names in anonymous namespaces must therefore be
# unique across the sources of one target.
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
flags="-O1 -g1 -DNDEBUG"
case "$sanitize" in
  "") ;;
  thread) dir="$root/build-thread" ;;  # benchmarks are compiled here so they cannot rot, never run
  *) dir="$root/build-${sanitize//,/-}"; bench=OFF ;;
esac
if ((release)); then
  dir="$root/build-release"
  flags="-O2 -DNDEBUG"
fi
settings=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_UNITY_BUILD=ON
          -DCMAKE_UNITY_BUILD_BATCH_SIZE=0 -DEARLINK_SANITIZE="$sanitize" -DEARLINK_BUILD_BENCHMARKS=$bench)
# A folder already configured with these settings is not configured again (the
# build itself re-runs CMake when a CMakeLists.txt changes), so a rebuild of a
# built tree starts at once.
stamp="$dir/.earlink-settings"
wanted="${settings[*]} launcher=${CMAKE_CXX_COMPILER_LAUNCHER:-}"
if [[ ! -f "$dir/CMakeCache.txt" || ! -f "$stamp" || "$(cat "$stamp")" != "$wanted" ]]; then
  "$root/scripts/setup.sh" >&2
  mkdir -p "$dir"
  # Ninja when the setup installed it; a folder keeps the generator it was
  # first configured with.
  generator=()
  if [[ ! -f "$dir/CMakeCache.txt" ]] && command -v ninja > /dev/null; then
    generator=(-G Ninja)
  fi
  rm -f "$stamp"
  cmake -S "$root" -B "$dir" "${generator[@]}" "${settings[@]}" > "$dir/configure.log" 2>&1 ||
    { cat "$dir/configure.log"; exit 1; }
  echo "$wanted" > "$stamp"
fi
cmake --build "$dir" -j "${EARLINK_JOBS:-$(nproc)}" "${targets[@]}" >&2
echo "$dir"
