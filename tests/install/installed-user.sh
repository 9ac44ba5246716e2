#!/usr/bin/env bash
# The installed program as an ordinary user would run it: `cmake --install` into a temporary
# root, then bin/quillmere started under an X server of its own (Xvfb) by an unprivileged user
# with a home of its own. The first start sets a password, which must land in that user's
# configuration folder (0700, file 0600) and nowhere under the prefix; the next start asks for
# it and accepts it. A third start on a German desktop is in German.
#
#   installed-user.sh BUILD_DIR PREFIX ARTIFACT_DIR
#
# As root (CI) the program runs as `nobody`; as anyone else it runs as that user.
set -euo pipefail
build=$1 prefix=$2 artifacts=$3

limit=${QUILLMERE_E2E_WAIT:-90}
password=Violet-Harbour-Ladder-1987  # strong: no weak-password question
unset DISPLAY QT_QPA_PLATFORM

rm -rf "$artifacts"
mkdir -p "$artifacts"
work=$(mktemp -d "${TMPDIR:-/tmp}/quillmere-installed.XXXXXX")
chmod 755 "$work"
root=$work/root home=$work/home runtime=$work/runtime
xvfb_pid= app_pid= run=0 win=

log() { printf '[installed-user] %s\n' "$*" >&2; }
# shellcheck source-path=SCRIPTDIR source=../support/xvfb.sh
source "$(dirname "$0")/../support/xvfb.sh"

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
    LANG="${app_lang:-C.UTF-8}" ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
    UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}")
  # A session bus of the user's own, as a desktop gives it: no D-Bus autolaunch in the home.
  (cd "$home" && exec "${as_user[@]}" env -i "${env[@]}" dbus-run-session -- "$exe") \
    >"$artifacts/quillmere-run$run.log" 2>&1 &
  app_pid=$!
  log "run $run: $exe as $([ ${#as_user[@]} -eq 0 ] && id -un || echo nobody) (pid $app_pid)"
}

# -ac lets the other user in; -noreset keeps the server as it is when the last program leaves,
# so the next one can connect.
start_xvfb -ac -noreset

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

# On a German desktop the installed program finds its translations under share/: the prompt
# and the menus (File is Datei, Exit is Beenden) are German.
app_lang=de_DE.UTF-8
start_app
focus_window Passwort
type_text "$password"
xdotool key Return
wait_for "the main window after the German prompt" find_window "Quillmere 3.0"
menu d b
expect_exit_ok
echo "installed program keeps its password in the user's configuration folder and speaks German"
