#!/usr/bin/env bash
# Runs the plug-in module whole in the test host as an editor's user would, on an Xvfb display: a filter's dialog
# opens over a colour layer, and
#   dialog-run-test.sh RUNNER MODULE ENTRY ok           presses OK: Black and White's defaults give a gray layer;
#   dialog-run-test.sh RUNNER MODULE ENTRY desaturate   types -100 into Color Film's Master saturation on its
#                                                       Color tab, then presses OK: the layer comes back gray (its
#                                                       defaults alone give back every sample);
#   dialog-run-test.sh RUNNER MODULE ENTRY cancel       presses Escape: the layer stays as it was.
set -euo pipefail
. "$(dirname "$0")/../../support/x-session.sh"
run_under_xvfb 1 "$0" "$@"

runner=$1 module=$2 entry=$3 answer=$4
new_session run.log
"$runner" "$module" --entry "$entry" --run --size 640x427 >"$log" 2>&1 &
app_pid=$!
dialog=$(find_window '^Kelvora Silvane 3')
sleep 1                                  # let the preview start
case $answer in
ok)
  click_ok "$dialog"
  expected='layer changed, gray'
  ;;
desaturate)
  show_color_tab "$dialog"
  click_at "$dialog" 346 372             # the Master saturation field, first of the Saturation box
  press "$dialog" ctrl+a
  type_text "$dialog" -100
  press "$dialog" Tab
  sleep 0.5
  click_ok "$dialog"
  expected='layer changed, gray'
  ;;
*)
  press "$dialog" Escape
  expected='layer unchanged, in colour'
  ;;
esac
wait_exit "$app_pid" 120
fail() { echo "FAIL: $*" >&2; exit 1; }
[ "$status" -eq 0 ] || fail "the host's exit status $status"
grep -qx "$entry run: $expected" "$log" || fail "expected: $expected"
grep -qx ok "$log" || fail "the host found faults"
