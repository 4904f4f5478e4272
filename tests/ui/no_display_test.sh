#!/usr/bin/env bash
# The real program started where no window system answers: a display on
# which no X server listens, no Wayland compositor, Qt left to choose its
# platform, core files allowed. It must say in German what is missing and
# end with status 1, not by a signal. Takes the program.
set -euo pipefail
program="$(realpath "$1")"

# A display number with no server's socket and no server's lock.
number=99
while [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ]; do
  number=$((number + 1))
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
ulimit -c unlimited 2>/dev/null || true

failed=0
# Runs the program with the environment given, then checks its status and
# that its errors hold `expected`.
check() {
  local expected="$1"
  shift
  local status=0
  env -u WAYLAND_DISPLAY -u WAYLAND_SOCKET -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE "$@" \
    "$program" >"$work/out" 2>"$work/err" </dev/null || status=$?
  if [ "$status" -ne 1 ] || ! grep -qF "$expected" "$work/err"; then
    echo "FAIL with $*: status $status, said:"
    cat "$work/err"
    failed=1
  else
    echo "PASS with $*: $(cat "$work/err")"
  fi
}

check "der X-Server der Anzeige „:$number“ (DISPLAY) antwortet nicht, und WAYLAND_DISPLAY ist nicht gesetzt." \
  DISPLAY=":$number"
check "DISPLAY ist nicht gesetzt, und WAYLAND_DISPLAY ist nicht gesetzt." -u DISPLAY
check "der X-Server der Anzeige „:$number.0“ (DISPLAY) antwortet nicht." \
  DISPLAY=":$number.0" QT_QPA_PLATFORM=xcb
check "der Wayland-Compositor „losomat-none“ (WAYLAND_DISPLAY) antwortet nicht." \
  DISPLAY=":$number" XDG_RUNTIME_DIR="$work" WAYLAND_DISPLAY=losomat-none QT_QPA_PLATFORM=wayland

if ls "$work" | grep -q core; then
  echo "FAIL: a core file was written"
  failed=1
fi
exit "$failed"
