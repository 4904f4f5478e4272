#!/usr/bin/env bash
# Builds Losomat with its tests and benchmarks and runs every test.
# Extra arguments go to cmake's configure step (for example
# -DLOSOMAT_SANITIZE=address,undefined with BUILD_DIR=build-asan). JOBS sets
# the parallel build jobs, TEST_JOBS the tests run at once (default: all
# cores for both).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"

"$root/tools/install-deps.sh" --tests
"$root/tools/build.sh" "$@"
# The window tests need no display.
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j "${TEST_JOBS:-$(nproc)}"
