#!/usr/bin/env bash
# Runs the plug-in module whole in the test host as an editor's user would, on an Xvfb display: the Black and
# White filter's dialog opens over a colour layer, and
#   dialog-run-test.sh RUNNER MODULE ok       presses OK: the layer comes back changed and gray;
#   dialog-run-test.sh RUNNER MODULE cancel   presses Escape: the layer stays as it was.
set -euo pipefail
. "$(dirname "$0")/../../support/x-session.sh"
run_under_xvfb 1 "$0" "$@"

runner=$1 module=$2 answer=$3
new_session run.log
"$runner" "$module" --entry BlackAndWhiteEntryPoint --run --size 640x427 >"$log" 2>&1 &
app_pid=$!
dialog=$(find_window '^Kelvora Silvane 3')
sleep 1                                  # let the preview start
if [ "$answer" = ok ]; then
  click_ok "$dialog"
  expected='layer changed, gray'
else
  press "$dialog" Escape
  expected='layer unchanged, in colour'
fi
wait_exit "$app_pid" 120
fail() { echo "FAIL: $*" >&2; exit 1; }
[ "$status" -eq 0 ] || fail "the host's exit status $status"
grep -qx "BlackAndWhiteEntryPoint run: $expected" "$log" || fail "expected: $expected"
grep -qx ok "$log" || fail "the host found faults"
