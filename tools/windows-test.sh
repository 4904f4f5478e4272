#!/usr/bin/env bash
# Cross-builds the core, the run-time layer and their tests for 64-bit and
# 32-bit Windows with MinGW-w64 and runs the tests under Wine, after
# installing what is missing (needs root or sudo for that).
#   tools/windows-test.sh          both architectures
#   tools/windows-test.sh 32       only the 32-bit one (or 64)
# Builds into build-mingw64 and build-mingw32 (or $BUILD_ROOT/build-mingw..);
# JOBS sets the parallel build jobs (default: all cores). Each build folder
# holds its own Wine prefix; the tests run with its Z: drive (the host's
# file system) removed, so that the program sees what it would see on
# Windows and cannot read the host's /proc.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_root="${BUILD_ROOT:-$root}"
jobs="${JOBS:-$(nproc)}"
arches=("$@")
[ ${#arches[@]} -eq 0 ] && arches=(64 32)

install_missing() {
  local packages=(cmake make googletest g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
    wine wine64 wine32:i386)
  local missing=() p
  for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0

  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  # wine32 runs the 32-bit programs; it comes from the i386 architecture.
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
  fi
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# A headless Wine without the Mono and Gecko installers' prompts.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

run_tests() {
  local bits="$1" triple winearch
  case "$bits" in
    64) triple=x86_64-w64-mingw32 winearch=win64 ;;
    32) triple=i686-w64-mingw32 winearch=win32 ;;
    *) echo "unknown architecture: $bits (64 or 32)" >&2; return 2 ;;
  esac
  local build="$build_root/build-mingw$bits"

  echo "== Windows $bits-bit: build"
  cmake -S "$root" -B "$build" --toolchain "$root/cmake/$triple.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DLOSOMAT_UI=OFF -DLOSOMAT_BENCH=OFF >/dev/null
  cmake --build "$build" -j "$jobs" --target core_tests

  echo "== Windows $bits-bit: tests under Wine"
  export WINEPREFIX="$build/wineprefix"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    WINEARCH=$winearch wineboot -i >/dev/null 2>&1
    wineserver -w
  fi
  rm -f "$WINEPREFIX/dosdevices/z:"
  # The tests run from C:\losomat, the only place the program can see.
  local dir="$WINEPREFIX/drive_c/losomat"
  mkdir -p "$dir"
  cp "$build/tests/core_tests.exe" "$dir/"
  local status=0
  (cd "$dir" && wine 'C:\losomat\core_tests.exe' --gtest_brief=1) || status=$?
  wineserver -k 2>/dev/null || true
  if [ $status -ne 0 ]; then
    echo "Windows $bits-bit: the tests failed (exit status $status)" >&2
    return 1
  fi
  echo "Windows $bits-bit: all tests passed"
}

install_missing
for bits in "${arches[@]}"; do
  run_tests "$bits"
done
