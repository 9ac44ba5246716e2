#!/usr/bin/env bash
# Drives the built Quillmere in a real X server of its own (Xvfb) with xdotool.
# Usage: drive.sh SCENARIO QUILLMERE ENGINE_TOOL MAPWATCH ARTIFACT_DIR
# SCENARIO: the name of one of the scenario_ functions below (CMakeLists.txt lists those run).
# Each run has its own display, a copy of the application folder, its own engine store and
# home; everything is put back and removed on exit. Screenshots go to ARTIFACT_DIR/SCENARIO.
set -euo pipefail

scenario=$1
# The whole run goes under a session bus of its own, as on a desktop: the program never
# autolaunches one (which would write ~/.dbus/), and the screen-lock case sends the locker's
# signal there, never on the desktop's bus.
if [ -z "${QUILLMERE_E2E_PRIVATE_BUS:-}" ]; then
  export QUILLMERE_E2E_PRIVATE_BUS=1
  exec dbus-run-session -- bash "$0" "$@"
fi
built_exe=$2
engine_tool=$3
mapwatch=$4
artifacts=$5/$scenario

# Start-up under AddressSanitizer is slow; every wait polls, so a long limit costs nothing.
limit=${QUILLMERE_E2E_WAIT:-90}
password=Violet-Harbour-Ladder-1987  # strong: no weak-password question
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
# A platform chosen from outside would hide whether the program reads its command line.
unset QT_QPA_PLATFORM
# Never the desktop's display: only the X server this test starts.
unset DISPLAY
# The window titles and access keys below are the English ones, whatever the desktop speaks.
export LANG=C.UTF-8
unset LC_ALL LC_MESSAGES LANGUAGE

rm -rf "$artifacts"
mkdir -p "$artifacts"
work=$(mktemp -d "${TMPDIR:-/tmp}/quillmere-e2e.XXXXXX")
app=$work/app
data=$work/data
folders=$work/folders
xvfb_pid= watch_pid= app_pid= busy_pid= first_pid= run=0 map_mark=0 win= disk=
# Where the program keeps its password code in this run, and how it is started (as whom).
config_file=$app/ini/config.ini
runner=()

log() { printf '[e2e %s] %s\n' "$scenario" "$*" >&2; }
# shellcheck source-path=SCRIPTDIR source=../support/xvfb.sh
source "$(dirname "$0")/../support/xvfb.sh"

