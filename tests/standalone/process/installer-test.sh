#!/usr/bin/env bash
# Runs the built installer whole as a user would, on an Xvfb display, into a staging root:
#   installer-test.sh INSTALLER PAYLOAD PREFIX DATA_ROOT PROGRAM_TEST MAKER CHECK GRAB
# agrees to the licence, picks a plug-in folder inside the staging root on the custom-install page through its
# folder chooser, installs, presses Finish on the last page and checks what landed; then filters a photograph
# with the installed program through its link, with the installed data root. Run as root, it runs as `nobody`:
# the installer refuses root, and the staging root is the user's, so no password is ever asked for.
set -euo pipefail
installer=$1 payload=$2 prefix=$3 dataroot=$4 program_test=$5 maker=$6 check=$7 grab=$8
skip=77

if [ "$(id -u)" -eq 0 ]; then
  command -v setpriv >/dev/null || { echo "running as root and no setpriv to become an ordinary user" >&2; exit 1; }
  # A build tree below root's home is closed to other users: the programs, the payload and these scripts are
  # copied into a folder open to all, and the run goes on from there as `nobody`.
  open=$(mktemp -d /tmp/silvane3-installer-test.XXXXXX)
  trap 'rm -rf "$open"' EXIT
  here=$(cd "$(dirname "$0")" && pwd)
  mkdir "$open/bin"
  cp "$here/installer-test.sh" "$here/program-test.sh" "$here/../../support/x-session.sh" \
    "$here/../../support/lsan.supp" "$installer" "$maker" "$check" "$grab" "$open/bin/"
  cp -R "$payload" "$open/payload"
  chmod -R a+rX "$open"
  in_open() { echo "$open/bin/$(basename "$1")"; }
  set +e
  setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups -- \
    env TMPDIR=/tmp SILVANE_X_SESSION="$open/bin/x-session.sh" \
    "$open/bin/installer-test.sh" "$(in_open "$installer")" "$open/payload" "$prefix" "$dataroot" \
    "$open/bin/program-test.sh" "$(in_open "$maker")" "$(in_open "$check")" "$(in_open "$grab")"
  exit $?
fi
[ -x "$installer" ] && [ -r "$payload" ] ||
  { echo "user $(id -un) cannot run $installer or read $payload (a build tree closed to others?)" >&2; exit 1; }
# A copy of this script that runs elsewhere is told where the helpers are.
. "${SILVANE_X_SESSION:-$(dirname "$0")/../../support/x-session.sh}"
run_under_xvfb "$skip" "$0" "$@"

new_session installer.log
stage=$work/stage plugins=$work/stage/plug-ins
mkdir -p "$plugins"

fail() { echo "FAIL: $*" >&2; exit 1; }

"$installer" --root "$stage" --payload "$payload" >"$log" 2>&1 &
app_pid=$!
win=$(find_window '^Silvane 3 Installer$')
xdotool windowsize --sync "$win" 720 480
# The window's buttons sit in its bottom right corner: Continue (later Finish) and, left of it, the back button.
forward() {
  local X Y WIDTH HEIGHT WINDOW SCREEN
  eval "$(xdotool getwindowgeometry --shell "$win")"
  click_at "$win" $(( WIDTH - 50 )) $(( HEIGHT - 21 ))
}

# Waits until the installer shows $1 windows: its own and any open question or chooser.
wait_windows() {
  for _ in $(seq 300); do
    [ "$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | wc -l)" -eq "$1" ] && return 0
    kill -0 "$app_pid" 2>/dev/null || fail "the installer ended early"
    sleep 0.1
  done
  fail "the installer did not show $1 windows"
}

# The licence: Continue asks for the agreement (a box without a title); Agree is its default button, and agreeing
# moves on to the host page.
sleep 1
forward
wait_windows 2
xdotool key --clearmodifiers Return
wait_windows 1
sleep 0.5

# No image editor is installed for this user, so the custom-install page shows with both boxes ticked and the
# home folder in both fields: untick the first (no build for it), choose the 64-bit folder through its chooser.
click_at "$win" 190 111
sleep 0.5
click_at "$win" 661 139
chooser=$(find_window '^Plug-in folder$')
type_text "$chooser" "$plugins"
sleep 0.5
xdotool key --clearmodifiers Return
wait_windows 1
sleep 0.5
forward

# Continue installs at once and moves on to the last page; its Finish quits. The copy disables the buttons, so a
# press during it does nothing and is repeated.
for _ in $(seq 300); do
  [ -L "$stage$prefix/share/applications/silvane3.desktop" ] && break
  kill -0 "$app_pid" 2>/dev/null || fail "the installer ended during the installation"
  sleep 0.1
done
for _ in $(seq 10); do
  sleep 1
  forward
  if wait_exit "$app_pid" 3 2>/dev/null; then break; fi
done
[ -z "$app_pid" ] || fail "Finish did not quit the installer"
[ "$status" -eq 0 ] || fail "the installer's exit status $status"

failed=0
check_path() {  # test option, path
  if ! test "$1" "$2"; then echo "FAIL: test $1 $2" >&2; failed=1; fi
}
bundle="$stage$prefix/lib/silvane3/Silvane 3"
check_path -x "$bundle/silvane3"
check_path -f "$bundle/Info.ini"
check_path -L "$stage$prefix/bin/silvane3"
check_path -x "$stage$prefix/bin/silvane3"
check_path -L "$stage$prefix/share/applications/silvane3.desktop"
check_path -f "$stage$prefix/share/applications/silvane3.desktop"
for filter in BlackAndWhite ColorFilm; do
  check_path -f "$stage$dataroot/Kelvora/Silvane 3/$filter/Neutral.f1s"
done
manual="Kelvora/Silvane 3/Silvane 3 Manual.pdf"
check_path -s "$stage$dataroot/$manual"
cmp -s "$payload/Manual/$(basename "$manual")" "$stage$dataroot/$manual" ||
  { echo "FAIL: the installed manual is not the payload's" >&2; failed=1; }
check_path -f "$plugins/Kelvora/Silvane 3/$(basename "$payload"/PlugIn64/*)"
cmp -s "$payload/Standalone/Silvane 3/silvane3" "$bundle/silvane3" || { echo "FAIL: installed program differs" >&2; failed=1; }
[ "$(readlink -f "$stage$prefix/bin/silvane3")" = "$bundle/silvane3" ] &&
  [ "$(readlink -f "$stage$prefix/share/applications/silvane3.desktop")" = "$bundle/silvane3.desktop" ] ||
  { echo "FAIL: the links do not lead into the bundle" >&2; failed=1; }
# The unticked folder (the home) got nothing.
[ ! -e "$HOME/Kelvora" ] || { echo "FAIL: the unticked plug-in folder got files" >&2; failed=1; }
grep -q '^Installing: ' "$log" || { echo "FAIL: no progress in the log" >&2; failed=1; }
[ "$failed" -eq 0 ] || fail "the staging root misses items"

# The installed program, started through its link in <prefix>/bin, filters a photograph with the installed
# factory settings as its data root.
SILVANE_TEST_DATA_ROOT=$stage$dataroot "$program_test" run "$stage$prefix/bin/silvane3" "$maker" "$check" "$grab"
