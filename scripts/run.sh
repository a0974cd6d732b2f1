#!/usr/bin/env bash
# Builds the standalone application and starts it on the given files (or the bundled sample).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build/release" -j "$(nproc)"
app="$root/build/release/standalone/silvane3"
if [ ! -x "$app" ]; then
  echo "The standalone application is not built yet: this checkout holds the filter core only." >&2
  exit 1
fi
if [ $# -eq 0 ]; then
  set -- "$root/resources/sample.jpg"
fi
export SILVANE_DATA_ROOT="${SILVANE_DATA_ROOT:-$root/resources/data}"
exec "$app" "$@"
