#!/bin/bash
# Browse of a shared folder of FILES small videos over DLNA: Reelbeam against
# minidlna, both running at once on loopback in a network namespace of the
# script's own. minidlna runs as the unprivileged bench account with its own
# configuration and database in the work folder; Reelbeam gets the folder
# through its settings ("dlna" true, "dlnaFolders" the one folder). For each
# server: its description by M-SEARCH, the ContentDirectory's control URL,
# the folder's object id by browsing from "0" (and the seconds until all its
# files are listed with their durations: the scan), then BrowseDirectChildren of PAGE children
# from StartingIndex k*PAGE, one call at a time and CONCURRENT at a time, in
# rounds alternated A B, B A. Prints median and p95 and the ratios
# Reelbeam/minidlna.
#
# Settings (environment):
#   DLNA_SERVER          what is measured against minidlna: reelbeam (the
#                        server under test, see lib.sh) or gupnp-prototype
#                        (bench/upnp/gupnp-server.c, whose root container
#                        "0" holds the FILES items: it proves the harness
#                        while the server has no MediaServer)
#   FILES, PAGE          files in the folder, children per Browse (5000, 100)
#   ROUNDS               A B pairs (2)
#   REQUESTS             calls one at a time per server and round (100)
#   CONCURRENT           calls at a time in the concurrent phase (8)
#   CONCURRENT_REQUESTS  calls in the concurrent phase per server and round (200)
#   DISCOVER_LIMIT       seconds to wait for an answer to M-SEARCH (20)
#   SCAN_LIMIT           seconds to wait for all files to be listed (600)
#   BENCH_KEEP=1         keep the work folder
#   PERF_OUT=DIR         profile Reelbeam during the rounds (lib.sh)
# Needs root (the namespace, the account); installs minidlna, ffmpeg and curl
# when missing.
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
# shellcheck source=bench/upnp/lib.sh
source "$bench_dir/upnp/lib.sh"

other=${DLNA_SERVER:-reelbeam}
case $other in
    reelbeam | gupnp-prototype) ;;
    *) bench_die "DLNA_SERVER is reelbeam or gupnp-prototype, not $other" ;;
esac
if [ -z "${UPNP_BENCH_NAMESPACE:-}" ]; then
    bench_require minidlnad minidlna
    bench_require ffmpeg ffmpeg
    bench_require curl curl
    [ "$other" = gupnp-prototype ] && upnp_require_prototype_tools
    # Nothing can be installed from inside the namespace.
    [ -n "${PERF_OUT:-}" ] && bench_require perf linux-perf
    upnp_enter_namespace "$0" "$@"
fi

files=${FILES:-5000}
page=${PAGE:-100}
rounds=${ROUNDS:-2}
requests=${REQUESTS:-100}
concurrent=${CONCURRENT:-8}
concurrent_requests=${CONCURRENT_REQUESTS:-200}
discover_limit=${DISCOVER_LIMIT:-20}
scan_limit=${SCAN_LIMIT:-600}

if [ "$other" = reelbeam ]; then
    bench_init dlna
else
    work=$(mktemp -d /tmp/reelbeam-bench-dlna-XXXXXX)
    chmod 755 "$work"
    trap bench_cleanup EXIT
    trap 'exit 130' INT TERM
    upnp_build_prototype gupnp "$work/gupnp"
    server_binary="$work/gupnp/gupnp-server"
    server_binary_source="bench/upnp/gupnp-server.c"
    bench_account
fi

# The shared folder: one tiny clip, hard-linked FILES times.
folder="$work/media/bench-videos"
mkdir -p "$folder"
ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=160x90:rate=25" -t 1 -c:v libx264 -preset ultrafast \
    -pix_fmt yuv420p "$work/media/clip.mp4"
for i in $(seq -w 0 $((files - 1))); do ln "$work/media/clip.mp4" "$folder/video-$i.mp4"; done
rm "$work/media/clip.mp4"
chmod -R a+rX "$work/media"

start_minidlna() {
    local dir="$work/minidlna"
    mkdir -p "$dir/db" "$dir/log"
    minidlna_port=$(bench_free_port)
    cat > "$dir/minidlna.conf" <<CONF
media_dir=V,$folder
db_dir=$dir/db
log_dir=$dir/log
port=$minidlna_port
network_interface=lo
friendly_name=minidlna bench
inotify=no
notify_interval=60
CONF
    bench_give "$dir"
    minidlna_started=$(now)
    "${run_as[@]}" /usr/sbin/minidlnad -S -f "$dir/minidlna.conf" -P "$dir/minidlna.pid" > "$dir/out" 2>&1 &
    minidlna_pid=$!
    bench_pids+=("$minidlna_pid")
}

