#!/usr/bin/env bash
# Builds the Debian package the way README says, in its own build folder, and checks it: the
# file name, the control fields, the file list with owners and modes, and lintian without errors.
#
#   package-test.sh [BUILD_DIR]     (default: build-deb in the source folder)
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$here/build-deb}"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DQUILLMERE_BUILD_TESTS=OFF -DQUILLMERE_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)"
rm -f "$build"/quillmere_*.deb
(cd "$build" && cpack -G DEB)

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
deb="$build/quillmere_${version}_${arch}.deb"
[ -f "$deb" ] || { echo "FAIL: no $deb; made: $(ls "$build"/*.deb 2>/dev/null)" >&2; exit 1; }

# Control fields: fixed values, and the dependencies dpkg-shlibdeps found in the binaries.
field() { dpkg-deb -f "$deb" "$1"; }
for pair in "Package=quillmere" "Version=$version" "Architecture=$arch" "Section=utils" \
  "Priority=optional" "Homepage=https://quillmere.example.org/" "Recommends=qt6-translations-l10n, gocryptfs, fuse3"; do
  [ "$(field "${pair%%=*}")" = "${pair#*=}" ] || fail "${pair%%=*} is '$(field "${pair%%=*}")', not '${pair#*=}'"
done
[[ "$(field Maintainer)" =~ ^.+\ \<.+@.+\>$ ]] || fail "Maintainer is '$(field Maintainer)'"
[ -n "$(field Description)" ] || fail "no Description"
for library in libc6 libstdc++6 libqt6core6 libqt6dbus6 libqt6gui6 libqt6widgets6 libsqlite3-0; do
  field Depends | tr ',' '\n' | awk -v l="$library" '$1 == l {found = 1} END {exit !found}' || fail "Depends lacks $library: $(field Depends)"
done

# The file list: everything under /usr, owned by root, with the modes the layout gives.
id=org.example.Quillmere
expected=(
  "./usr/bin/quillmere -rwxr-xr-x"
  "./usr/bin/quillmere-engine -rwxr-xr-x"
  "./usr/bin/quillmere-watch-lock -rwxr-xr-x"
  "./usr/share/applications/$id.desktop -rw-r--r--"
  "./usr/share/metainfo/$id.metainfo.xml -rw-r--r--"
  "./usr/share/icons/hicolor/scalable/apps/$id.svg -rw-r--r--"
  "./usr/share/icons/hicolor/48x48/apps/$id.png -rw-r--r--"
  "./usr/share/man/man1/quillmere.1.gz -rw-r--r--"
  "./usr/share/man/man1/quillmere-engine.1.gz -rw-r--r--"
  "./usr/share/man/man1/quillmere-watch-lock.1.gz -rw-r--r--"
  "./usr/share/bash-completion/completions/quillmere-engine -rw-r--r--"
  "./usr/share/quillmere/translations/quillmere_de.qm -rw-r--r--"
  "./usr/share/quillmere/translations/quillmere_fr.qm -rw-r--r--"
  "./usr/share/quillmere/translations/quillmere_es.qm -rw-r--r--"
  "./usr/share/doc/quillmere/help.html -rw-r--r--"
  "./usr/share/doc/quillmere/copyright -rw-r--r--"
  "./usr/share/doc/quillmere/changelog.gz -rw-r--r--"
)
listing=$(dpkg-deb -c "$deb")
for entry in "${expected[@]}"; do
  path=${entry% *} mode=${entry##* }
  line=$(awk -v p="$path" '$6 == p' <<<"$listing")
  if [ -z "$line" ]; then
    fail "the package lacks $path"
  elif [ "$(awk '{print $1}' <<<"$line")" != "$mode" ]; then
    fail "$path has mode $(awk '{print $1}' <<<"$line"), not $mode"
  fi
done
awk '$6 !~ /^\.\/usr\// {print $6}' <<<"$listing" | grep -q . && fail "files outside /usr: $(awk '$6 !~ /^\.\/usr\// {print $6}' <<<"$listing")"
awk '$2 != "root/root" {print $6}' <<<"$listing" | grep -q . && fail "files not owned by root: $(awk '$2 != "root/root"' <<<"$listing")"

# lintian: no errors; warnings are shown.
if command -v lintian >/dev/null; then
  report=$(lintian --allow-root --tag-display-limit 0 "$deb" 2>&1 || true)
  [ -z "$report" ] || echo "$report"
  grep -q '^E: ' <<<"$report" && fail "lintian reports errors"
else
  fail "lintian is not installed (scripts/install-deps installs it)"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "package $deb as expected"
