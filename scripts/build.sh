#!/usr/bin/env bash
# Configures and builds one flavour of the project.
#   scripts/build.sh                      plain build in build/
#   scripts/build.sh --sanitize thread    thread-sanitizer build in build-thread/
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sanitize=""
targets=()
while (($#)); do
  case "$1" in
    --sanitize) sanitize="$2"; shift 2 ;;
    --target) targets+=(--target "$2"); shift 2 ;;
    *) echo "build.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
dir="$root/build"
bench=ON
if [[ -n "$sanitize" ]]; then
  dir="$root/build-${sanitize//,/-}"
  bench=OFF  # benchmarks mean nothing under a sanitizer
fi
"$root/scripts/setup.sh" >&2
mkdir -p "$dir"
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEARLINK_SANITIZE="$sanitize" \
      -DEARLINK_BUILD_BENCHMARKS=$bench > "$dir/configure.log" 2>&1 || { cat "$dir/configure.log"; exit 1; }
cmake --build "$dir" -j "$(nproc)" "${targets[@]}" >&2
echo "$dir"
