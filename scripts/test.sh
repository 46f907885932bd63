#!/usr/bin/env bash
# Installs what is missing, builds the tests with AddressSanitizer and
# UndefinedBehaviorSanitizer in build/test and runs them. Exit code = result.
#   scripts/test.sh [--tsan] [ctest arguments...]
# --tsan builds and runs with ThreadSanitizer in build/tsan instead (for the
# concurrency tests, e.g. scripts/test.sh --tsan -R transfer).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

dir="$root/build/test"
flags=(-DVANDREL_SANITIZE=ON)
if [[ "${1:-}" == "--tsan" ]]; then
  shift
  dir="$root/build/tsan"
  flags=(-DVANDREL_TSAN=ON)
fi

# Let ccache hit across checkouts in other folders (CI clones afresh).
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
# Unity batches of eight sources: the headers every file includes are parsed once per batch,
# which more than halves a build from an empty compiler cache. Names in anonymous
# namespaces must therefore be distinct across the sources of one target.
# Line tables only (-g1): the sanitizers' reports keep their file and line, and the test build
# takes a fraction of the disk full debugging information needs (CI shares its disk).
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 -DVANDREL_TESTS=ON \
  -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=8 -DVANDREL_SHARED_LIBS=ON "${flags[@]}" >/dev/null
cmake --build "$dir"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1}
cd "$dir"
# Many tests wait on fsync (each store test commits with synchronous writes) rather than
# on the processor: run twice as many at once as there are cores.
# A failed test whose output is too long keeps its end (where it failed): its head is cut.
ctest --output-on-failure --test-output-truncation head -j"$(( $(nproc) * 2 ))" "$@"
