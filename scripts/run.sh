#!/usr/bin/env bash
# Builds what is missing of the standalone application (with its factory settings and manual) and starts it on
# the given files. With no file it starts on a copy of the bundled sample photograph in a fresh temporary folder
# (the bundled file is never written over) and says where the copy is. Exits with the program's status.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target silvane3 factory-settings manual
app="$build/standalone/silvane3"
if [ $# -eq 0 ]; then
  folder=$(mktemp -d "${TMPDIR:-/tmp}/silvane3-sample.XXXXXX")
  cp "$root/resources/sample.jpg" "$folder/sample.jpg"
  chmod u+w "$folder/sample.jpg"
  echo "Starting on a copy of the sample photograph: $folder/sample.jpg"
  set -- "$folder/sample.jpg"
fi
export SILVANE_DATA_ROOT="${SILVANE_DATA_ROOT:-$build/data}"
status=0
"$app" "$@" || status=$?
if [ -n "${folder:-}" ]; then echo "The sample copy (filtered when you pressed OK): $folder/sample.jpg"; fi
exit $status
