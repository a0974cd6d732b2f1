#!/usr/bin/env bash
# Drives the built program from outside as a user would, on an Xvfb display:
#   program-test.sh run PROGRAM MAKER CHECK GRAB
#     starts PROGRAM on a copy of a generated JPEG, presses "Black and White" and then OK, waits for the exit and
#     checks the exit status 0, gray pixels and the kept ICC profile and Exif.
#   program-test.sh screenshots PROGRAM SAMPLE GRAB OUTDIR [DATAROOT]
#     opens each filter's dialog on a copy of SAMPLE and saves the dialog as OUTDIR/<filter>-dialog.png (and the
#     launcher as OUTDIR/launcher.png); with DATAROOT the dialogs list its factory settings.
# Re-runs itself on an Xvfb display of its own when no display is set.
set -euo pipefail

# A copy of this script that runs elsewhere is told where the helpers are.
. "${SILVANE_X_SESSION:-$(dirname "$0")/../../support/x-session.sh}"
run_under_xvfb 1 "$0" "$@"

mode=$1; shift
new_session program.log
# A data root of the caller's (an installed one) instead of the empty one.
if [ -n "${SILVANE_TEST_DATA_ROOT:-}" ]; then export SILVANE_DATA_ROOT=$SILVANE_TEST_DATA_ROOT; fi

case $mode in
run)
  program=$1 maker=$2 check=$3 grab=$4
  "$maker" "$work/photo.jpg" 640 427
  cp "$work/photo.jpg" "$work/original.jpg"
  "$program" "$work/photo.jpg" >"$log" 2>&1 &
  app_pid=$!
  launcher=$(find_window '^Silvane 3$')
  press "$launcher" space              # the Black and White button has the focus
  dialog=$(find_window '^Kelvora Silvane 3')
  sleep 1                              # let the preview start
  click_ok "$dialog"
  wait_exit "$app_pid" 120
  [ "$status" -eq 0 ] || { echo "exit status $status" >&2; exit 1; }
  "$check" "$work/original.jpg" "$work/photo.jpg"
  ;;
screenshots)
  program=$1 sample=$2 grab=$3 out=$4
  if [ -n "${5:-}" ]; then export SILVANE_DATA_ROOT=$5; fi
  mkdir -p "$out"
  for filter in black-and-white color-film; do
    cp "$sample" "$work/sample.jpg"
    # Named as typed in its folder, so that the pictures show no temporary path.
    (cd "$work" && exec "$program" sample.jpg >"$log" 2>&1) &
    app_pid=$!
    launcher=$(find_window '^Silvane 3$')
    if [ "$filter" = black-and-white ]; then sleep 1; grab_window "$launcher" "$out/launcher.png"; fi
    if [ "$filter" = black-and-white ]; then press "$launcher" space; else press "$launcher" Tab space; fi
    dialog=$(find_window '^Kelvora Silvane 3')
    # The Color tab says more than the empty settings trees of a fresh user.
    show_color_tab "$dialog"
    sleep 4                            # both preview passes
    grab_window "$dialog" "$out/$filter-dialog.png"
    press "$dialog" Escape             # Cancel: the sample copy stays as it was
    wait_exit "$app_pid" 30
    cmp -s "$sample" "$work/sample.jpg" || { echo "a cancelled dialog changed the file" >&2; exit 1; }
  done
  ;;
*)
  echo "unknown mode $mode" >&2; exit 2 ;;
esac
