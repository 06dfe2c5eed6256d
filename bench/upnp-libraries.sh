#!/bin/bash
# Which UPnP library the DLNA MediaServer should use, by measurement: GUPnP
# 1.6 with GUPnP-AV against pupnp (libupnp 1.8). Each has a minimal
# MediaServer of ours in bench/upnp/ (a root device whose ContentDirectory
# Browse answers a page of ITEMS generated video items as DIDL-Lite). They
# run one at a time, alternated A B A B for ROUNDS rounds, on loopback in a
# network namespace of the script's own. For each: the seconds from the
# start until an M-SEARCH finds it, Browse latency for a page of PAGE items
# (median, p95) one call at a time and CONCURRENT at a time, CPU time per
# call, RSS and threads idle and after the load, and the lines of glue code.
#
# Settings (environment):
#   ROUNDS               A B pairs (3)
#   ITEMS, PAGE          items in the container, items per Browse (5000, 100)
#   REQUESTS             Browse calls one after the other per run (200)
#   CONCURRENT           calls at a time in the concurrent phase (8)
#   CONCURRENT_REQUESTS  calls in the concurrent phase per run (400)
#   BENCH_KEEP=1         keep the work folder
# Needs root (the namespace); installs gcc, pkg-config, curl and the two
# libraries' development packages when missing.
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
# shellcheck source=bench/upnp/lib.sh
source "$bench_dir/upnp/lib.sh"

if [ -z "${UPNP_BENCH_NAMESPACE:-}" ]; then
    upnp_require_prototype_tools
    upnp_enter_namespace "$0" "$@"
fi

rounds=${ROUNDS:-3}
items=${ITEMS:-5000}
page=${PAGE:-100}
requests=${REQUESTS:-200}
concurrent=${CONCURRENT:-8}
concurrent_requests=${CONCURRENT_REQUESTS:-400}
libraries=(gupnp pupnp)

work=$(mktemp -d /tmp/reelbeam-bench-upnp-libraries-XXXXXX)
chmod 755 "$work"
trap bench_cleanup EXIT
trap 'exit 130' INT TERM
server_binary_source="bench/upnp prototypes"

for library in "${libraries[@]}"; do
    upnp_build_prototype "$library" "$work/$library"
done

# run_once LIBRARY ROUND: one start, discovery, idle figures, the two load
# phases and the figures after them; appends to $work/LIBRARY.*.
run_once() {
    local library=$1 round=$2 started pid found location control cpu_before cpu_after
    started=$(now)
    "$work/$library/$library-server" "$work/$library" "$items" > "$work/$library.out" 2> "$work/$library.err" &
    pid=$!
    bench_pids=("$pid")
    found=$(upnp_discover "$started" 20) || { cat "$work/$library.err" >&2; bench_die "$library was not found by an M-SEARCH"; }
    read -r found location <<< "$found"
    echo "$found" >> "$work/$library.discovery"
    control=$("$upnp_python" "$upnpbench" control "$location")
    sleep 1
    echo "$(bench_rss "$pid") $(upnp_threads "$pid")" >> "$work/$library.idle"
    upnp_browse_config "$work/$library.sequential.cfg" "$control" 0 "$requests" $((items / page)) "$page"
    upnp_browse_config "$work/$library.concurrent.cfg" "$control" 0 "$concurrent_requests" $((items / page)) "$page"
    cpu_before=$(bench_cpu_ms "$pid")
    upnp_browse_run "$work/$library.sequential.cfg" 1 "$work/$library.times-sequential.$round"
    upnp_browse_run "$work/$library.concurrent.cfg" "$concurrent" "$work/$library.times-concurrent.$round"
    echo "$browse_wall" >> "$work/$library.concurrent.wall"
    cpu_after=$(bench_cpu_ms "$pid")
    calc "($cpu_after - $cpu_before) / ($requests + $concurrent_requests)" >> "$work/$library.cpu"
    echo "$(bench_rss "$pid") $(upnp_threads "$pid") $(bench_hwm "$pid")" >> "$work/$library.loaded"
    kill -TERM "$pid" 2> /dev/null || true
    wait "$pid" 2> /dev/null || true
    bench_pids=()
    bench_log "round $round $library: found after $(fmt 3 "$found") s"
}

bench_header upnp-libraries
echo "$items items, pages of $page; $requests calls one at a time and $concurrent_requests calls $concurrent at a time per run; $rounds rounds"
for round in $(seq "$rounds"); do
    # A B, then B A: neither library always runs first.
    if [ $((round % 2)) -eq 1 ]; then order=(gupnp pupnp); else order=(pupnp gupnp); fi
    for library in "${order[@]}"; do run_once "$library" "$round"; done
done

