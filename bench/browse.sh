#!/bin/bash
# Browsing a big folder: the browse command over a folder of 20,000 entries
# (nine files to one subfolder). The first command and REPEATS more are
# timed (curl -w time_total); every answer must be byte-identical to the
# first and name every entry.
#
#   bench/browse.sh
#
# Target: a repeated browse under 50 ms.
#
# Settings (environment): ENTRIES (20000), REPEATS (10); see bench/lib.sh for
# the server, the account and PERF_OUT.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

entries=${ENTRIES:-20000}
repeats=${REPEATS:-10}

bench_init browse
bench_require curl curl

folder="$work/Big Folder"
python3 "$benchtool" folder "$folder" "$entries"
mkdir -p "$work/root"
chmod -R a+rX "$work/root" "$folder"
bench_start_server "$work/root"
dir=$(python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=""))' "$folder")
url="$server_url/secure?command=browse&dir=$dir"

# time_browse FILE: prints the time in ms; keeps the answer.
time_browse() {
    local seconds
    seconds=$(curl -s --max-time 120 -o "$1" -w '%{time_total}' "$url")
    calc "$seconds * 1000"
}

first=$(time_browse "$work/first.json")
listed=$(grep -c '"name" :' "$work/first.json" || true)
[ "$listed" -eq "$entries" ] || bench_die "the answer names $listed entries, not $entries"
reference=$(sha256sum < "$work/first.json")
bytes=$(stat -c %s "$work/first.json")

bench_perf_start browse
times=()
differing=0
for _ in $(seq "$repeats"); do
    times+=("$(time_browse "$work/again.json")")
    [ "$(sha256sum < "$work/again.json")" = "$reference" ] || differing=$((differing + 1))
done
bench_perf_stop
read -r _ _ p50 _ _ max _ < <(printf '%s\n' "${times[@]}" | stats)

bench_header browse
printf 'a folder of %d entries, answer of %d bytes; %d repeated commands\n' "$entries" "$bytes" "$repeats"
printf '%10s %12s %12s %12s\n' "first ms" "repeat p50" "repeat max" "differing"
printf '%10.1f %12.1f %12.1f %12d\n' "$first" "$p50" "$max" "$differing"

bench_result browse.first_ms "$(fmt 1 "$first")" ms - -
bench_result browse.repeat_p50_ms "$(fmt 1 "$p50")" ms "<50ms" "$(verdict "$p50" '<' 50)"
bench_result browse.differing_answers "$differing" count "=0" "$(verdict "$differing" '<=' 0)"
bench_print_results
