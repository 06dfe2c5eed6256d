#!/bin/bash
# Installs what building, running and testing Reelbeam need on Debian 12.
# Idempotent and quiet: apt-get runs only when a package is missing.
set -euo pipefail

packages=(
    cmake g++ make pkg-config libavformat-dev
    qt6-base-dev qt6-base-dev-tools libgl-dev
    vlc-bin vlc-plugin-base
    avahi-daemon avahi-utils dbus
    xvfb trayer xdotool x11-utils libx11-dev
    ffmpeg iproute2 procps psmisc curl
)
if [ "${1:-}" = "--runtime" ]; then
    packages=(cmake g++ make pkg-config libavformat-dev qt6-base-dev qt6-base-dev-tools libgl-dev vlc-bin vlc-plugin-base avahi-utils)
fi

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" > /dev/null