column_median() { awk -v c="$1" '{ print $c }' "$2" | median; }
declare -A figure
for library in "${libraries[@]}"; do
    figure[$library.found]=$(fmt 3 "$(median < "$work/$library.discovery")")
    upnp_browse_summary "$work/$library".times-sequential.*
    figure[$library.seq_p50]=$browse_p50_ms
    figure[$library.seq_p95]=$browse_p95_ms
    figure[$library.seq_failed]=$browse_failed
    upnp_browse_summary "$work/$library".times-concurrent.*
    figure[$library.con_p50]=$browse_p50_ms
    figure[$library.con_p95]=$browse_p95_ms
    figure[$library.con_failed]=$browse_failed
    figure[$library.con_rps]=$(fmt 0 "$(calc "$concurrent_requests / $(median < "$work/$library.concurrent.wall")")")
    figure[$library.cpu]=$(fmt 3 "$(median < "$work/$library.cpu")")
    figure[$library.idle_rss]=$(column_median 1 "$work/$library.idle")
    figure[$library.idle_threads]=$(column_median 2 "$work/$library.idle")
    figure[$library.loaded_rss]=$(column_median 1 "$work/$library.loaded")
    figure[$library.loaded_threads]=$(column_median 2 "$work/$library.loaded")
    figure[$library.peak_rss]=$(column_median 3 "$work/$library.loaded")
    figure[$library.failed]=$((figure[$library.seq_failed] + figure[$library.con_failed]))
    figure[$library.lines]=$(wc -l < "$upnp_dir/$library-server.c")
    # Lines that are neither blank nor comment.
    figure[$library.code]=$(grep -cvE '^\s*($|/\*|\*|//)' "$upnp_dir/$library-server.c")
done

echo
printf '%-34s %12s %12s %10s\n' "" "GUPnP 1.6" "pupnp 1.8" "pupnp/GUPnP"
row() {
    printf '%-34s %12s %12s %10s\n' "$1" "${figure[gupnp.$2]}" "${figure[pupnp.$2]}" \
        "$(fmt 2 "$(calc "${figure[pupnp.$2]} / (${figure[gupnp.$2]} > 0 ? ${figure[gupnp.$2]} : 1)")")"
}
row "found by M-SEARCH after (s)" found
row "Browse one at a time p50 (ms)" seq_p50
row "Browse one at a time p95 (ms)" seq_p95
row "Browse $concurrent at a time p50 (ms)" con_p50
row "Browse $concurrent at a time p95 (ms)" con_p95
row "Browse $concurrent at a time (calls/s)" con_rps
row "CPU per Browse (ms)" cpu
row "RSS idle (KiB)" idle_rss
row "RSS after the load (KiB)" loaded_rss
row "RSS peak (KiB)" peak_rss
row "threads idle" idle_threads
row "threads after the load" loaded_threads
row "lines of the prototype" lines
row "lines of code (no comments)" code
echo "failed calls: GUPnP ${figure[gupnp.failed]}, pupnp ${figure[pupnp.failed]}"
# The verdict for the server: one control point browsing (a TV, a phone) is the
# case that matters; the event loop decides how much glue the server needs.
if [ "$(verdict "${figure[gupnp.seq_p95]}" '<=' "$(calc "2 * ${figure[pupnp.seq_p95]}")")" = pass ] \
    && [ "${figure[gupnp.failed]}" -eq 0 ]; then
    echo "verdict: GUPnP fits: one call at a time within 2x of pupnp (p95 ${figure[gupnp.seq_p95]} against ${figure[pupnp.seq_p95]} ms), no failures, no threads of its own to lock against"
else
    echo "verdict: GUPnP is more than 2x slower than pupnp one call at a time, or failed calls: look again"
fi
echo "event loop: GUPnP runs on the GLib main context of the thread that made it (Qt iterates that"
echo "context on Linux, so callbacks arrive on Qt's thread); pupnp calls back on the threads of its own pool."

for library in "${libraries[@]}"; do
    bench_result "upnp.$library.found_s" "${figure[$library.found]}" s - -
    bench_result "upnp.$library.browse_p50_ms" "${figure[$library.seq_p50]}" ms - -
    bench_result "upnp.$library.browse_p95_ms" "${figure[$library.seq_p95]}" ms - -
    bench_result "upnp.$library.browse${concurrent}_p95_ms" "${figure[$library.con_p95]}" ms - -
    bench_result "upnp.$library.idle_rss_kib" "${figure[$library.idle_rss]}" KiB - -
    bench_result "upnp.$library.loaded_threads" "${figure[$library.loaded_threads]}" - - -
    bench_result "upnp.$library.failed" "${figure[$library.failed]}" - 0 "$(verdict "${figure[$library.failed]}" '<=' 0)"
done
latency_ratio=$(fmt 2 "$(calc "${figure[gupnp.seq_p50]} / ${figure[pupnp.seq_p50]}")")
bench_result "upnp.browse_p50.gupnp_over_pupnp" "$latency_ratio" x - -
bench_print_results
