#!/usr/bin/env bash
# Configures and builds Losomat in build/ (or $BUILD_DIR) after installing
# what is missing. Extra arguments go to cmake's configure step; JOBS sets
# the parallel build jobs (default: all cores).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"

"$root/tools/install-deps.sh"
cmake -S "$root" -B "$build" -DLOSOMAT_BENCH=ON "$@"
cmake --build "$build" -j "${JOBS:-$(nproc)}"