cleanup() {
  local status=$?
  stop_process "$app_pid"
  stop_process "$busy_pid"
  stop_process "$first_pid"
  stop_process "$watch_pid"
  stop_process "$xvfb_pid"
  # Whatever a failed run left hidden goes back in place before the store is deleted.
  # Named here, not inherited: this must never reach the user's own store.
  local shown=0
  XDG_DATA_HOME=$data "$engine_tool" unhide-all >"$work/unhide-all.log" 2>&1 || shown=$?
  # A disk image of the run's own goes with it, whatever it holds.
  if [ -n "$disk" ] && ! umount "$disk" 2>/dev/null; then umount -l "$disk" || true; fi
  if [ "$shown" -eq 0 ]; then
    rm -rf "$work"
  else
    log "could not show every folder again; left $work for inspection:"
    cat "$work/unhide-all.log" >&2
    status=1
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

mkdir -p "$app/ini" "$data" "$folders" "$work/home" "$work/config" "$work/cache" "$work/runtime"
chmod 700 "$work/runtime"
# The program finds ini/, help/ and translations/ beside its real path, so the executable is
# copied, not linked.
cp "$built_exe" "$app/quillmere"
cp -r "$(dirname "$built_exe")/help" "$app/help"
cp -r "$(dirname "$built_exe")/translations" "$app/translations"
export XDG_DATA_HOME=$data HOME=$work/home XDG_CONFIG_HOME=$work/config \
  XDG_CACHE_HOME=$work/cache XDG_RUNTIME_DIR=$work/runtime

shot() { import -window root "$artifacts/$1.png" || log "screenshot $1 failed"; }

visible_titles() { xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null || true; }

fail() {
  log "FAILED: $*"
  if [ -n "${DISPLAY:-}" ]; then
    log "windows on screen: $(visible_titles | tr '\n' '|')"
    xwininfo -root -children 2>/dev/null | grep '^ *0x' | grep -v 'has no name' >&2 || true
    shot failure
    log "screenshot: $artifacts/failure.png"
  fi
  [ -f "$work/maps" ] && log "windows mapped, in order: $(sed -n 's/^map\t//p' "$work/maps" | tr '\n' '|')"
  for f in "$artifacts"/quillmere-run*.log; do
    [ -s "$f" ] && { log "$f:"; tail -n 30 "$f" >&2; }
  done
  exit 1
}

start_app() {
  run=$((run + 1))
  map_mark=$(wc -l <"$work/maps")
  (cd "$work" && PATH=${app_path:-$PATH} exec "${runner[@]}" "$app/quillmere" "$@") >"$artifacts/quillmere-run$run.log" 2>&1 &
  app_pid=$!
  log "run $run: quillmere $* (pid $app_pid)"
}

# Titles of the windows mapped since the current run started, one a line.
maps_this_run() { tail -n +"$((map_mark + 1))" "$work/maps" | sed -n 's/^map\t//p'; }

# expect_maps TITLE...: exactly these windows were mapped in this run, in this order.
expect_maps() {
  local want got
  want=$(printf '%s\n' "$@")
  got=$(maps_this_run)
  [ "$got" = "$want" ] ||
    fail "windows mapped this run: [$(echo "$got" | tr '\n' '|')], expected [$(echo "$want" | tr '\n' '|')]"
}

no_main_window() {
  ! find_window "Quillmere 3.0" || fail "the main window is on the screen before the password step ended"
}

# engine_state PATH: Hidden, Visible or nothing, as the engine's own store says.
engine_state() {
  "$engine_tool" list | awk -F '\t' -v p="$1" '$3 == p { print $2 }'
}
engine_says() { [ "$(engine_state "$1")" = "$2" ]; }

# A tree's content and shape, to compare before and after a round trip.
fingerprint() {
  (cd "$1" && find . -printf '%y %m %p\n' | LC_ALL=C sort &&
    find . -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum)
}

make_folder() {
  local dir=$folders/$1
  mkdir -p "$dir/sub dir/deeper" "$dir/empty"
  printf 'notes of %s\n' "$1" >"$dir/notes.txt"
  printf 'secret\n' >"$dir/.dotfile"
  head -c 70000 /dev/urandom >"$dir/sub dir/blob.bin"
  printf 'x' >"$dir/sub dir/deeper/ünïcode name.txt"
  fingerprint "$dir" >"$work/$1.before"
}

expect_intact() {
  local dir=$folders/$1
  [ -d "$dir" ] || fail "$dir is not back in place"
  fingerprint "$dir" | cmp -s - "$work/$1.before" || fail "$dir came back with different content"
}

# select_row N: selects the Nth row from the top with the keyboard (the list has the focus).
# Home alone selects nothing when the first row is already current, hence the Space.
select_row() {
  focus_window "Quillmere 3.0"
  xdotool key Home
  for _ in $(seq 2 "$1"); do xdotool key Down; done
  xdotool key space
}

add_folder() { choose_folder "$folders/$1" "$folders/$1"; }

# choose_folder TYPED PATH: File > Add, TYPED typed into the chooser, PATH the folder added.
choose_folder() {
  local typed=$1 path=$2
  menu f a
  focus_window "Select folder to add"
  local chooser=$win
  type_text "$typed"
  # The chooser's completer may take an Enter for itself: if the chooser is still open a few
  # seconds later, Enter goes to it once more.
  local tries
  for tries in 1 2 3; do
    xdotool key Return
    local end=$((SECONDS + 5))
    while ((SECONDS < end)) && ! window_gone "Select folder to add" "$chooser"; do sleep 0.1; done
    window_gone "Select folder to add" "$chooser" && break
    log "the folder chooser is still open after Enter number $tries"
    xdotool windowfocus --sync "$chooser" 2>/dev/null || true
  done
  wait_for "the folder chooser to take $path" window_gone "Select folder to add" "$chooser"
  wait_for "the engine to list $path as Visible" engine_says "$path" Visible
}

# Runs the program on a fresh application folder up to its main window: the set-password
# dialog comes alone, the password is set, "OK!" is acknowledged.
set_password_on_first_start() {
  start_app "$@"
  wait_window "Set password"
  no_main_window
  expect_maps "Set password"
  shot "run$run-01-set-password"
  focus_window "Set password"
  type_text "$password"
  xdotool key Tab
  type_text "$password"
  xdotool key Return
  wait_window Quillmere # the "OK!" box
  shot "run$run-02-ok-box"
  grep -q '^mcode=..*' "$config_file" || fail "no password code in $config_file after OK!"
  focus_window Quillmere
  xdotool key Return
  wait_window "Quillmere 3.0"
  expect_maps "Set password" Quillmere "Quillmere 3.0"
  shot "run$run-03-main-window"
}

# Restarts with the password stored; a wrong entry is refused, the right one opens the program.
unlock_with_password() {
  start_app "$@"
  wait_window Password
  no_main_window
  shot "run$run-01-prompt"
  local code_before
  code_before=$(cat "$config_file")
  focus_window Password
  type_text "wrong-$password"
  xdotool key Return
  wait_window Quillmere # the "Wrong password!" box
  shot "run$run-02-wrong-password"
  no_main_window
  focus_window Quillmere
  xdotool key Return
  focus_window Password
  [ "$(cat "$config_file")" = "$code_before" ] || fail "a wrong entry changed $config_file"
  type_text "$password"
  xdotool key Return
  wait_window "Quillmere 3.0"
  expect_maps Password Quillmere "Quillmere 3.0"
  shot "run$run-03-main-window"
}

# Exit on the prompt: nothing but the prompt is ever mapped, the status is 0.
exit_on_prompt() {
  start_app "$@"
  focus_window Password
  no_main_window
  xdotool key Tab Tab space # e -> OK -> Exit
  expect_exit_ok
  expect_maps Password
}

scenario_first_start() {
  set_password_on_first_start
  # Added out of name order, so that a sort by path visibly reorders them.
  for name in charlie alpha bravo; do make_folder "$name"; done
  for name in charlie alpha bravo; do add_folder "$name"; done
  shot 04-three-visible

  # Rows are in the engine's order: the first is charlie.
  select_row 1
  menu f h
  wait_for "charlie to be Hidden" engine_says "$folders/charlie" Hidden
  [ ! -e "$folders/charlie" ] || fail "$folders/charlie is still there after Hide"
  engine_says "$folders/alpha" Visible && engine_says "$folders/bravo" Visible ||
    fail "Hide touched a folder it was not asked to"
  expect_intact alpha
  expect_intact bravo
  shot 05-charlie-hidden

  select_row 1
  menu f u
  wait_for "charlie to be Visible" engine_says "$folders/charlie" Visible
  expect_intact charlie
  shot 06-charlie-back

  # Sort by path with a click on the second column's header. The list starts below the menu
  # bar and the 90-pixel toolbar; the window is 351 pixels high without the menu bar.
  focus_window "Quillmere 3.0"
  local main=$win height
  height=$(xdotool getwindowgeometry --shell "$main" | sed -n 's/^HEIGHT=//p')
  xdotool mousemove --window "$main" 200 $((height - 351 + 90 + 12)) click 1
  sleep 0.5 # no window event marks a repaint; give it a moment before the picture
  shot 07-sorted-by-path
  # The top row is now alpha: Hide must act on alpha, whatever its place in the engine.
  select_row 1
  menu f h
  wait_for "alpha to be Hidden (the top row after sorting by path)" engine_says "$folders/alpha" Hidden
  [ ! -e "$folders/alpha" ] || fail "$folders/alpha is still there after Hide"
  engine_says "$folders/charlie" Visible || fail "Hide after sorting hid charlie, the engine's first"
  # The list stays sorted by path after the command: alpha is still the top row, still selected.
  select_row 1
  menu f u
  wait_for "alpha to be Visible" engine_says "$folders/alpha" Visible
  expect_intact alpha

  menu h a
  wait_window "About "
  shot 08-about-box
  focus_window "About "
  local about=$win
  xdotool key Return
  wait_for "the About box to close on Enter" window_gone "About " "$about"

  exit_through_menu
  # Nothing is done to the engine at exit: the list stays as it was.
  [ "$("$engine_tool" list | cut -f 2,3)" = "$(printf 'Visible\t%s\n' "$folders"/{charlie,alpha,bravo})" ] ||
    fail "the engine's list after exit is not charlie, alpha, bravo, all Visible"
}

scenario_password_prompt() {
  set_password_on_first_start
  exit_through_menu
  unlock_with_password
  exit_through_menu
}

scenario_prompt_exit() {
  set_password_on_first_start
  exit_through_menu
  exit_on_prompt
}

# Options Qt would act on if it were handed them: -platform offscreen would keep every window
# off this display, -display would point at a server that is not there. Near misses of the two
# options the program answers are ignored like the rest.
junk_arguments=(-platform offscreen -display :4242 -style foo -reverse x -h --helpx --version=1 -- -)

scenario_ignored_arguments() {
  set_password_on_first_start "${junk_arguments[@]}"
  exit_through_menu
  unlock_with_password "${junk_arguments[@]}"
  exit_through_menu
  exit_on_prompt "${junk_arguments[@]}"
  if grep -i -E 'usage|style|platform|display|version' "$artifacts"/quillmere-run*.log; then
    fail "the program reacted to its command line (output above)"
  fi
}

# on_screen: the window $win lies wholly on the 1280 x 1024 screen.
on_screen() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$win")"
  ((X >= 0 && Y >= 0 && X + WIDTH <= 1280 && Y + HEIGHT <= 1024)) ||
    fail "window $win is not wholly on the screen: ${WIDTH}x$HEIGHT at $X,$Y"
  log "window $win: ${WIDTH}x$HEIGHT at $X,$Y"
}

