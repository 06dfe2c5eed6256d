#!/bin/bash
# Builds Reelbeam in Release and starts the server. Arguments go to the
# server (for example --verbose).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --runtime
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release > /dev/null
# Only the program: the tests and the packaging files are test.sh's. The
# compiler's output is shown only when the build fails.
echo "Building the program in build/"
if ! cmake --build build --target reelbeam -j"$(nproc)" > build/run-build.log 2>&1; then
    cat build/run-build.log
    echo "The build failed; its output is above and in build/run-build.log." >&2
    exit 1
fi

# Without a display there is no window to show: the server runs headless,
# with no GUI platform at all, and the console shows only its log.
headless=()
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found: running headless (no window, no tray icon)."
    headless=(--headless)
fi

# The runtime folder of an account (XDG_RUNTIME_DIR), which a desktop
# session would have made: private to it, and emptied at boot.
runtime_folder() {
    local uid=$1 folder="/run/user/$1"
    if [ ! -d "$folder" ]; then
        if [ "$(id -u)" -eq 0 ] || [ -w /run/user ]; then
            mkdir -p -m 700 "$folder" && chown "$uid" "$folder"
        else
            folder=$(mktemp -d "${TMPDIR:-/tmp}/reelbeam-runtime-XXXXXX")
        fi
    fi
    echo "$folder"
}

if [ "$(id -u)" -ne 0 ]; then
    export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(runtime_folder "$(id -u)")}"
    exec build/reelbeam "${headless[@]}" "$@"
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
runtime=$(runtime_folder "$(id -u "$account")")
cd "$home"
exec runuser -u "$account" -- env HOME="$home" USER="$account" LOGNAME="$account" XDG_RUNTIME_DIR="$runtime" \
    QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-}" DISPLAY="${DISPLAY:-}" XAUTHORITY="${XAUTHORITY:-}" \
    "$binary" "${headless[@]}" "$@"
