#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs every Debian package the project builds, tests or benchmarks with.
# Idempotent: quiet when everything is present already.
set -euo pipefail

packages=(
  # toolchain
  g++ cmake ninja-build pkg-config ccache
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev  # libFuzzer for the readers' fuzz targets
  locales  # the source of a decimal-comma locale for the "C"-locale text tests
  # core libraries
  libeigen3-dev libcgal-dev libgmp-dev libmpfr-dev libboost-dev
  liblodepng-dev liblzma-dev libminizip-dev zlib1g-dev libarchive-dev
  libfreetype-dev fonts-dejavu-core fonts-noto-cjk libgif-dev libimagequant-dev libssl-dev
  # drawing: on screen and headless
  libgl-dev libglu1-mesa-dev libosmesa6-dev mesa-utils xvfb xauth
  # application layer
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-webchannel-dev libqt6opengl6-dev
  qt6-translations-l10n  # Qt's own dialogs and buttons in the interface's Chinese
  libjpeg-dev  # a picture's JPEG data decoded whole before it is shown, kept or sent
  libpng-dev  # a PNG larger than Qt decodes at once, read row by row
  libcpp-httplib-dev
  qtkeychain-qt6-dev libsecret-1-0  # remembered passwords in the desktop's secret store
  gnome-keyring dbus-daemon  # the tests' secret service, on a session bus of their own
  libglib2.0-bin  # gdbus: the tests wait for a silent secret service to hold its name
  elfutils  # eu-stack: a test program near its bound prints its threads' stacks in seconds
  # peers for the benchmarks only
  libfcl-dev libnanoflann-dev libopenmesh-dev libarchive-tools xz-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The tests that run under a user's decimal comma need one such locale; Debian's
# "locales" holds its source but makes none by itself.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  echo "install-deps: making the locale de_DE.UTF-8"
  $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8 ||
    echo "install-deps: de_DE.UTF-8 could not be made; the decimal-comma tests will skip" >&2
fi
