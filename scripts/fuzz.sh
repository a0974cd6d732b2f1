#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang in build/fuzz and runs each a fixed number of times on
# its seed corpus (written afresh by the project's own writers). Skipped, with a note, where clang is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${SILVANE_JOBS:-$(nproc)}
if ! command -v clang++ >/dev/null 2>&1 || ! command -v clang >/dev/null 2>&1; then
  echo "clang is not installed: the fuzz targets are not built" >&2
  exit 0
fi
dir="$root/build/fuzz"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DSILVANE_FUZZ=ON -DSILVANE_BUILD_TESTS=OFF -DSILVANE_BUILD_BENCH=OFF \
  ${SILVANE_FUZZ_RUNS:+-DSILVANE_FUZZ_RUNS=$SILVANE_FUZZ_RUNS} >/dev/null
# Only what the fuzz targets need, not the other libraries.
cmake --build "$dir" -j "$jobs" --target tests/fuzz/all
ctest --test-dir "$dir" --output-on-failure -j "$jobs"
