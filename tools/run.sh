#!/usr/bin/env bash
# Builds Losomat and starts it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"

"$root/tools/build.sh"
exec "$build/ui/losomat"
