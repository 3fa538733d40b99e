#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the application need.
# A warm machine pays one dpkg query; apt-get runs only when something is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ccache pkg-config clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qtbase5-dev qt5-style-plugins
  libtiff-dev libtiff-tools libtinyxml-dev libcivetweb-dev
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  libmagickwand-6.q16-6 imagemagick libx11-dev x11-utils libxcb-damage0-dev
  ffmpeg xvfb xauth xdotool fonts-dejavu-core fonts-wqy-microhei socat libxml2-utils xmlstarlet python3 curl iproute2
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
