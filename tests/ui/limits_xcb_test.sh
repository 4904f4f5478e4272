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

# shellcheck source=desktop.sh
. "$here/desktop.sh"
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

# The accessibility bus is started before the first run, so that every run
# talks to it as it would on a desktop with a screen reader.
dbus-run-session -- bash -c '
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.a11y.Bus.GetAddress >/dev/null
  BUILD_DIR="$1" bash "$2/../../tools/limits-stress.sh" 12 390000 700000' \
  _ "$build" "$here"
