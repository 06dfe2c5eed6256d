#!/bin/bash
# Soak: about 50 concurrent connections for DURATION seconds of mixed
# well-formed and hostile traffic (bench/soakload.py: commands, playlists,
# 5 MB segments, clients that vanish mid-segment, half request lines, random
# bytes, lines over 64 KiB, other methods than GET). Reports the failed
# answers to well-formed requests, and the server's open descriptors and
# resident memory at the start, at the peak and SETTLE seconds after the
# load ended.
#
#   bench/soak.sh                 (120 s)
#   DURATION=20 bench/soak.sh     (the short version)
#
# Targets: no failed answer to a well-formed request; the server still
# runs and answers; descriptors and memory back within 10% of the start.
# By default it only reports; with SOAK_STRICT=1 it exits 1 when a target is
# missed (2 when it could not run at all).
#
# Needs only bash, coreutils and python3 (no package is installed), so it
# also runs inside a network namespace with only loopback, as root (the
# server then runs as BENCH_USER, or REELBEAM_TEST_USER when set).
#
# Settings (environment): DURATION (120), CONNECTIONS (50), SETTLE (10),
# SEGMENT_MB (5), MOVIES (20), SEED (1), SOAK_STRICT (0), SOAK_KINDS (only
# these kinds of traffic, comma-separated, e.g. "vanish" or "movies,page",
# to find which one costs; default all); see bench/lib.sh
# for the server binary (REELBEAM_BINARY or REELBEAM_BUILD_DIR).
set -euo pipefail
source "$(dirname "$0")/lib.sh"

duration=${DURATION:-120}
connections=${CONNECTIONS:-50}
settle=${SETTLE:-10}
segment_mb=${SEGMENT_MB:-5}
movies=${MOVIES:-20}
seed=${SEED:-1}
strict=${SOAK_STRICT:-0}

bench_init soak

root="$work/root"
python3 "$benchtool" movies "$root" "$movies" 30
cp -r "$root/Movie 00001" "$root/Soak"
python3 "$benchtool" segments "$root/Soak" 1 "$((segment_mb * 1024 * 1024))"
python3 "$benchtool" folder "$work/browse" 20
chmod -R a+rX "$root" "$work/browse"
bench_start_server "$root"

python3 - "$root" "$work/browse" "$((movies + 1))" > "$work/fixtures.json" <<'EOF'
import hashlib, json, os, sys, urllib.parse
root, browse, movies = sys.argv[1], sys.argv[2], int(sys.argv[3])
segment = os.path.join(root, 'Soak', 'stream-001.ts')
with open(segment, 'rb') as handle:
    data = handle.read()
with open(os.path.join(root, 'Soak', 'stream.m3u8'), encoding='latin-1') as handle:
    playlist = handle.read()
json.dump({
    'segment_target': '/Soak/stream-001.ts', 'segment_size': len(data),
    'segment_sha256': hashlib.sha256(data).hexdigest(),
    'playlist_target': '/Soak/stream.m3u8', 'playlist': playlist, 'movies': movies,
    'browse_target': urllib.parse.quote(browse, safe=''), 'browse_entries': len(os.listdir(browse)),
}, sys.stdout)
EOF

bench_header soak
status=0
python3 "$bench_dir/soakload.py" --port "$server_port" --pid "$server_pid" --fixtures "$work/fixtures.json" \
    --duration "$duration" --connections "$connections" --settle "$settle" --seed "$seed" --kinds "${SOAK_KINDS:-}" \
    | tee "$work/soak.out" || status=$?
if [ "$status" -ne 0 ] || ! grep -q '^METRIC ' "$work/soak.out"; then
    tail -20 "$work/server.out" >&2
    bench_log "the soak could not run"
    exit 2
fi

metric() { awk -v name="$1" '$1 == "METRIC" && $2 == name { print $3 }' "$work/soak.out"; }
failed=$(metric wellformed_failed)
alive=$(metric server_alive)
after_failed=$(metric failed_after_load)
fds_start=$(metric fds_start)
fds_after=$(metric fds_after)
rss_start=$(metric rss_start_kib)
rss_after=$(metric rss_after_kib)
fds_limit=$(calc "$fds_start * 1.1")
rss_limit=$(calc "$rss_start * 1.1")
fds_ratio=$(calc "$fds_after / $fds_start")
rss_ratio=$(calc "$rss_after / $rss_start")

bench_result soak.wellformed_sent "$(metric wellformed_sent)" count - -
bench_result soak.wellformed_failed "$failed" count "=0" "$(verdict "$failed" '<=' 0)"
bench_result soak.hostile_sent "$(metric hostile_sent)" count - -
bench_result soak.hostile_left_open "$(metric hostile_left_open)" count - -
bench_result soak.server_answers_after "$((alive == 1 && after_failed == 0 ? 1 : 0))" bool "=1" \
    "$(verdict "$((alive == 1 && after_failed == 0 ? 1 : 0))" '>=' 1)"
bench_result soak.fds_start "$fds_start" count - -
bench_result soak.fds_peak "$(metric fds_peak)" count - -
bench_result soak.fds_after "$fds_after" count "<=$(fmt 1 "$fds_limit")" "$(verdict "$fds_after" '<=' "$fds_limit")"
bench_result soak.fds_after_ratio "$(fmt 2 "$fds_ratio")" x "<=1.10" "$(verdict "$fds_ratio" '<=' 1.1)"
bench_result soak.rss_start_kib "$rss_start" KiB - -
bench_result soak.rss_peak_kib "$(metric rss_peak_kib)" KiB - -
bench_result soak.rss_after_kib "$rss_after" KiB "<=$(fmt 0 "$rss_limit")" "$(verdict "$rss_after" '<=' "$rss_limit")"
bench_result soak.rss_after_ratio "$(fmt 2 "$rss_ratio")" x "<=1.10" "$(verdict "$rss_ratio" '<=' 1.1)"
bench_print_results

if [ "$strict" = 1 ] && printf '%s\n' "${bench_results[@]}" | grep -q ' MISS$'; then
    echo "soak: a target was missed (SOAK_STRICT=1)"
    exit 1
fi
exit 0