# A session as an installed program has it: no ini/ beside the executable, every XDG folder
# left to its default inside an empty home. Afterwards the home holds the password code and
# the engine's store, and nothing else (no QtProject.conf with the folders browsed).
scenario_empty_home() {
  rm -rf "$app/ini"
  unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME
  data=$HOME/.local/share
  config_file=$HOME/.config/quillmere/config.ini
  set_password_on_first_start
  # Without a session bus D-Bus would autolaunch one, writing ~/.dbus/ where dbus-x11 is installed.
  tr '\0' '\n' <"/proc/$app_pid/environ" | grep -q '^DBUS_SESSION_BUS_ADDRESS=.' ||
    fail "the program runs without a session bus"
  [ "$(stat -c %a "$HOME/.config/quillmere")" = 700 ] || fail "the configuration folder is not 0700"
  [ "$(stat -c %a "$config_file")" = 600 ] || fail "the configuration file is not 0600"
  make_folder private
  add_folder private
  select_row 1
  menu f h
  wait_for "private to be Hidden" engine_says "$folders/private" Hidden
  select_row 1
  menu f u
  wait_for "private to be Visible" engine_says "$folders/private" Visible
  select_row 1
  menu f r
  wait_for "private to leave the list" engine_says "$folders/private" ""
  expect_intact private
  menu h a
  focus_window "About "
  local about=$win
  xdotool key Return
  wait_for "the About box to close" window_gone "About " "$about"
  exit_through_menu

  local unexpected
  unexpected=$(cd "$HOME" && find . -type f -o -type l | LC_ALL=C sort |
    grep -v -x -E '\./\.config/quillmere/config\.ini|\./\.local/share/quillmere/engine/[^/]+' || true)
  [ -z "$unexpected" ] || fail "files written into the home folder: $(echo "$unexpected" | tr '\n' ' ')"
  [ -n "$(ls -A "$HOME/.local/share/quillmere/engine")" ] || fail "no engine store in the home folder"
}

