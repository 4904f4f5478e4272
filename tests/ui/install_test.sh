#!/usr/bin/env bash
# What is installed, checked as a desktop and Debian check it: cmake --install
# into a temporary prefix puts the program, its menu entry, its icons, its
# manual pages, its licence and its AppStream metadata where they belong;
# the Debian package, built as the README says, passes lintian, and what it
# installs passes appstreamcli, desktop-file-validate and man --warnings.
# Needs no display; takes some seconds (most of it lintian).
set -euo pipefail
build="$(cd "$1" && pwd)"
root_dir="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

id=org.losomat.Losomat
failed=()
check() { # name, then the command that must succeed
  local name="$1"
  shift
  if ! "$@"; then
    echo "FAIL: $name"
    failed+=("$name")
  fi
}

# --- cmake --install ----------------------------------------------------------
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

installed() {
  local missing=0
  for path in bin/losomat \
    "share/applications/$id.desktop" \
    "share/metainfo/$id.metainfo.xml" \
    share/icons/hicolor/scalable/apps/losomat.svg \
    share/icons/hicolor/{16x16,32x32,48x48,128x128,256x256}/apps/losomat.png \
    share/man/man1/losomat.1.gz share/man/de/man1/losomat.1.gz \
    share/doc/losomat/copyright share/doc/losomat/changelog.gz; do
    [ -e "$prefix/$path" ] || { echo "missing: $path"; missing=1; }
  done
  [ -x "$prefix/bin/losomat" ] || { echo "not executable: bin/losomat"; missing=1; }
  return $missing
}
check "cmake --install puts every file in place" installed

desktop_entry() {
  local desktop="$prefix/share/applications/$id.desktop" line bad=0
  for line in 'Name=Losomat' 'Exec=losomat' 'Icon=losomat' 'Categories=Education;Math;'; do
    grep -qxF "$line" "$desktop" || { echo "no line $line"; bad=1; }
  done
  return $bad
}
check "the menu entry starts losomat with its icon under Bildung/Mathematik" desktop_entry

# The copyright file's licence paragraph is LICENSE's permission text.
copyright_is_license() {
  local copyright="$prefix/share/doc/losomat/copyright"
  # The lines after the last "License: Expat", the stand-alone paragraph.
  awk '/^License: Expat$/ { text = ""; next } { text = text $0 "\n" } END { printf "%s", text }' \
    "$copyright" | sed 's/^ //; s/^\.$//' >"$work/from-copyright"
  sed -n '/^Permission is hereby granted/,$p' "$root_dir/LICENSE" >"$work/from-license"
  diff -u "$work/from-license" "$work/from-copyright" &&
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
      "$copyright"
}
check "the copyright file carries LICENSE" copyright_is_license

# --- the Debian package -------------------------------------------------------
deb_dir="$work/deb"
(cd "$build" && cpack -G DEB -B "$deb_dir" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; echo "FAIL: cpack -G DEB"; exit 1; }
deb="$(ls "$deb_dir"/losomat_*.deb)"

# Errors and warnings fail; info and pedantic tags are shown only.
lintian_clean() {
  lintian --fail-on error,warning --display-info --pedantic "$deb" 2>&1 |
    grep -v '^running with root privileges is not recommended!$'
  return "${PIPESTATUS[0]}"
}
check "lintian finds nothing" lintian_clean

root="$work/root"
dpkg-deb -x "$deb" "$root"

check "appstreamcli validates the metadata" \
  appstreamcli validate --no-net --strict "$root/usr/share/metainfo/$id.metainfo.xml"
# The tree: the metadata's launchable is the menu entry beside it.
check "appstreamcli validates the installed tree" appstreamcli validate-tree --no-net --strict "$root"
check "desktop-file-validate accepts the menu entry" \
  desktop-file-validate "$root/usr/share/applications/$id.desktop"

# Each page renders without a warning, in a UTF-8 terminal and in a plain
# ASCII one.
man_pages_render() {
  local page locale bad=0
  for page in "$root/usr/share/man/man1/losomat.1.gz" "$root/usr/share/man/de/man1/losomat.1.gz"; do
    for locale in C.UTF-8 C; do
      if ! LC_ALL=$locale MANWIDTH=80 man --warnings -l "$page" >"$work/page.txt" 2>"$work/warnings" ||
        [ -s "$work/warnings" ] || ! grep -q '^LOSOMAT(1)' "$work/page.txt"; then
        echo "$page under LC_ALL=$locale:"
        cat "$work/warnings"
        bad=1
      fi
    done
  done
  return $bad
}
check "man renders both manual pages without warnings" man_pages_render

# One version, one homepage: the package's fields, the changelog and the
# metadata's release and URL agree.
one_version() {
  local version homepage metainfo="$root/usr/share/metainfo/$id.metainfo.xml"
  version="$(dpkg-deb -f "$deb" Version)"
  homepage="$(dpkg-deb -f "$deb" Homepage)"
  zcat "$root/usr/share/doc/losomat/changelog.gz" >"$work/changelog"
  [ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$version" ] &&
    grep -q "<release version=\"$version\"" "$metainfo" &&
    grep -qF "<url type=\"homepage\">$homepage</url>" "$metainfo" &&
    [ -n "$homepage" ]
}
check "package, changelog and metadata name the same version and homepage" one_version

if [ ${#failed[@]} -eq 0 ]; then
  echo "all passed"
  exit 0
fi
echo "${#failed[@]} failed"
exit 1
