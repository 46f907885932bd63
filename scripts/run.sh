#!/usr/bin/env bash
# Installs what is missing, builds a Release tree in build/release and runs vandrel.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
cmake -S "$root" -B "$root/build/release" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release -DVANDREL_TESTS=OFF >/dev/null
cmake --build "$root/build/release" --target vandrel >&2
exec "$root/build/release/src/app/vandrel" "$@"
