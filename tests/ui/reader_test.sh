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

# shellcheck source=desktop.sh
. "$here/desktop.sh"

dbus-run-session -- /usr/bin/python3 "$here/reader_test.py" "$program"
