#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build, run and test Sprechwerk.
# Idempotent and non-interactive; run as root or through sudo.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 qt6-qpa-plugins libgl-dev
  libcurl4-openssl-dev libmpg123-dev libsdl2-dev
  qtkeychain-qt6-dev libqt6keychain1 libsecret-1-0
  qt6-websockets-dev libqt6websockets6
  libmp3lame-dev libmp3lame0 libespeak-ng-dev libespeak-ng1 espeak-ng-data
  libebur128-dev libebur128-1 pandoc
  libbenchmark-dev
  python3 openssl xvfb xauth xdg-utils x11-utils locales
  ffmpeg
  dpkg-dev file desktop-file-utils appstream lintian
  gnome-keyring dbus-daemon libsecret-tools
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  SUDO=""
  if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
