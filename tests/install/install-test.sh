#!/usr/bin/env bash
# Installs the build with DESTDIR into a temporary root, once per prefix, and checks what lands:
# every file of the layout with its mode, nothing else, nothing outside the prefix, nothing new
# in the build folder, and the data files valid for the tools that read them; then the uninstall
# takes every file away again, and follows no symbolic link put in the prefix.
#
#   install-test.sh BUILD_DIR DOCDIR PREFIX...
#
# DOCDIR is the documentation folder relative to the prefix (CMAKE_INSTALL_DOCDIR).
set -euo pipefail
build=$1 docdir=$2
shift 2

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quillmere-install-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

id=org.example.Quillmere
# Path below the prefix, and the mode it must have.
expected=(
  "bin/quillmere 755"
  "bin/quillmere-engine 755"
  "bin/quillmere-watch-lock 755"
  "share/applications/$id.desktop 644"
  "share/metainfo/$id.metainfo.xml 644"
  "share/icons/hicolor/scalable/apps/$id.svg 644"
  "share/man/man1/quillmere.1 644"
  "share/man/man1/quillmere-engine.1 644"
  "share/man/man1/quillmere-watch-lock.1 644"
  "share/bash-completion/completions/quillmere-engine 644"
  "share/quillmere/translations/quillmere_de.qm 644"
  "share/quillmere/translations/quillmere_fr.qm 644"
  "share/quillmere/translations/quillmere_es.qm 644"
  "$docdir/help.html 644"
  "$docdir/LICENSE 644"
  "$docdir/CHANGELOG.md 644"
)
sizes=(16 24 32 48 64 128 256)
for size in "${sizes[@]}"; do
  expected+=("share/icons/hicolor/${size}x${size}/apps/$id.png 644")
done

# The width and height a PNG file's header gives, as "WxH".
png_size() {
  local bytes
  read -r -a bytes < <(od -An -tu1 -j16 -N8 "$1")
  echo "$(((bytes[0] << 24) + (bytes[1] << 16) + (bytes[2] << 8) + bytes[3]))x$(((bytes[4] << 24) + (bytes[5] << 16) + (bytes[6] << 8) + bytes[7]))"
}

# Installs into a new root ($scratch/root) with DESTDIR; the list of what was installed is taken
# at once (other tests may install from this build too) to $scratch/manifest.
install_into_root() {
  local prefix=$1
  rm -rf "$scratch/root"
  if ! DESTDIR="$scratch/root" cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1; then
    cat "$scratch/install.log" >&2
    fail "cmake --install --prefix $prefix failed"
    return 1
  fi
  cp "$build/install_manifest.txt" "$scratch/manifest"
}

# Whether another install rewrote the list of installed files before it was taken.
manifest_rewritten() {
  if grep -qvF -- "$1/" "$scratch/manifest"; then
    echo "skipped: the list of installed files was rewritten by another install meanwhile"
    return 0
  fi
  return 1
}

