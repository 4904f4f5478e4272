#!/usr/bin/env bash
# The window under `ulimit -v` as on a desktop: on an X server of its own with
# a session bus and accessibility on. There Qt starts threads that offscreen
# does not (the xcb plugin's event reader, the accessibility bridge's bus
# connection), each with a stack of the limited address space; start-up, a
# refused list and a following 1, 5, 8 must still end soundly, over the range
# of limits where the window itself takes much of the room. Takes the build
# folder; runs tools/limits-stress.sh there.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$1"

# The sanitizers reserve terabytes of address space: no limit can hold.
if ldd "$build/tests/ui/LimitsTest" 2>/dev/null | grep -E 'libasan|libtsan' >/dev/null; then
  echo "skipped: a sanitizer build cannot run under an address-space limit"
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
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

# The accessibility bus is started before the first run, so that every run
# talks to it as it would on a desktop with a screen reader.
dbus-run-session -- bash -c '
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.a11y.Bus.GetAddress >/dev/null
  BUILD_DIR="$1" bash "$2/../../tools/limits-stress.sh" 12 390000 700000' \
  _ "$build" "$here"
