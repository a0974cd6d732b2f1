#!/usr/bin/env bash
# Checks the manual the build wrote: `pages PDF` (a titled A4 PDF of several pages) or `text PDF SOURCE_DIR`
# (its text names the product, both filters and every tab title the filter dialogs' code gives its tabs);
# or `errors WRITER`: the manual's writer fails with a message and leaves an old manual whole.
# Skipped (77) without poppler-utils.
set -euo pipefail
mode=$1 pdf=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

if [ "$mode" = errors ]; then
  writer=$2 work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  expect_failure() {  # message, arguments...
    local message=$1; shift
    if QT_QPA_PLATFORM=offscreen "$writer" "$@" >"$work/out" 2>"$work/err"; then fail "the writer succeeded: $*"; fi
    grep -qF "$message" "$work/err" || fail "no '$message' for $*: $(cat "$work/err")"
  }
  touch "$work/file"
  expect_failure "cannot make the folder" "$work/file"
  expect_failure "cannot read '$work/missing.html'" "$work/out" "$work/missing.html"
  [ ! -e "$work/out/Kelvora/Silvane 3/Silvane 3 Manual.pdf" ] || fail "a manual was written from no text"
  mkdir -p "$work/old/Kelvora/Silvane 3"
  echo old >"$work/old/Kelvora/Silvane 3/Silvane 3 Manual.pdf"
  : >"$work/empty.html"
  expect_failure "is empty" "$work/old" "$work/empty.html"
  [ "$(cat "$work/old/Kelvora/Silvane 3/Silvane 3 Manual.pdf")" = old ] || fail "the old manual was changed"
  echo "OK: errors"
  exit 0
fi
command -v pdfinfo >/dev/null && command -v pdftotext >/dev/null || { echo "SKIP: no poppler-utils" >&2; exit 77; }
[ -s "$pdf" ] || fail "no manual at '$pdf'"

case $mode in
pages)
  info=$(pdfinfo "$pdf") || fail "pdfinfo cannot read '$pdf'"
  pages=$(sed -n 's/^Pages: *//p' <<<"$info")
  [ "${pages:-0}" -ge 6 ] || fail "the manual has ${pages:-no} pages, fewer than 6"
  grep -q '^Title: *Silvane 3 Manual$' <<<"$info" || fail "the manual's title is not 'Silvane 3 Manual'"
  grep -q '^Page size: *595 x 842 pts (A4)' <<<"$info" || fail "the manual is not A4"
  ;;
text)
  src=$3
  # Line breaks and runs of spaces in the text become single spaces, so that phrases broken across lines match.
  text=$(pdftotext -enc UTF-8 "$pdf" - | tr -s '[:space:]' ' ')
  for phrase in "Silvane 3" "Black and White" "Color Film"; do
    grep -qF "$phrase" <<<"$text" || fail "the manual never names '$phrase'"
  done
  # The tab titles as the dialog code passes them: the settings page's and each film tab's.
  mapfile -t tabs < <(
    { grep -ho 'addTab([^,]*, tr("[^"]*")' "$src/dialog/FilterDialog.cpp"
      grep -ho 'AddStandardTabPage(Tr("[^"]*")' "$src/dialog/FilmDialogs.cpp"; } |
      sed 's/.*r("\([^"]*\)")$/\1/' | sort -u)
  # Settings, Color, Tone, Focus, Grain, IR, Age and Strips: fewer means the patterns above went stale.
  [ "${#tabs[@]}" -ge 8 ] || fail "found only ${#tabs[@]} tab titles in the dialog code: ${tabs[*]}"
  for tab in "${tabs[@]}"; do
    grep -qwF "$tab" <<<"$text" || fail "the manual never names the tab '$tab'"
  done
  ;;
*) fail "unknown mode '$mode'" ;;
esac
echo "OK: $mode"
