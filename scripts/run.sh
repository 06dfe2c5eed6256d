#!/bin/bash
# Builds Reelbeam in Release and starts the server. Arguments go to the
# server (for example --verbose).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --runtime
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release > /dev/null
# Only the program: the tests and the packaging files are test.sh's.
cmake --build build --target reelbeam -j"$(nproc)"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found: running headless with Qt's offscreen platform (no window, no tray icon)."
    export QT_QPA_PLATFORM=offscreen
fi

if [ "$(id -u)" -ne 0 ]; then
    exec build/reelbeam "$@"
fi

# VLC refuses to run as root, so the server runs as an unprivileged account.
account=reelbeam
if ! id -u "$account" > /dev/null 2>&1; then
    echo "Creating the unprivileged account $account (VLC refuses to run as root)"
    useradd --create-home --shell /usr/sbin/nologin "$account"
fi
home=$(getent passwd "$account" | cut -d: -f6)
echo "Started as root: running the server as $account (settings and log under $home)"

binary=$(realpath build/reelbeam)
if ! runuser -u "$account" -- test -x "$binary"; then
    # The checkout lies where the account cannot look: run a copy.
    install -o "$account" -m 755 "$binary" "$home/reelbeam"
    binary="$home/reelbeam"
fi
if [ -n "${DISPLAY:-}" ] && [ -r "${XAUTHORITY:-$HOME/.Xauthority}" ]; then
    install -o "$account" -m 600 "${XAUTHORITY:-$HOME/.Xauthority}" "$home/.Xauthority"
    export XAUTHORITY="$home/.Xauthority"
fi
cd "$home"
exec runuser -u "$account" -- env HOME="$home" USER="$account" LOGNAME="$account" \
    QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-}" DISPLAY="${DISPLAY:-}" XAUTHORITY="${XAUTHORITY:-}" \
    "$binary" "$@"
