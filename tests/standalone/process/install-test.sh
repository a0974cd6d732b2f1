#!/usr/bin/env bash
# Installs the build into a staging folder and checks what lands there: the program with its link on the search
# path, the desktop entry (which desktop-file-validate must accept), the icon and the data root.
#   install-test.sh BUILD_DIR PREFIX DATA_ROOT
set -euo pipefail
build=$1 prefix=$2 dataroot=$3
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$build" >/dev/null
root=$stage$prefix
fail=0
check() { if ! test "$@"; then echo "FAIL: test $*" >&2; fail=1; fi; }
check -x "$root/lib/silvane3/silvane3"
check -L "$root/bin/silvane3"
check -x "$root/bin/silvane3"
check -f "$root/share/applications/silvane3.desktop"
for size in 16 24 48 128; do check -f "$root/share/icons/hicolor/${size}x${size}/apps/silvane3.png"; done
check -d "$stage$dataroot/Kelvora/Silvane 3"
grep -qx 'Exec=silvane3 %F' "$root/share/applications/silvane3.desktop" || { echo "FAIL: Exec line" >&2; fail=1; }
desktop-file-validate "$root/share/applications/silvane3.desktop" || fail=1
exit $fail
