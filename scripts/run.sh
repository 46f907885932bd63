#!/usr/bin/env bash
# Installs what is missing, builds a Release tree in build/release, installs the program
# folder (bin/vandrel, Info.json) into build/Vandrel and runs it from there. Standard output
# is the program's alone (the command-line modes print one report line there): what the
# installation and the build say goes to standard error.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" >&2

export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
cmake -S "$root" -B "$root/build/release" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release -DVANDREL_TESTS=OFF >/dev/null
cmake --build "$root/build/release" --target vandrel >&2
cmake --install "$root/build/release" --prefix "$root/build/Vandrel" >/dev/null
exec "$root/build/Vandrel/bin/vandrel" "$@"
