#!/usr/bin/env bash
# Installs the Debian packages that Losomat needs to build, run and test,
# when any of them is missing; with --screenshot also what tools/screenshot.sh
# needs, with --tests also every program the test suite calls: a real X
# server, the openbox window manager, xdotool and the X utilities (xprop,
# xwininfo) that drive and read it, a session bus and the accessibility bus
# read through pyatspi, the clipboard tools, the locale sources from which the
# number tests make a German locale, and Debian's and the desktop's package
# checkers, and what CI's run of the same command on a fresh root takes
# (debootstrap and git). Needs root or sudo for that.
set -euo pipefail

packages=(
  cmake g++ make pkg-config dpkg-dev file
  qt6-base-dev qt6-base-private-dev qt6-translations-l10n
  libgtest-dev libbenchmark-dev
  fonts-liberation
  desktop-file-utils
)
tests=(xvfb xauth xdotool x11-utils xclip openbox
       dbus-daemon dbus-bin dbus-x11 at-spi2-core python3 python3-gi python3-pyatspi
       lintian appstream man-db locales
       # Qt's GTK platform theme, which GNOME and XFCE desktops get
       qt6-gtk-platformtheme
       # CI's fresh Debian root: made by debootstrap, a clone put into it
       debootstrap git)
case "${1:-}" in
  --screenshot) packages+=(xvfb xauth xdotool imagemagick) ;;
  --tests) packages+=("${tests[@]}") ;;
  "") ;;
  *) echo "usage: $0 [--screenshot | --tests]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  # A fresh machine has no sudo unless it was set up with it.
  if ! command -v sudo >/dev/null; then
    echo "Missing packages: ${missing[*]}" >&2
    echo "Run this as root, or install sudo, to install them." >&2
    exit 1
  fi
  sudo="sudo"
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