check_prefix() {
  local prefix=$1 root="$scratch/root" stamp="$scratch/stamp"
  touch "$stamp"
  sleep 1  # so that a file written during the install is newer than the stamp
  echo "== install to $prefix"
  install_into_root "$prefix" || return
  local top="$root$prefix"

  # Nothing outside the prefix: every path in the root is the prefix, above it, or below it.
  while IFS= read -r -d '' path; do
    case "$path" in
      "$top" | "$top"/*) ;;
      *) [[ "$top" == "$path"/* ]] || fail "outside the prefix: ${path#"$root"}" ;;
    esac
  done < <(find "$root" -print0)

  # Exactly the expected files, each with its mode; every folder 0755.
  local want=() entry file mode
  for entry in "${expected[@]}"; do
    file=${entry% *} mode=${entry##* }
    want+=("$file")
    if [ ! -f "$top/$file" ]; then
      fail "missing: $prefix/$file"
    elif [ "$(stat -c %a "$top/$file")" != "$mode" ]; then
      fail "$prefix/$file has mode $(stat -c %a "$top/$file"), not $mode"
    fi
  done
  while IFS= read -r -d '' path; do
    file=${path#"$top"/}
    # Not through a pipe into grep -q: under pipefail, printf killed by SIGPIPE when grep
    # stops at the first match would make a wanted file look unexpected.
    grep -qxF -- "$file" <<<"$(printf '%s\n' "${want[@]}")" || fail "unexpected file: $prefix/$file"
  done < <(find "$top" -type f -print0)
  while IFS= read -r -d '' path; do
    [ "$(stat -c %a "$path")" = 755 ] || fail "folder ${path#"$root"} has mode $(stat -c %a "$path")"
  done < <(find "$root" -mindepth 1 -type d -print0)

  # The install writes nothing into the build folder but CMake's own list of installed files
  # (tests running beside this one write only under artifacts/ and Testing/).
  local written
  written=$(find "$build" -newer "$stamp" -type f -not -name install_manifest.txt \
    -not -path "$build/artifacts/*" -not -path "$build/Testing/*" | head -5)
  [ -z "$written" ] || fail "the install wrote into the build folder: $written"

  # The executables carry no search path into the build folder.
  local exe
  for exe in quillmere quillmere-engine quillmere-watch-lock; do
    [ -f "$top/bin/$exe" ] || continue
    if readelf -d "$top/bin/$exe" | grep -E 'RPATH|RUNPATH' | grep -qF "$build"; then
      fail "bin/$exe keeps a library path into the build folder"
    fi
  done

  # Each icon has the size its folder names.
  for size in "${sizes[@]}"; do
    file="$top/share/icons/hicolor/${size}x${size}/apps/$id.png"
    [ -f "$file" ] || continue
    [ "$(png_size "$file")" = "${size}x${size}" ] ||
      fail "${size}x${size} icon is $(png_size "$file")"
  done

  # The menu entry starts the installed program by name and shows the installed icon; the
  # AppStream data launches that entry.
  local desktop="$top/share/applications/$id.desktop" metainfo="$top/share/metainfo/$id.metainfo.xml"
  if [ -f "$desktop" ]; then
    grep -qx "Exec=quillmere" "$desktop" || fail "the desktop entry does not run quillmere"
    grep -qx "Icon=$id" "$desktop" || fail "the desktop entry does not name the icon $id"
    grep -q "^Keywords=." "$desktop" || fail "the desktop entry has no Keywords"
    # The menu speaks the program's languages.
    for lang in de fr es; do
      for key in Name GenericName Comment Keywords; do
        grep -q "^$key\[$lang\]=." "$desktop" || fail "the desktop entry has no $key[$lang]"
      done
    done
    if command -v desktop-file-validate >/dev/null; then
      desktop-file-validate --no-hints "$desktop" || fail "desktop-file-validate rejects the desktop entry"
    else
      echo "skipped: desktop-file-validate is not installed (desktop-file-utils)"
    fi
  fi
  if [ -f "$metainfo" ]; then
    grep -qF "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
      fail "the metainfo does not launch $id.desktop"
    # The summary, and every paragraph and item of the description, in each language.
    local about
    about=$(sed -n '/<description>/,/<\/description>/p;/<\/description>/q' "$metainfo")
    for lang in de fr es; do
      grep -q "<summary xml:lang=\"$lang\">." "$metainfo" || fail "the metainfo has no $lang summary"
      for tag in p li; do
        [ "$(grep -c "<$tag xml:lang=\"$lang\">" <<<"$about")" = "$(grep -c "<$tag>" <<<"$about")" ] ||
          fail "the metainfo's description lacks a $lang <$tag>"
      done
    done
    if command -v appstreamcli >/dev/null; then
      appstreamcli validate --no-net "$metainfo" >"$scratch/appstream.log" 2>&1 || {
        cat "$scratch/appstream.log" >&2
        fail "appstreamcli rejects the metainfo"
      }
    else
      echo "skipped: appstreamcli is not installed (appstream)"
    fi
  fi

  # The manual pages format without a warning.
  if command -v man >/dev/null; then
    for page in quillmere quillmere-engine quillmere-watch-lock; do
      file="$top/share/man/man1/$page.1"
      [ -f "$file" ] || continue
      local warnings
      warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null || true)
      [ -z "$warnings" ] || fail "$page.1: $warnings"
    done
  else
    echo "skipped: man is not installed (man-db)"
  fi

  # The installed tool runs from where it was put.
  if [ -x "$top/bin/quillmere-engine" ]; then
    mkdir -p "$scratch/data"
    XDG_DATA_HOME="$scratch/data" "$top/bin/quillmere-engine" --help >/dev/null 2>&1 ||
      fail "the installed quillmere-engine --help fails"
  fi
  # The command-line tool loads no Qt; only the window and the lock watcher do.
  if [ -x "$top/bin/quillmere-engine" ] && readelf -d "$top/bin/quillmere-engine" | grep NEEDED | grep -q 'libQt6'; then
    fail "the installed quillmere-engine loads Qt: $(readelf -d "$top/bin/quillmere-engine" | grep -o 'libQt6[^]]*' | tr '\n' ' ')"
  fi
  if [ -x "$top/bin/quillmere-watch-lock" ]; then
    "$top/bin/quillmere-watch-lock" --help >/dev/null 2>&1 || fail "the installed quillmere-watch-lock --help fails"
  fi
}

# The uninstall removes every file the install listed, and Quillmere's own folders; a user's file
# in a shared folder stays, and so does that folder; run again, it finds nothing left to do;
# without the list it refuses and says why.
check_uninstall() {
  local prefix=$1 root="$scratch/root" script=${QUILLMERE_UNINSTALL_SCRIPT:-}
  local top="$root$prefix"
  [ -n "$script" ] || { fail "QUILLMERE_UNINSTALL_SCRIPT is not set"; return; }
  manifest_rewritten "$prefix" && return
  local mine="$top/share/applications/mine.desktop"
  echo "a user's own entry" >"$mine"
  local run
  for run in 1 2; do
    DESTDIR="$root" cmake -DQUILLMERE_MANIFEST="$scratch/manifest" -P "$script" \
      >"$scratch/uninstall.log" 2>&1 || { cat "$scratch/uninstall.log" >&2; fail "uninstall run $run failed"; }
  done
  grep -q "Already gone: $top/bin/quillmere\$" "$scratch/uninstall.log" ||
    fail "the second uninstall did not find the files gone"
  local rest
  rest=$(find "$root" -not -type d -not -path "$mine" | head -5)
  [ -z "$rest" ] || fail "left after the uninstall: $rest"
  [ ! -e "$top/$docdir" ] || fail "the documentation folder is still there"
  rest=$(find "$root" -type d -name quillmere | head -5)
  [ -z "$rest" ] || fail "Quillmere's folders left after the uninstall: $rest"
  [ "$(cat "$mine" 2>/dev/null)" = "a user's own entry" ] || fail "the uninstall removed $mine"
  if cmake -DQUILLMERE_MANIFEST="$scratch/no-such-manifest" -P "$script" >"$scratch/uninstall.log" 2>&1; then
    fail "the uninstall without a list of installed files succeeded"
  fi
  grep -q "Nothing to uninstall" "$scratch/uninstall.log" || fail "no reason given without the list"
}

# The documentation folder replaced by a symbolic link to a folder outside the prefix that holds
# files of the same names, and a translation by a link to a file outside: the uninstall removes
# the translation's link but never what a link leads to, names the folder's link and fails,
# having removed everything else; a user's file keeps Quillmere's data folder in place.
check_linked_uninstall() {
  local prefix=$1 root="$scratch/root" script=${QUILLMERE_UNINSTALL_SCRIPT:-}
  local top="$root$prefix" outside="$scratch/outside"
  [ -n "$script" ] || return
  echo "== uninstall through links from $prefix"
  install_into_root "$prefix" || return
  manifest_rewritten "$prefix" && return
  rm -rf "$outside"
  mkdir -p "$outside"
  local file translation="$top/share/quillmere/translations/quillmere_de.qm"
  for file in help.html LICENSE CHANGELOG.md quillmere_de.qm; do
    echo "not Quillmere's" >"$outside/$file"
  done
  rm -rf "${top:?}/$docdir"
  ln -s "$outside" "$top/$docdir"
  ln -sf "$outside/quillmere_de.qm" "$translation"
  echo "my notes" >"$top/share/quillmere/notes.txt"

  if DESTDIR="$root" cmake -DQUILLMERE_MANIFEST="$scratch/manifest" -P "$script" \
    >"$scratch/uninstall.log" 2>&1; then
    fail "the uninstall through a linked documentation folder succeeded"
  fi
  for file in help.html LICENSE CHANGELOG.md quillmere_de.qm; do
    [ "$(cat "$outside/$file" 2>/dev/null)" = "not Quillmere's" ] ||
      fail "the uninstall removed $outside/$file, outside the prefix"
  done
  grep -qF "$top/$docdir is a symbolic link to $outside" "$scratch/uninstall.log" ||
    { cat "$scratch/uninstall.log" >&2; fail "the uninstall did not name the link $top/$docdir"; }
  [ -L "$top/$docdir" ] || fail "the uninstall removed the link $top/$docdir, which is not Quillmere's"
  if [ -e "$translation" ] || [ -L "$translation" ]; then fail "the linked translation is still there"; fi
  [ ! -e "$top/bin/quillmere" ] || fail "the uninstall stopped at the link: bin/quillmere is still there"
  [ ! -e "$top/share/quillmere/translations" ] || fail "the empty translations folder is still there"
  [ "$(cat "$top/share/quillmere/notes.txt" 2>/dev/null)" = "my notes" ] ||
    fail "the uninstall removed a user's file in share/quillmere"
}

for prefix in "$@"; do
  check_prefix "$prefix"
  check_uninstall "$prefix"
  check_linked_uninstall "$prefix"
done
if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "install layout as expected"
