#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need (only what is missing).
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ccache
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools libqt6dbus6 libqt6sql6-sqlite qt6-image-formats-plugins
  libplist-dev libplist++-dev libplist-utils
  libsqlite3-dev sqlite3 libssl-dev
  libudev-dev libsystemd-dev umockdev libumockdev-dev libkmod-dev zip unzip xdg-utils
  dbus dbus-bin dbus-x11 iproute2 ppp passwd
  libgammu-dev gammu gpsd-clients
  xvfb xauth locales
  at-spi2-core python3-pyatspi gir1.2-atspi-2.0 python3-gi openbox xdotool xclip imagemagick trayer
  mobile-broadband-provider-info iso-codes python3 python3-dbusmock
  desktop-file-utils appstream mmdebstrap lintian file
  debhelper dpkg-dev fakeroot fonts-dejavu-core
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# A decimal-comma locale for the tests that check number parsing ignores the process locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO localedef -i de_DE -c -f UTF-8 de_DE.UTF-8 || echo "setup: could not generate de_DE.UTF-8"
fi
