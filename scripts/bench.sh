#!/usr/bin/env bash
# Builds and runs every benchmark (not part of the tests).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$("$root/scripts/build.sh" --release | tail -n 1)
for b in $(find "$dir/bench" -maxdepth 2 -type f -executable -name 'bench_*' ! -name '*_service' | sort); do
  echo "== $(basename "$b")"
  "$b" "$@"
done