start_other() {
    if [ "$other" = reelbeam ]; then
        # The shared folder comes from the system-wide fallback file, which
        # QSettings reads for keys that the user's file does not have.
        mkdir -p "$work/xdg/Brindlewick" "$work/movies"
        printf '[General]\ndlnaFolders=%s\n' "$folder" > "$work/xdg/Brindlewick/Reelbeam.conf"
        chmod -R a+rX "$work/xdg"
        bench_give "$work/movies"
        # The HTTP port is fixed: the media server listens on ports of its own.
        BENCH_DLNA=true BENCH_SERVER_PORT=$(bench_free_port) SERVER_ENV="XDG_CONFIG_DIRS=$work/xdg ${SERVER_ENV:-}" bench_start_server "$work/movies"
        other_started=$server_started
        other_pid=$server_pid
    else
        other_started=$(now)
        "${run_as[@]}" "$server_binary" "$work/gupnp" "$files" > "$work/gupnp.out" 2>&1 &
        other_pid=$!
        bench_pids+=("$other_pid")
    fi
}

# search NAME STARTED FILTER: M-SEARCHes for the server in the background
# (both servers at once, so that neither waits for the other's answer).
# discovered NAME: waits for that search; sets figure[NAME.found] and
# control_of[NAME]; fails when no MediaServer answered.
declare -A search_of
search() {
    upnp_discover "$2" "$discover_limit" "$3" > "$work/$1.found" &
    search_of[$1]=$!
}
discovered() {
    local name=$1 found location
    wait "${search_of[$name]}" || return 1
    read -r found location < "$work/$name.found"
    figure[$name.found]=$found
    control_of[$name]=$("$upnp_python" "$upnpbench" control "$location")
    bench_log "$name: found after $(fmt 3 "$found") s at $location"
}

# listed NAME STARTED: finds the folder's object id by browsing from "0" and
# waits until all FILES are listed in it, each with its duration (the server
# has read every file: minidlna's scan, Reelbeam's probes, so that neither is
# measured while it still reads them); prints "OBJECT SECONDS" (from STARTED). Run in the background for both servers at once.
listed() {
    local control=${control_of[$1]} deadline object total
    deadline=$(calc "$(now) + $scan_limit")
    while :; do
        object=$("$upnp_python" "$upnpbench" find "$control" "$(basename "$folder")" "$files" 2> /dev/null) \
            && total=$("$upnp_python" "$upnpbench" browse "$control" "$object" BrowseDirectChildren 0 1 | awk 'NR == 1 { print $2 }') \
            && [ "$total" = "$files" ] \
            && [ "$("$upnp_python" "$upnpbench" described "$control" "$object")" = "$files" ] && break
        [ "$(verdict "$(now)" '<' "$deadline")" = pass ] || bench_die "$1 did not list the $files files within $scan_limit s"
        sleep 1
    done
    echo "$object $(since "$2")"
}

bench_header dlna
echo "$files files in one folder, pages of $page; per server and round $requests calls one at a time and $concurrent_requests calls $concurrent at a time; $rounds rounds"
start_minidlna
start_other
servers=(minidlna)
declare -A figure control_of object_of pid_of
pid_of[minidlna]=$minidlna_pid
pid_of[$other]=$other_pid
search minidlna "$minidlna_started" ":$minidlna_port/"
search "$other" "$other_started" "!:$minidlna_port/"
discovered minidlna || bench_die "minidlna did not answer an M-SEARCH"
if discovered "$other"; then
    servers+=("$other")
else
    echo "$other has no DLNA MediaServer: nothing but minidlna answered an M-SEARCH within $discover_limit s; minidlna is measured alone"
fi
listed minidlna "$minidlna_started" > "$work/minidlna.listed" &
listings=("$!")
[ "${#servers[@]}" -eq 2 ] && { listed "$other" "$other_started" > "$work/$other.listed" & listings+=("$!"); }
for listing in "${listings[@]}"; do wait "$listing" || exit 1; done
for server in "${servers[@]}"; do
    read -r "object_of[$server]" "figure[$server.scan]" < "$work/$server.listed"
    bench_log "$server: the folder (${object_of[$server]}) lists all files with durations after $(fmt 1 "${figure[$server.scan]}") s"
