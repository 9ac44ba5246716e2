# shellcheck shell=bash disable=SC2154
# Helpers for driving Quillmere in an X server of its own (Xvfb) with xdotool; sourced by the
# end-to-end and installed-program scripts.
#
# The sourcing script defines fail MESSAGE (reports and exits) and sets:
#   work    a private temporary folder
#   limit   seconds any wait may take
#   app_pid the program being driven, or empty
# The helpers set win (a window id), xvfb_pid and DISPLAY.

# stop_process PID: TERM, then KILL if it lingers; reaps it.
stop_process() {
  local pid=$1
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

app_gone() {
  ! kill -0 "$app_pid" 2>/dev/null ||
    [ "$(awk '{print $3}' "/proc/$app_pid/stat" 2>/dev/null)" = Z ]
}

# wait_for WHAT COMMAND...: polls COMMAND until it succeeds, or fails the test after $limit s.
# While the program is expected to run, its end fails the test at once.
wait_for() {
  local what=$1
  shift
  local end=$((SECONDS + limit))
  until "$@"; do
    ((SECONDS < end)) || fail "timed out after ${limit}s waiting for $what"
    if [ -n "$app_pid" ] && [ "$1" != app_gone ] && app_gone; then
      local rc=0
      wait "$app_pid" || rc=$?
      app_pid=
      fail "the program ended with status $rc while waiting for $what"
    fi
    sleep 0.1
  done
}

# Waits for the program to end by itself and checks its exit status is 0.
expect_exit_ok() {
  expect_exit_status 0
}

# expect_exit_status N: the program ends by itself with status N.
expect_exit_status() {
  wait_for "the program to end" app_gone
  local rc=0
  wait "$app_pid" || rc=$?
  app_pid=
  [ "$rc" -eq "$1" ] || fail "the program ended with status $rc, expected $1"
}

# start_xvfb [XVFB_OPTION...]: an X server of this test's own. -displayfd makes Xvfb pick a
# free display number and tell it once it accepts connections, so tests running side by side
# never share one.
start_xvfb() {
  Xvfb -displayfd 3 "$@" -nolisten tcp -screen 0 1280x1024x24 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  wait_for "Xvfb to start" xvfb_ready
  DISPLAY=:$(head -n 1 "$work/display")
  export DISPLAY
}
xvfb_ready() {
  [ -s "$work/display" ] && return 0
  kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  return 1
}

# find_window TITLE: sets win to a mapped window whose title is exactly TITLE.
find_window() {
  win=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1) || true
  [ -n "$win" ]
}
window_gone() { ! xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | grep -qx "$2"; }
wait_window() { wait_for "the window \"$1\"" find_window "$1"; }
focus_window() {
  wait_window "$1"
  xdotool windowfocus --sync "$win"
}
type_text() { xdotool type --delay 40 "$1"; }

visible_ids() { xdotool search --onlyvisible --class . 2>/dev/null | sort || true; }

# new_popup BEFORE: sets win to a window on the screen now that was not in BEFORE.
new_popup() {
  win=$(comm -13 <(echo "$1") <(visible_ids) | head -n 1)
  [ -n "$win" ]
}
id_gone() { ! visible_ids | grep -qx "$1"; }

# menu MENU_KEY ITEM_KEY: Alt+MENU_KEY on the main window, then the item's accelerator.
# The popup's title is not reliable (Qt leaves WM_NAME empty on it), so it is told apart
# as the one new window on the screen.
menu() {
  focus_window "Quillmere 3.0"
  local before popup
  before=$(visible_ids)
  xdotool key "alt+$1"
  wait_for "the menu opened with Alt+$1" new_popup "$before"
  popup=$win
  xdotool key "$2"
  wait_for "the menu to close after '$2' (is that item enabled?)" id_gone "$popup"
}

# File > Exit with the menus' access keys; the program must end with status 0.
exit_through_menu() {
  menu f x
  expect_exit_ok
}
