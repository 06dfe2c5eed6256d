#!/bin/bash
# Installs what building, running and testing Reelbeam need on Debian 12.
# Idempotent and quiet: apt-get runs only when a package is missing.
set -euo pipefail

packages=(
    cmake g++ make pkg-config ccache libavformat-dev libswscale-dev
    qt6-base-dev qt6-base-dev-tools libgl-dev
    vlc-bin vlc-plugin-base
    avahi-daemon avahi-utils dbus
    xvfb trayer xdotool x11-utils libx11-dev
    ffmpeg iproute2 procps psmisc curl
    librsvg2-bin file dpkg-dev desktop-file-utils appstream lintian
    clang-14 libclang-rt-14-dev llvm-14
    mpv chromium libqrencode-dev
    libgupnp-1.6-dev libgssdp-1.6-dev libgupnp-av-1.0-dev
    gssdp-tools gupnp-tools python3-gi gir1.2-gupnp-1.6 gir1.2-gupnp-av-1.0 gir1.2-gssdp-1.6
)
# systemd-analyze checks the user unit; systemd cannot be installed in every
# container, and the tests skip that one check without it.
optional=(systemd)
if [ "${1:-}" = "--runtime" ]; then
    packages=(cmake g++ make pkg-config ccache libavformat-dev libswscale-dev libqrencode-dev libgupnp-1.6-dev libgssdp-1.6-dev libgupnp-av-1.0-dev qt6-base-dev qt6-base-dev-tools libgl-dev vlc-bin vlc-plugin-base ffmpeg avahi-utils)
    optional=()
fi

# The web player's browser-side modules (package-lock.json pins them):
# hls.js, which the build compiles into the program, and puppeteer-core for
# the web player's test and screenshots. npm ci runs only when node_modules
# is missing or older than the lock file.
install_npm_modules() {
    local top
    top="$(cd "$(dirname "$0")/.." && pwd)"
    if ! command -v npm > /dev/null; then
        local sudo=""
        [ "$(id -u)" -eq 0 ] || sudo=sudo
        echo "Installing: nodejs npm"
        DEBIAN_FRONTEND=noninteractive $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends nodejs npm > /dev/null
    fi
    if [ ! -d "$top/node_modules" ] || [ "$top/package-lock.json" -nt "$top/node_modules" ]; then
        (cd "$top" && npm ci --no-audit --no-fund --silent && touch node_modules)
    fi
}

missing_from() {
    local package status
    for package in "$@"; do
        status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
        [ "$status" = "install ok installed" ] || echo "$package"
    done
}
mapfile -t missing < <(missing_from "${packages[@]}")
mapfile -t missing_optional < <(missing_from "${optional[@]}")
if [ ${#missing[@]} -eq 0 ] && [ ${#missing_optional[@]} -eq 0 ]; then
    install_npm_modules
    exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" > /dev/null
fi
if [ ${#missing_optional[@]} -gt 0 ]; then
    echo "Installing (optional): ${missing_optional[*]}"
    $SUDO apt-get install -y -qq --no-install-recommends "${missing_optional[@]}" > /dev/null ||
        echo "Could not install ${missing_optional[*]}; going on without"
fi
install_npm_modules
