#!/usr/bin/env bash
# Builds the Release and the sanitizer builds and runs every test in both.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

jobs=$(nproc)
run_build() {
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

run_build "$root/build/release" -DCMAKE_BUILD_TYPE=Release
run_build "$root/build/asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSILVANE_SANITIZE=ON -DSILVANE_BUILD_BENCH=OFF

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
echo "== Release tests"
ctest --test-dir "$root/build/release" --output-on-failure -j "$jobs" || status=1
echo "== AddressSanitizer + UndefinedBehaviorSanitizer tests"
ctest --test-dir "$root/build/asan" --output-on-failure -j "$jobs" || status=1
echo "== Fuzz targets, a fixed number of runs each"
"$root/scripts/fuzz.sh" || status=1
exit $status
