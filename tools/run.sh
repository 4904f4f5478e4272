#!/usr/bin/env bash
# Builds the program and starts it. Only the program is built here, so that
# the window shows soon on a fresh machine; tools/test.sh builds the tests
# and benchmarks in the same build folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"

"$root/tools/install-deps.sh"
# Configured as tools/build.sh does, so that both share the build folder.
cmake -S "$root" -B "$build" -DLOSOMAT_BENCH=ON
cmake --build "$build" --target losomat -j "$(nproc)"
exec "$build/ui/losomat"
