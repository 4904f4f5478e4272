#!/usr/bin/env bash
# cmake --install into a temporary prefix puts the program, its menu entry
# and its icons where a desktop looks for them.
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

fail=0
expect() {
  if [ ! -e "$prefix/$1" ]; then
    echo "missing: $1"
    fail=1
  fi
}
expect bin/losomat
expect share/applications/losomat.desktop
expect share/icons/hicolor/scalable/apps/losomat.svg
for size in 16 32 48 128 256; do
  expect "share/icons/hicolor/${size}x${size}/apps/losomat.png"
done
[ -x "$prefix/bin/losomat" ] || { echo "not executable: bin/losomat"; fail=1; }

desktop="$prefix/share/applications/losomat.desktop"
desktop-file-validate "$desktop" || fail=1
grep -qx 'Name=Losomat' "$desktop" || { echo "no Name=Losomat"; fail=1; }
grep -qx 'Categories=Education;Math;' "$desktop" || { echo "wrong Categories"; fail=1; }
grep -qx 'Icon=losomat' "$desktop" || { echo "wrong Icon"; fail=1; }

[ $fail -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $fail
