#!/usr/bin/env bash
# Installs the Debian packages that Losomat needs to build, run and test,
# when any of them is missing; with --screenshot also what tools/screenshot.sh
# needs, with --tests also what the test suite drives: a real X server, a
# session bus and the accessibility bus read through pyatspi, the clipboard
# tools, the locale sources from which the number tests make a German locale,
# and Debian's and the desktop's package checkers. Needs root or sudo for that.
set -euo pipefail

packages=(
  cmake g++ make pkg-config dpkg-dev file
  qt6-base-dev qt6-base-private-dev qt6-translations-l10n
  libgtest-dev libbenchmark-dev
  fonts-liberation
  desktop-file-utils
)
case "${1:-}" in
  --screenshot) packages+=(xvfb xauth xdotool imagemagick) ;;
  --tests)
    packages+=(xvfb xauth xdotool xclip openbox dbus-x11 at-spi2-core python3-pyatspi
               lintian appstream man-db locales)
    # Qt's GTK platform theme, which GNOME and XFCE desktops get
    packages+=(qt6-gtk-platformtheme)
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
