#!/usr/bin/env bash
# Starts the window again and again under `ulimit -v`, each time with a
# limit drawn from a range, runs a command that cannot fit (list 7 of 49 or
# 8 of 40, some GB each) and then computes 1, 5, 8; counts the runs that
# hung, died by a signal or did not answer 1, 5, 8 with 0.625.
#
#   tools/limits-stress.sh [runs] [lowest kB] [highest kB]   (200 390000 600000)
#
# Uses the child mode of the window's limits test, from build/ (or
# $BUILD_DIR); build it first with tools/build.sh. Offscreen unless
# QT_QPA_PLATFORM says otherwise: QT_QPA_PLATFORM=xcb on a desktop starts the
# threads that a real X server and the accessibility bus bring.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
runs="${1:-200}"
low="${2:-390000}"
high="${3:-600000}"
child="$build/tests/ui/LimitsTest"
[ -x "$child" ] || { echo "no $child: build first" >&2; exit 2; }

export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" LC_ALL=C.UTF-8
commands=("list 1 7 49" "list 1 8 40")
bad=0
for ((i = 0; i < runs; i++)); do
  limit=$((low + (high - low) * i / (runs > 1 ? runs - 1 : 1)))
  command="${commands[i % 2]}"
  # The soft limit only, as the child lifts it for a moment to read back
  # what the user saw.
  output="$(ulimit -S -v "$limit"
            LOSOMAT_LIMITS_CHILD="keep 0 $command" timeout 60 "$child" 2>&1)"
  status=$?
  if [ $status -ne 0 ] || ! grep -qx 'then: Wahrscheinlichkeit:   0.625' <<<"$output" ||
     ! grep -qx 'then box: ' <<<"$output"; then
    bad=$((bad + 1))
    case $status in
      124) why="hung" ;;
      0) why="no answer to 1, 5, 8" ;;
      *) why="status $status" ;;
    esac
    echo "run $((i + 1)): ulimit -v $limit, $command: $why"
    tail -5 <<<"$output" | sed 's/^/    /'
  fi
done
echo "$((runs - bad)) of $runs runs sound (ulimit -v $low to $high)"
[ $bad -eq 0 ]
