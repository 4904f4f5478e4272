#!/usr/bin/env bash
# Runs reader_test.py on a desktop of its own: an X server on a display that
# the server itself finds free (whatever DISPLAY the caller has), a session
# bus, and the accessibility bus that the session bus starts when it is first
# asked for. Takes the program to read and, as second argument, `gnome` to
# run it as on a GNOME desktop, where Qt uses its GTK platform theme.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
program="$1"
desktop="${2:-}"

# Under ThreadSanitizer the uninstrumented Qt and the bus make noise that says
# nothing about the program's threads; the window's threads are tested there.
if ldd "$program" 2>/dev/null | grep libtsan >/dev/null; then
  echo "skipped: a ThreadSanitizer build"
  exit 77
fi

# shellcheck source=desktop.sh
. "$here/desktop.sh"

if [ "$desktop" = gnome ]; then
  # Qt picks its GTK theme for GNOME (and XFCE) itself; the test checks that
  # the theme's plugin is really loaded.
  export XDG_CURRENT_DESKTOP=GNOME READER_THEME_PLUGIN=libqgtk3.so
fi

dbus-run-session -- /usr/bin/python3 "$here/reader_test.py" "$program"