done

for server in "${servers[@]}"; do
    upnp_browse_config "$work/$server.sequential.cfg" "${control_of[$server]}" "${object_of[$server]}" \
        "$requests" $((files / page)) "$page"
    upnp_browse_config "$work/$server.concurrent.cfg" "${control_of[$server]}" "${object_of[$server]}" \
        "$concurrent_requests" $((files / page)) "$page"
done
[ "$other" = reelbeam ] && [ "${#servers[@]}" -eq 2 ] && bench_perf_start dlna-browse
for round in $(seq "$rounds"); do
    order=("${servers[@]}")
    if [ $((round % 2)) -eq 0 ] && [ "${#servers[@]}" -eq 2 ]; then order=("${servers[1]}" "${servers[0]}"); fi
    for server in "${order[@]}"; do
        upnp_browse_run "$work/$server.sequential.cfg" 1 "$work/$server.times-sequential.$round"
        upnp_browse_run "$work/$server.concurrent.cfg" "$concurrent" "$work/$server.times-concurrent.$round"
    done
    bench_log "round $round done"
done
bench_perf_stop

echo
printf '%-34s' ""
for server in "${servers[@]}"; do printf ' %16s' "$server"; done
[ "${#servers[@]}" -eq 2 ] && printf ' %16s' "$other/minidlna"
echo
for server in "${servers[@]}"; do
    upnp_browse_summary "$work/$server".times-sequential.*
    figure[$server.seq_p50]=$browse_p50_ms figure[$server.seq_p95]=$browse_p95_ms figure[$server.seq_failed]=$browse_failed
    upnp_browse_summary "$work/$server".times-concurrent.*
    figure[$server.con_p50]=$browse_p50_ms figure[$server.con_p95]=$browse_p95_ms figure[$server.con_failed]=$browse_failed
    figure[$server.found]=$(fmt 3 "${figure[$server.found]}")
    figure[$server.scan]=$(fmt 1 "${figure[$server.scan]}")
    figure[$server.rss]=$(bench_rss "${pid_of[$server]}")
    figure[$server.failed]=$((figure[$server.seq_failed] + figure[$server.con_failed]))
done
# row LABEL FIGURE [no-ratio]
row() {
    local server
    printf '%-34s' "$1"
    for server in "${servers[@]}"; do printf ' %16s' "${figure[$server.$2]}"; done
    [ "${#servers[@]}" -eq 2 ] && [ -z "${3:-}" ] && printf ' %16s' "$(fmt 2 "$(calc "${figure[$other.$2]} / (${figure[minidlna.$2]} > 0 ? ${figure[minidlna.$2]} : 1)")")"
    echo
}
row "found by M-SEARCH after (s)" found
row "all files listed with durations after (s)" scan
row "Browse one at a time p50 (ms)" seq_p50
row "Browse one at a time p95 (ms)" seq_p95
row "Browse $concurrent at a time p50 (ms)" con_p50
row "Browse $concurrent at a time p95 (ms)" con_p95
row "RSS after the load (KiB)" rss
row "failed calls" failed no-ratio

for server in "${servers[@]}"; do
    bench_result "dlna.$server.browse_p50_ms" "${figure[$server.seq_p50]}" ms - -
    bench_result "dlna.$server.browse_p95_ms" "${figure[$server.seq_p95]}" ms - -
    bench_result "dlna.$server.browse${concurrent}_p95_ms" "${figure[$server.con_p95]}" ms - -
    bench_result "dlna.$server.failed" "${figure[$server.failed]}" - 0 "$(verdict "${figure[$server.failed]}" '<=' 0)"
done
if [ "${#servers[@]}" -eq 2 ]; then
    bench_result "dlna.$other.p50_over_minidlna" "$(fmt 2 "$(calc "${figure[$other.seq_p50]} / ${figure[minidlna.seq_p50]}")")" x - -
    bench_result "dlna.$other.p95_over_minidlna" "$(fmt 2 "$(calc "${figure[$other.seq_p95]} / ${figure[minidlna.seq_p95]}")")" x - -
else
    bench_result "dlna.$other.p50_over_minidlna" none x - "no MediaServer"
fi
bench_print_results
