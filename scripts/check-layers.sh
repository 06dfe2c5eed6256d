#!/bin/bash
# Fails when a source folder includes a folder that it may not use. The
# layers, from the bottom up (DEVELOPERS.md draws them): a folder may
# include itself and the folders listed for it, never one above it, so no
# include cycle between folders can form. The two protocols (phone, api)
# stand side by side: neither includes the other.
set -euo pipefail
cd "$(dirname "$0")/../src"

declare -A allowed=(
    [core]=""
    [library]="core"
    [confined]="core library"
    [media]="core library"
    [transcode]="core library confined media"
    [http]="core"
    [api]="core library confined media transcode http"
    [phone]="core library confined media transcode http"
    [hls]="core library http"
    [dlna]="core library confined media transcode http api"
    [web]="core http"
    [service]="core library confined media transcode http api phone hls dlna web"
    [ui]="core library confined media transcode service"
    [app]="core library confined media transcode http api phone hls dlna web service ui"
)

status=0
for folder in */; do
    folder=${folder%/}
    if [ -z "${allowed[$folder]+set}" ]; then
        echo "src/$folder: a folder without a layer; add it to scripts/check-layers.sh and DEVELOPERS.md"
        status=1
        continue
    fi
    while IFS= read -r match; do
        file=${match%%:*}
        included=$(sed -E 's/.*#include "([^"]+)".*/\1/' <<< "${match#*:}")
        case "$included" in
            */*) ;;
            ui_*.h) continue ;; # the form that uic generates beside the dialog
            *)
                echo "src/$file: #include \"$included\" does not name its folder"
                status=1
                continue
                ;;
        esac
        target=${included%%/*}
        if [ "$target" != "$folder" ] && [[ " ${allowed[$folder]} " != *" $target "* ]]; then
            echo "src/$file: $folder may not include $included"
            status=1
        fi
    done < <(grep -HE '^#include "' "$folder"/*.h "$folder"/*.cpp 2> /dev/null || true)
done
exit $status
