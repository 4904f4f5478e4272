#!/usr/bin/env bash
# Takes a screenshot of Losomat's window under Xvfb: docs/screenshot.png, or
# the path given. Runs "Berechnen" first when called with --computed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
computed=0
if [ "${1:-}" = "--computed" ]; then
  computed=1
  shift
fi
out="${1:-$root/docs/screenshot.png}"
mkdir -p "$(dirname "$out")"

"$root/tools/install-deps.sh" --screenshot
"$root/tools/build.sh" >/dev/null

export LOSOMAT_SHOT_OUT="$out" LOSOMAT_SHOT_COMPUTED="$computed" LOSOMAT_BIN="$build/ui/losomat"
xvfb-run -a -s "-screen 0 640x400x24" bash -c '
  LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8 "$LOSOMAT_BIN" &
  pid=$!
  for _ in $(seq 50); do
    xdotool search --name "^Losomat$" >/dev/null 2>&1 && break
    sleep 0.2
  done
  sleep 1
  if [ "$LOSOMAT_SHOT_COMPUTED" = 1 ]; then
    xdotool key Return
    sleep 1
  fi
  import -window "$(xdotool search --name "^Losomat$" | head -1)" "$LOSOMAT_SHOT_OUT"
  kill $pid
'
echo "$out"
