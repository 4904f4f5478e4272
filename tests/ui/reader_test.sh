#!/usr/bin/env bash
# Runs reader_test.py on a desktop of its own: an X server on a display that
# the server itself finds free (whatever DISPLAY the caller has), a session
# bus, and the accessibility bus that the session bus starts when it is first
# asked for. Takes the program to read.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
program="$1"

# Under ThreadSanitizer the uninstrumented Qt and the bus make noise that says
# nothing about the program's threads; the window's threads are tested there.
if ldd "$program" 2>/dev/null | grep libtsan >/dev/null; then
  echo "skipped: a ThreadSanitizer build"
  exit 77
fi

runtime="$(mktemp -d)"
server=""
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$runtime"
}
trap cleanup EXIT
chmod 700 "$runtime"

# Nothing of the caller's desktop: its own runtime folder, no bus addresses.
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS XAUTHORITY
export XDG_RUNTIME_DIR="$runtime" HOME="$runtime"

# -displayfd: the server takes the first free display and writes its number.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$runtime/display" \
  >"$runtime/xvfb.log" 2>&1 &
server=$!
for _ in $(seq 100); do
  [ -s "$runtime/display" ] && break
  kill -0 "$server" 2>/dev/null || { cat "$runtime/xvfb.log"; exit 1; }
  sleep 0.1
done
[ -s "$runtime/display" ] || { echo "the X server did not start"; exit 1; }
export DISPLAY=":$(head -n1 "$runtime/display")"

dbus-run-session -- /usr/bin/python3 "$here/reader_test.py" "$program"
