#!/usr/bin/env bash
# Sets up, builds and runs the main job: the host simulator driving the
# plug-in and the bridge service end to end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$("$root/scripts/build.sh" --target host_sim | tail -n 1)
exec "$dir/bin/host_sim" "$@"
