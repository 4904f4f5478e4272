# Sourced by the tests that need a desktop of their own: an X server on a
# display that the server itself finds free (whatever DISPLAY the caller has),
# in a runtime folder of its own with no bus addresses, desktop name or
# platform theme of the caller's. Sets `runtime` and DISPLAY; the server and
# the folder go when the script exits.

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
# Qt's plain platform theme, whatever desktop the caller runs on; a test asks
# for a desktop's theme itself.
unset QT_QPA_PLATFORMTHEME XDG_CURRENT_DESKTOP XDG_SESSION_DESKTOP XDG_SESSION_TYPE
export XDG_RUNTIME_DIR="$runtime" HOME="$runtime"

# -displayfd: the server takes the first free display and writes its number.
# A loaded machine may take a while to start it.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$runtime/display" \
  >"$runtime/xvfb.log" 2>&1 &
server=$!
for _ in $(seq 600); do
  [ -s "$runtime/display" ] && break
  kill -0 "$server" 2>/dev/null || { cat "$runtime/xvfb.log"; exit 1; }
  sleep 0.1
done
[ -s "$runtime/display" ] || { echo "the X server did not start"; exit 1; }
export DISPLAY=":$(head -n1 "$runtime/display")"