# The application folder's name is not valid UTF-8: the program still keeps its password code
# in ini/ there, and never in a folder relative to where it was started.
scenario_odd_folder_name() {
  local odd=$work/$'caf\xe9 \xff\xfe'
  mkdir "$odd"
  mv "$app"/* "$odd"/
  rmdir "$app"
  app=$odd
  config_file=$app/ini/config.ini
  set_password_on_first_start
  exit_through_menu
  unlock_with_password
  exit_through_menu
  [ ! -e "$work/ini" ] || fail "the program used ini/ in its working folder"
}

# At twice the size (and at a font DPI of 160) every window of the start lies on the screen.
scenario_scaled() {
  export QT_SCALE_FACTOR=2
  start_app
  focus_window "Set password"
  on_screen
  type_text "$password"
  xdotool key Tab
  type_text "$password"
  xdotool key Return
  focus_window Quillmere
  on_screen
  xdotool key Return
  wait_window "Quillmere 3.0"
  on_screen
  shot scaled-main-window
  exit_through_menu
  for setting in QT_SCALE_FACTOR=2 QT_FONT_DPI=160; do
    unset QT_SCALE_FACTOR QT_FONT_DPI
    export "${setting?}"
    start_app
    wait_window Password
    on_screen
    shot "prompt-$setting"
    unlock_with_password_typed
    wait_window "Quillmere 3.0"
    on_screen
    exit_through_menu
  done
}

unlock_with_password_typed() {
  focus_window Password
  type_text "$password"
  xdotool key Return
}

# A configuration file that is there but cannot be read ends the program after an error box,
# with status 1 (it could not start): no password dialog and no main window. First a folder in the file's place, then a file the
# user may not read (the program runs as nobody when the test runs as root).
scenario_config_unreadable() {
  mkdir "$config_file"
  start_app
  focus_window Quillmere # the error box
  shot folder-in-place
  xdotool key Return
  expect_exit_status 1
  expect_maps Quillmere
  rmdir "$config_file"

  printf '[IniParas]\nmcode=1234ABCD\n' >"$config_file"
  if [ "$(id -u)" = 0 ]; then
    chmod 600 "$config_file" # root's own file
    chmod 755 "$work" "$app" "$app/ini"
    chown -R nobody:nogroup "$data" "$folders" "$work/home" "$work/config" "$work/cache" "$work/runtime"
    runner=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  else
    chmod 000 "$config_file"
  fi
  start_app
  focus_window Quillmere
  shot unreadable-file
  xdotool key Return
  expect_exit_status 1
  expect_maps Quillmere
  runner=()
  grep -q '^mcode=1234ABCD$' "$config_file" || fail "the configuration file changed"
}

# The keyboard alone: F1 with no program to open the help page shows Quillmere's own help
# window, Escape closes it, Ctrl+Q ends the program with status 0.
scenario_keys_and_help() {
  # No xdg-open nor any browser for the program: its PATH holds nothing.
  mkdir -p "$work/no-programs"
  app_path=$work/no-programs
  unset BROWSER DEFAULT_BROWSER
  set_password_on_first_start
  focus_window "Quillmere 3.0"
  xdotool key F1
  wait_window "Quillmere Help"
  shot 04-help-window
  focus_window "Quillmere Help"
  local help=$win
  xdotool key Escape
  wait_for "the help window to close on Escape" window_gone "Quillmere Help" "$help"
  focus_window "Quillmere 3.0"
  xdotool key ctrl+q
  expect_exit_ok
  expect_maps "Set password" Quillmere "Quillmere 3.0" "Quillmere Help"
}

# first_row_shows_text: the first row's status cell of the main window ($win) holds more than
# the list's background, so a row is on the screen. Read from a screenshot of that cell alone:
# left of where the password prompt stands when it is centred over the window.
first_row_shows_text() {
  local X Y WIDTH HEIGHT SCREEN WINDOW menu_bar colours
  eval "$(xdotool getwindowgeometry --shell "$win")"
  # The window is 351 pixels high without its menu bar; below it the 90-pixel toolbar, then
  # the list's header row; the first row follows the header.
  menu_bar=$((HEIGHT - 351))
  import -window root -crop "100x10+$((X + 4))+$((Y + menu_bar + 90 + 30))" +repage \
    "$artifacts/first-row-cell.png"
  colours=$(identify -format %k "$artifacts/first-row-cell.png")
  ((colours > 1))
}

# expect_rows_shown / expect_no_rows WHEN: the list, as the screen shows it.
expect_rows_shown() {
  focus_window "Quillmere 3.0"
  wait_for "a row in the list $1" first_row_shows_text
}
no_row_shown() {
  find_window "Quillmere 3.0" || fail "the main window is gone"
  ! first_row_shows_text
}
expect_no_rows() { wait_for "the rows to leave the screen $1" no_row_shown; }

lock_session() {
  dbus-send --session --type=signal /org/freedesktop/ScreenSaver \
    org.freedesktop.ScreenSaver.ActiveChanged boolean:true
}

# A password is set; the screen locker's signal, then Ctrl+L, lock the open window: the prompt
# asks again and the list is gone until the password is typed. Ctrl+L hides the folders first.
scenario_screen_lock() {
  [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || fail "no session bus for the screen-lock case"
  set_password_on_first_start
  make_folder private
  add_folder private
  exit_through_menu
  start_app
  unlock_with_password_typed
  expect_rows_shown "after the password"
  shot 01-unlocked

  local main=$win
  lock_session
  wait_window Password
  shot 02-locked-by-the-session
  find_window "Quillmere 3.0" && [ "$win" = "$main" ] || fail "the main window went away"
  expect_no_rows "while the prompt asks again"
  engine_says "$folders/private" Visible || fail "the lock changed the engine's list"
  unlock_with_password_typed
  expect_rows_shown "after the password at the lock"
  shot 03-back

  focus_window "Quillmere 3.0"
  xdotool key ctrl+l
  wait_window Password
  shot 04-locked-by-ctrl-l
  expect_no_rows "after Ctrl+L"
  engine_says "$folders/private" Hidden || fail "Ctrl+L left the folder visible"
  unlock_with_password_typed
  expect_rows_shown "after the password at Ctrl+L"
  shot 05-back-again
  exit_through_menu
  "$engine_tool" unhide-all >/dev/null || fail "quillmere-engine unhide-all failed"
  expect_intact private
}

# A folder encrypted with the kernel's encryption of a loop-mounted ext4 through the real dialogs:
# Encrypt Folder, the first passphrase twice, the recovery key shown once. Hide All forgets the
# key; UnHide asks the passphrase, refuses a wrong one, and gives every byte back.
scenario_encrypt() {
  if [ "$(id -u)" -ne 0 ]; then
    log "SKIP: mounting the ext4 image needs root"
    exit 77
  fi
  truncate -s 64M "$work/disk.img"
  mkfs.ext4 -q -F -O encrypt "$work/disk.img" >/dev/null 2>&1 || fail "mkfs.ext4 -O encrypt failed"
  mount -o loop "$work/disk.img" "$folders" || fail "the image could not be loop-mounted"
  disk=$folders
  make_folder private
  "$engine_tool" add "$folders/private" >/dev/null || fail "quillmere-engine add failed"
  local passphrase="plum orbit cactus velvet drizzle"
  set_password_on_first_start
  expect_rows_shown "with the folder listed"

  select_row 1
  menu f e
  focus_window "Encrypt Folder"
  shot 01-encrypt-folder
  xdotool key alt+e
  focus_window "Set Encryption Passphrase"
  type_text "$passphrase"
  xdotool key Tab
  type_text "$passphrase"
  shot 02-passphrase
  xdotool key Return
  focus_window "Recovery Key"
  shot 03-recovery-key
  xdotool key Escape
  wait_for "the recovery key to go" window_gone "Recovery Key" "$win"
  wait_for "the folder to be encrypted" sh -c "lsattr -d '$folders/private' | cut -d' ' -f1 | grep -q E"
  expect_intact private

  focus_window "Quillmere 3.0"
  xdotool key ctrl+shift+h
  wait_for "Hide All to hide the folder" engine_says "$folders/private" Hidden
  [ ! -e "$folders/private" ] || fail "the folder is still at its path after Hide All"

  select_row 1
  xdotool key ctrl+u
  focus_window "Encryption Passphrase"
  type_text "not the passphrase"
  xdotool key Return
  sleep 2  # the key derivation of the wrong one
  find_window "Encryption Passphrase" || fail "a wrong passphrase closed the dialog"
  engine_says "$folders/private" Hidden || fail "a wrong passphrase showed the folder"
  shot 04-wrong-passphrase
  focus_window "Encryption Passphrase"
  type_text "$passphrase"
  xdotool key Return
  wait_for "UnHide to show the folder" engine_says "$folders/private" Visible
  expect_intact private
  shot 05-back
  exit_through_menu
}

# The accessibility bus of this run's session, as a screen reader finds it; the program joins
# it when accessibility is on. Its launcher is started by the session bus, with this run's home
# and runtime folder, so that its socket lands in the run's folders.
a11y_bus=
start_accessibility() {
  dbus-update-activation-environment HOME XDG_RUNTIME_DIR XDG_CACHE_HOME XDG_CONFIG_HOME XDG_DATA_HOME ||
    fail "cannot pass the run's folders to the session bus"
  a11y_bus=$(gdbus call --session -d org.a11y.Bus -o /org/a11y/bus -m org.a11y.Bus.GetAddress |
    sed -n "s/^('\(.*\)',)$/\1/p")
  [ -n "$a11y_bus" ] || fail "no accessibility bus (at-spi2-core)"
  gdbus call --session -d org.a11y.Bus -o /org/a11y/bus -m org.freedesktop.DBus.Properties.Set \
    org.a11y.Status IsEnabled '<true>' >/dev/null || fail "cannot turn accessibility on"
}

# gdbus writes text in the locale's character set: UTF-8 whatever the program under test uses.
a11y() { LC_ALL=C.UTF-8 gdbus call --address "$a11y_bus" -d "$1" -o "$2" -m "$3" "${@:4}" 2>/dev/null; }
# a11y_walk SENDER PATH LEVEL DEPTH: "LEVEL<TAB>role<TAB>name" of the object and, DEPTH levels
# down, of its children (one level deeper), one a line.
a11y_walk() {
  local sender=$1 path=$2 level=$3 depth=$4 name role child
  name=$(a11y "$sender" "$path" org.freedesktop.DBus.Properties.Get org.a11y.atspi.Accessible Name |
    sed -n "s/^(<'\(.*\)'>,)$/\1/p")
  role=$(a11y "$sender" "$path" org.a11y.atspi.Accessible.GetRoleName | sed -n "s/^('\(.*\)',)$/\1/p")
  printf '%s\t%s\t%s\n' "$level" "$role" "$name"
  ((depth > 0)) || return 0
  # gdbus marks only the first element's type: every path in the answer is a child.
  for child in $(a11y "$sender" "$path" org.a11y.atspi.Accessible.GetChildren |
    grep -o "'/org/a11y/atspi/accessible/[^']*'" | tr -d "'"); do
    a11y_walk "$sender" "$child" $((level + 1)) $((depth - 1))
  done
}
# a11y_tree DEPTH: the accessibility tree of every program on the bus, DEPTH levels below the
# program (level 0): its windows at level 1, the main window's menu titles at 3, their items at 5.
a11y_tree() {
  local app
  for app in $(a11y org.a11y.atspi.Registry /org/a11y/atspi/accessible/root \
    org.a11y.atspi.Accessible.GetChildren | grep -o "':[^']*'" | tr -d "'"); do
    a11y_walk "$app" /org/a11y/atspi/accessible/root 0 "$1"
  done >"$work/a11y-tree"
}
# a11y_shows LEVEL ROLE NAME...: the last tree read holds, at LEVEL, an object of ROLE with each
# NAME.
a11y_shows() {
  local level=$1 role=$2 name
  shift 2
  for name in "$@"; do grep -qxF "$level"$'\t'"$role"$'\t'"$name" "$work/a11y-tree" || return 1; done
}
# expect_a11y WHAT DEPTH LEVEL ROLE NAME...: waits until a tree read DEPTH levels deep shows
# them; on failure the last tree read goes to the artifacts.
expect_a11y() {
  local what=$1 depth=$2 end=$((SECONDS + limit))
  shift 2
  until a11y_tree "$depth" && a11y_shows "$@"; do
    if ((SECONDS >= end)); then
      cp "$work/a11y-tree" "$artifacts/a11y-tree.txt"
      fail "$what: not in the accessibility tree (see $artifacts/a11y-tree.txt)"
    fi
    sleep 0.5
  done
}

# A German desktop (LANG=de_DE.UTF-8): the windows, the menus and the question before hiding a
# folder in use speak German, read as a screen reader reads them; the answer "Nein" hides
# nothing. The menus are driven with their German access keys.
scenario_german() {
  export LANG=de_DE.UTF-8
  start_accessibility
  make_folder busy
  "$engine_tool" add "$folders/busy" >/dev/null || fail "quillmere-engine add failed"
  (cd "$folders/busy/sub dir" && exec sleep 600) &
  busy_pid=$!

  start_app
  wait_window "Passwort festlegen"
  focus_window "Passwort festlegen"
  type_text "$password"
  xdotool key Tab
  type_text "$password"
  xdotool key Return
  focus_window Quillmere # "OK!"
  xdotool key Return
  wait_window "Quillmere 3.0"
  shot 01-main-window
  # The menu bar's titles, and the File menu's items below them.
  expect_a11y "the German menu titles" 5 3 "menu item" Datei Passwort Optionen Hilfe
  a11y_shows 5 "menu item" Verstecken Anzeigen "Alle verstecken" Beenden ||
    fail "the File menu's items are not German: $(grep -P '^5\tmenu item' "$work/a11y-tree" | cut -f 3 | tr '\n' '|')"
  ! a11y_shows 3 "menu item" File || fail "an English menu title beside the German ones"

  select_row 1
  local before
  before=$(visible_ids)
  menu d v # Datei > Verstecken
  wait_for "the question about the folder in use" new_popup "$before"
  shot 02-question
  # The box's buttons lie in its button row: level 3.
  expect_a11y "German Ja and Nein in the question" 3 3 "push button" Ja Nein
  ! a11y_shows 3 "push button" Yes || fail "an English Yes beside the German buttons"
  xdotool key Return # No is the default
  wait_for "the question to close" id_gone "$win"
  engine_says "$folders/busy" Visible || fail "Nein hid the folder"
  expect_intact busy
  menu d b # Datei > Beenden
  expect_exit_ok
}

# --help and --version answer on standard output and end with status 0 before anything else:
# no display (none is started), no window, no file written. Any other argument is ignored.
scenario_command_line() {
  local version out rc
  version=$("$engine_tool" --version | sed -n 's/^quillmere-engine //p')
  [ -n "$version" ] || fail "quillmere-engine gives no version to compare with"
  expect_reply() {
    local want=$1
    shift
    rc=0
    out=$("$app/quillmere" "$@" 2>"$work/stderr") || rc=$?
    log "quillmere $*: status $rc"
    [ "$rc" -eq 0 ] || fail "quillmere $* ended with status $rc: $(cat "$work/stderr")"
    [ ! -s "$work/stderr" ] || fail "quillmere $* wrote to standard error: $(cat "$work/stderr")"
    case $want in
      help) [[ "$out" == "Usage: quillmere "* && "$out" == *--version* ]] ||
        fail "quillmere $* printed no help: $out" ;;
      version) [ "$out" = "quillmere $version" ] ||
        fail "quillmere $* printed [$out], expected [quillmere $version]" ;;
    esac
  }
  expect_reply help --help
  expect_reply version --version
  expect_reply version -style foo --version --help
  expect_reply help -platform offscreen --help --version
  local written
  written=$(find "$work/home" "$work/config" "$work/cache" "$data" "$work/runtime" "$app/ini" -mindepth 1 | head -5)
  [ -z "$written" ] || fail "the answers wrote files: $written"
  log "passed"
  exit 0
}
[ "$scenario" = command_line ] && scenario_command_line

# The folder chooser opens at the home folder every time: a name typed alone is taken there,
# also after a folder elsewhere was chosen.
scenario_chooser_at_home() {
  mkdir "$HOME/at home" "$HOME/second"
  set_password_on_first_start
  choose_folder "at home" "$HOME/at home"
  make_folder elsewhere
  add_folder elsewhere
  choose_folder second "$HOME/second"
  exit_through_menu
  # Nothing the chooser saw is kept anywhere.
  ! grep -rqs -e elsewhere -e second "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" ||
    fail "a file names a folder the chooser visited"
}

# The window with the keyboard focus (xdotool names the top-level window).
focused() { xdotool getwindowfocus 2>/dev/null; }
focus_is() { [ "$(focused)" = "$1" ]; }

# second_start_raises WINDOW: with the focus taken away from the running copy, a second start
# gives WINDOW the focus and ends with status 0, putting no window of its own on the screen.
second_start_raises() {
  local target=$1
  xdotool windowfocus --sync "$(xdotool search --maxdepth 0 --name '')" 2>/dev/null ||
    xdotool windowfocus --sync "$(xwininfo -root | awk '/Window id:/ { print $4 }')"
  ! focus_is "$target" || fail "the focus did not leave window $target"
  first_pid=$app_pid
  start_app
  expect_exit_ok
  expect_maps
  app_pid=$first_pid first_pid=
  wait_for "the running copy to take the focus" focus_is "$target"
  app_gone && fail "the running copy ended"
  return 0
}

# One running copy per user and configuration file: a second start brings the first to the
# front (its password prompt while the user is not in) and ends; a copy that crashed leaves a
# socket that does not stop the next start.
scenario_second_start() {
  set_password_on_first_start
  find_window "Quillmere 3.0"
  second_start_raises "$win"
  shot 04-raised
  exit_through_menu

  start_app
  focus_window Password
  local prompt=$win
  second_start_raises "$prompt"
  no_main_window
  unlock_with_password_typed
  focus_window "Quillmere 3.0"
  xdotool key ctrl+l
  wait_window Password
  second_start_raises "$win"
  shot 05-prompt-raised-when-locked
  unlock_with_password_typed
  exit_through_menu

  # A crash leaves the socket behind.
  start_app
  wait_window Password
  kill -KILL "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  app_pid=
  local sockets
  sockets=$(find "$XDG_RUNTIME_DIR/quillmere" -type s)
  [ -n "$sockets" ] || fail "no socket left by the killed copy"
  [ "$(stat -c %a "$XDG_RUNTIME_DIR/quillmere")" = 700 ] || fail "the socket folder is not 0700"
  start_app
  wait_window Password
  unlock_with_password_typed
  wait_window "Quillmere 3.0"
  exit_through_menu
  [ -z "$(find "$XDG_RUNTIME_DIR/quillmere" -type s)" ] || fail "the socket outlived the program"
}

# Without XDG_RUNTIME_DIR the socket's folder is quillmere-UID in the shared temporary folder,
# where another user made that name first: the two starts still meet, in the user's own cache
# folder. Only when that cannot be had either does a start run on its own, and says so.
scenario_second_start_tmp_taken() {
  unset XDG_RUNTIME_DIR
  export TMPDIR=$work/tmp
  mkdir -p "$TMPDIR"
  chmod 1777 "$TMPDIR"
  local uid taken meeting=$XDG_CACHE_HOME/quillmere
  uid=$(id -u)
  taken=$TMPDIR/quillmere-$uid
  mkdir -m 700 "$taken"
  # As root, the other user's own folder; as anyone else, a folder open to others stands in.
  if [ "$uid" -eq 0 ]; then chown nobody: "$taken"; else chmod 777 "$taken"; fi

  set_password_on_first_start
  find_window "Quillmere 3.0"
  second_start_raises "$win"
  [ -n "$(find "$meeting" -type s)" ] || fail "no socket in $meeting"
  [ "$(stat -c %a "$meeting")" = 700 ] || fail "$meeting is not 0700"
  [ -z "$(ls -A "$taken")" ] || fail "the other user's folder was used: $(ls -A "$taken")"
  ! grep -q "no private folder" "$artifacts"/quillmere-run*.log || fail "a start said it runs unguarded"
  exit_through_menu

  # The cache folder opened to others is refused too: the window opens all the same, and says
  # on standard error what happened and what it means.
  chmod 755 "$meeting"
  start_app
  focus_window Password
  local said=$artifacts/quillmere-run$run.log
  grep -q "no private folder for the socket that keeps Quillmere to one window" "$said" ||
    fail "nothing on standard error about running unguarded: $(cat "$said")"
  grep -qF "$taken" "$said" || fail "the notice does not name $taken: $(cat "$said")"
  grep -qF "$meeting: other users may enter it" "$said" ||
    fail "the notice does not name $meeting and why: $(cat "$said")"
  grep -q "another window on the same list" "$said" || fail "the notice does not say what it means"
  [ -z "$(find "$meeting" -type s)" ] || fail "a socket was made in the refused $meeting"
  xdotool key Tab Tab space # e -> OK -> Exit
  expect_exit_ok
}

# geometry_is W H X Y: the window $win has that size and place.
geometry_is() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$win")"
  [ "$WIDTH $HEIGHT $X $Y" = "$*" ]
}

# The window's size and place are kept in the configuration file when the program ends, beside
# the password code, which stays exactly as it was; the next start opens the window there.
scenario_window_kept() {
  set_password_on_first_start
  local mcode
  mcode=$(grep '^mcode=' "$config_file")
  focus_window "Quillmere 3.0"
  xdotool windowsize --sync "$win" 700 500
  xdotool windowmove --sync "$win" 30 40
  wait_for "the window to be 700x500 at 30,40" geometry_is 700 500 30 40
  exit_through_menu
  grep -qx '\[Window\]' "$config_file" || fail "no [Window] section in $config_file"
  [ "$(grep '^mcode=' "$config_file")" = "$mcode" ] || fail "the password code changed"
  [ "$(sed -n '1,2p' "$config_file")" = "$(printf '[IniParas]\n%s' "$mcode")" ] ||
    fail "the password's section moved: $(cat "$config_file")"

  unlock_with_password
  find_window "Quillmere 3.0"
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$win")"
  [ "$WIDTH $HEIGHT $X $Y" = "700 500 30 40" ] ||
    fail "the window opened ${WIDTH}x$HEIGHT at $X,$Y, not 700x500 at 30,40"
  shot 04-kept
  exit_through_menu

  # A place that fits no screen now is not used: the window opens centred as the first time.
  sed -i 's/^Left=.*/Left=5000/' "$config_file"
  unlock_with_password
  find_window "Quillmere 3.0"
  eval "$(xdotool getwindowgeometry --shell "$win")"
  ((X + WIDTH / 2 > 600 && X + WIDTH / 2 < 680)) || fail "the window is not centred: x $X"
  exit_through_menu
}

start_xvfb
log "Xvfb on $DISPLAY"

"$mapwatch" >"$work/maps" 2>"$work/mapwatch.log" &
watch_pid=$!
wait_for "the map watcher" grep -qx ready "$work/maps"

declare -F "scenario_$scenario" >/dev/null || fail "unknown scenario $scenario"
"scenario_$scenario"
log "passed; screenshots in $artifacts"
