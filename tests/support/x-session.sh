# Helpers for driving a program from outside on an Xvfb display, sourced by the tests that run a deliverable
# whole. The caller sets `app_pid` to the program's process.

# Re-runs the calling script on an Xvfb display of its own when no display of ours is set; `skip_code` is the exit
# status for a missing tool (1, a failure, unless the caller asks for a skip). The server picks a free display
# itself, so that tests started side by side never race for one, and admits only holders of the run's cookie.
run_under_xvfb() {  # skip_code, script, arguments...
  local skip_code=$1 script=$2; shift 2
  [ -z "${SILVANE_UNDER_XVFB:-}" ] || return 0
  for tool in Xvfb xdotool xauth; do
    command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh installs it)" >&2; exit "$skip_code"; }
  done
  export SILVANE_UNDER_XVFB=1
  local x cookie display server rc
  x=$(mktemp -d)
  cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
  touch "$x/server-auth" "$x/auth"
  # The server takes every cookie of its file, whatever display the entry names.
  xauth -q -f "$x/server-auth" add :0 . "$cookie"
  mkfifo "$x/ready"
  Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -auth "$x/server-auth" 3>"$x/ready" 2>"$x/server.log" &
  server=$!
  trap 'kill "$server" 2>/dev/null || true; rm -rf "$x"' EXIT
  trap 'exit 143' TERM INT
  # The display's number comes once the server accepts clients; nothing comes when it fails to start.
  if ! read -r -t 30 display <"$x/ready"; then
    echo "Xvfb did not start" >&2; cat "$x/server.log" >&2; exit 1
  fi
  export DISPLAY=:$display XAUTHORITY=$x/auth
  xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$cookie"
  set +e
  "$script" "$@"
  rc=$?
  set -e
  # A failed run shows what the X server said.
  if [ "$rc" -ne 0 ] && [ -s "$x/server.log" ]; then echo "--- the X server's output" >&2; cat "$x/server.log" >&2; fi
  exit "$rc"
}

# The program sees a fresh user below `work`: its own settings, data and an empty machine data root.
fresh_user() {  # work folder
  export XDG_CONFIG_HOME=$1/config XDG_DATA_HOME=$1/data XDG_CACHE_HOME=$1/cache HOME=$1/home
  export XDG_RUNTIME_DIR=$1/runtime SILVANE_DATA_ROOT=$1/dataroot
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$SILVANE_DATA_ROOT" && chmod 700 "$XDG_RUNTIME_DIR"
  export QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8
  # The message service's check goes to a closed port on this machine, never out.
  export SILVANE_NEWSBELL_SERVER=http://127.0.0.1:9
  # Under the sanitizers the leak check ignores what system libraries of the X session keep.
  export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$x_session_dir/lsan.supp"
  unset SESSION_MANAGER
}
x_session_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# A fresh work folder (`work`) and user for the run, and `log`, the file there for the program's output. The
# program started there (`app_pid`) and the folder go when the script ends, however it ends; a failed run shows
# the program's output first.
new_session() {  # log file name
  work=$(mktemp -d)
  log=$work/$1
  app_pid=
  trap end_session EXIT
  fresh_user "$work"
}
end_session() {
  local rc=$?
  if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then kill "$app_pid" 2>/dev/null || true; fi
  if [ "$rc" -ne 0 ] && [ -s "$log" ]; then echo "--- the program's output ($(basename "$log"))" >&2; cat "$log" >&2; fi
  rm -rf "$work"
}

# The id of the first visible window whose title matches, waiting up to 30 seconds.
find_window() {
  local id
  for _ in $(seq 300); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    kill -0 "$app_pid" 2>/dev/null || { echo "the program ended before showing '$1'" >&2; return 1; }
    sleep 0.1
  done
  echo "no window '$1'" >&2
  return 1
}

# Waits up to $2 seconds for the program to end; its exit status in `status`.
wait_exit() {
  for _ in $(seq $(( $2 * 10 ))); do
    if ! kill -0 "$1" 2>/dev/null; then
      set +e; wait "$1"; status=$?; set -e
      app_pid=
      return 0
    fi
    sleep 0.1
  done
  echo "the program did not end within $2 s" >&2
  return 1
}

press() {  # window, key...
  local win=$1; shift
  xdotool windowfocus --sync "$win"
  sleep 0.3
  xdotool key --clearmodifiers "$@"
}

type_text() {  # window, text
  xdotool windowfocus --sync "$1"
  sleep 0.3
  xdotool type --clearmodifiers --delay 20 -- "$2"
}

click_at() {  # window, x and y inside it
  local X Y WIDTH HEIGHT WINDOW SCREEN
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool windowfocus --sync "$1"
  xdotool mousemove --sync $(( X + $2 )) $(( Y + $3 )) click 1
}

# OK heads the button column in the filter dialog's top right corner; Return would go to whichever button has the
# focus.
click_ok() {  # dialog window
  local X Y WIDTH HEIGHT WINDOW SCREEN
  eval "$(xdotool getwindowgeometry --shell "$1")"
  click_at "$1" $(( WIDTH - 48 )) 19
}

# The filter dialog's Color tab, second in the row of tabs along its top left edge.
show_color_tab() {  # dialog window
  click_at "$1" 126 29
  sleep 0.5
}

grab_window() {  # window, file; needs `grab`, the screen-grab program
  local X Y WIDTH HEIGHT WINDOW SCREEN
  eval "$(xdotool getwindowgeometry --shell "$1")"
  "$grab" "$2" "$X" "$Y" "$WIDTH" "$HEIGHT"
}
