#!/usr/bin/env bash
# The installed program as an ordinary user would run it: `cmake --install` into a temporary
# root, then bin/quillmere started under an X server of its own (Xvfb) by an unprivileged user
# with a home of its own. The first start sets a password, which must land in that user's
# configuration folder (0700, file 0600) and nowhere under the prefix; the next start asks for
# it and accepts it.
#
#   installed-user.sh BUILD_DIR PREFIX ARTIFACT_DIR
#
# As root (CI) the program runs as `nobody`; as anyone else it runs as that user.
set -euo pipefail
build=$1 prefix=$2 artifacts=$3

limit=${QUILLMERE_E2E_WAIT:-90}
password=s3cret
unset DISPLAY QT_QPA_PLATFORM

rm -rf "$artifacts"
mkdir -p "$artifacts"
work=$(mktemp -d "${TMPDIR:-/tmp}/quillmere-installed.XXXXXX")
chmod 755 "$work"
root=$work/root home=$work/home runtime=$work/runtime
xvfb_pid= app_pid= run=0 win=

log() { printf '[installed-user] %s\n' "$*" >&2; }

stop_process() {
  local pid=$1
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
cleanup() {
  local status=$?
  stop_process "$app_pid"
  stop_process "$xvfb_pid"
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

fail() {
  log "FAILED: $*"
  [ -n "${DISPLAY:-}" ] && import -window root "$artifacts/failure.png" 2>/dev/null || true
  for f in "$artifacts"/quillmere-run*.log; do
    [ -s "$f" ] && { log "$f:"; tail -n 30 "$f" >&2; }
  done
  exit 1
}

app_gone() {
  ! kill -0 "$app_pid" 2>/dev/null || [ "$(awk '{print $3}' "/proc/$app_pid/stat" 2>/dev/null)" = Z ]
}
wait_for() {
  local what=$1 end=$((SECONDS + limit))
  shift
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
find_window() {
  win=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1) || true
  [ -n "$win" ]
}
focus_window() {
  wait_for "the window \"$1\"" find_window "$1"
  xdotool windowfocus --sync "$win"
}
type_text() { xdotool type --delay 40 "$1"; }
visible_ids() { xdotool search --onlyvisible --class . 2>/dev/null | sort || true; }
new_popup() {
  win=$(comm -13 <(echo "$1") <(visible_ids) | head -n 1)
  [ -n "$win" ]
}
id_gone() { ! visible_ids | grep -qx "$1"; }

# File > Exit with the menus' access keys; the program must end with status 0.
exit_through_menu() {
  focus_window "Quillmere 3.0"
  local before popup rc=0
  before=$(visible_ids)
  xdotool key alt+f
  wait_for "the File menu" new_popup "$before"
  popup=$win
  xdotool key x
  wait_for "the File menu to close" id_gone "$popup"
  wait_for "the program to end" app_gone
  wait "$app_pid" || rc=$?
  app_pid=
  [ "$rc" -eq 0 ] || fail "the program ended with status $rc, expected 0"
}

# The user the program runs as, and how to become it.
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  command -v setpriv >/dev/null || { log "SKIP: setpriv is missing, so root cannot run the program as an ordinary user"; exit 77; }
  as_user=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups)
fi

echo "== install to $prefix"
DESTDIR=$root cmake --install "$build" --prefix "$prefix" >"$artifacts/install.log" 2>&1 ||
  fail "cmake --install failed: $(tail -n 5 "$artifacts/install.log")"
exe=$root$prefix/bin/quillmere
before_files=$(cd "$root" && find . | LC_ALL=C sort)

mkdir -p "$home" "$runtime"
chmod 700 "$home" "$runtime"
[ ${#as_user[@]} -eq 0 ] || chown nobody: "$home" "$runtime"

start_app() {
  run=$((run + 1))
  local env=(HOME="$home" DISPLAY="$DISPLAY" XDG_RUNTIME_DIR="$runtime" PATH=/usr/bin:/bin
    LANG=C.UTF-8 ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
    UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}")
  (cd "$home" && exec "${as_user[@]}" env -i "${env[@]}" "$exe") >"$artifacts/quillmere-run$run.log" 2>&1 &
  app_pid=$!
  log "run $run: $exe as $([ ${#as_user[@]} -eq 0 ] && id -un || echo nobody) (pid $app_pid)"
}

# Xvfb picks a free display and names it once it accepts connections; -ac lets the other user in;
# -noreset keeps the server as it is when the last program leaves, so the next one can connect.
Xvfb -displayfd 3 -ac -noreset -nolisten tcp -screen 0 1280x1024x24 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
xvfb_ready() {
  [ -s "$work/display" ] && return 0
  kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  return 1
}
wait_for "Xvfb to start" xvfb_ready
export DISPLAY=:$(head -n 1 "$work/display")

# First start: no password anywhere, so the program offers to set one.
start_app
focus_window "Set password"
type_text "$password"
xdotool key Tab
type_text "$password"
xdotool key Return
focus_window Quillmere # the "OK!" box
xdotool key Return
wait_for "the main window" find_window "Quillmere 3.0"
import -window root "$artifacts/run1-main-window.png" 2>/dev/null || true

config=$home/.config/quillmere
[ -f "$config/config.ini" ] || fail "no $config/config.ini after setting the password"
grep -q '^mcode=..*' "$config/config.ini" || fail "no password code in $config/config.ini"
[ "$(stat -c %a "$config")" = 700 ] || fail "$config has mode $(stat -c %a "$config"), not 700"
[ "$(stat -c %a "$config/config.ini")" = 600 ] || fail "config.ini has mode $(stat -c %a "$config/config.ini"), not 600"
[ "$(stat -c %U "$config/config.ini")" = "$([ ${#as_user[@]} -eq 0 ] && id -un || echo nobody)" ] ||
  fail "config.ini belongs to $(stat -c %U "$config/config.ini")"
after_files=$(cd "$root" && find . | LC_ALL=C sort)
[ "$before_files" = "$after_files" ] ||
  fail "the program wrote under the prefix: $(comm -13 <(echo "$before_files") <(echo "$after_files") | head -3)"
exit_through_menu

# Second start: the password kept in the user's folder is asked for and accepted.
start_app
focus_window Password
type_text "$password"
xdotool key Return
wait_for "the main window after the password" find_window "Quillmere 3.0"
exit_through_menu
echo "installed program keeps its password in the user's configuration folder"
