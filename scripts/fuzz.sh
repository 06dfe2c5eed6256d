#!/bin/bash
# Builds the libFuzzer targets of tests/fuzz with clang (AddressSanitizer,
# LeakSanitizer, UndefinedBehaviorSanitizer) and runs each for a while.
# A crash, a broken invariant, a leak, a timeout, running out of memory or a
# sanitizer report fails the run; the input that did it is printed in base64.
#
#   fuzz.sh [TARGET...]    TARGET: a name in tests/fuzz (requestline, ...);
#                          all of them by default
#
# Settings (environment): FUZZ_SECONDS per target (60), FUZZ_JOBS targets at
# once (the number of cores), REELBEAM_FUZZ_BUILD_DIR (build-fuzz). Only the
# core library and the targets are built there. New inputs found in a run
# stay in BUILD_DIR/fuzz-run/TARGET/corpus; the seeds in tests/fuzz/corpus
# are not changed.
#
# Reproducing a printed input:
#   base64 -d > input <<< 'BASE64'; BUILD_DIR/fuzz/fuzz_TARGET input
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="${REELBEAM_FUZZ_BUILD_DIR:-build-fuzz}"
seconds="${FUZZ_SECONDS:-60}"
jobs="${FUZZ_JOBS:-$(nproc)}"
llvm_bin=/usr/lib/llvm-14/bin
# With CI=true compiler warnings are errors (REELBEAM_WERROR, see
# CMakeLists.txt); elsewhere the folder keeps what it was configured with.
werror=()
if [ "${CI:-}" = true ]; then
    werror=(-DREELBEAM_WERROR=ON)
fi

if ! command -v clang++-14 > /dev/null || [ ! -x "$llvm_bin/llvm-symbolizer" ]; then
    echo "fuzz.sh: needs the packages clang-14, libclang-rt-14-dev and llvm-14" >&2
    exit 1
fi

# The longest input tried per target: well past what the code reads in one
# piece (a request line is cut at 64 KiB, which the request line target
# reaches by stretching its input), small enough to be tried often.
declare -A max_len=([requestline]=4096 [urlparser]=4096 [params]=4096 [movie]=4096 [pathguard]=1024 [chaincheck]=2048 [requesthead]=4096 [hlsplaylist]=8192)

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for source in tests/fuzz/*.cpp; do
        name=${source##*/}
        targets+=("${name%.cpp}")
    done
fi
for name in "${targets[@]}"; do
    if [ ! -f "tests/fuzz/$name.cpp" ]; then
        echo "fuzz.sh: no target $name in tests/fuzz" >&2
        exit 2
    fi
done

sanitize="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S . -B "$build_dir" \
    -DCMAKE_CXX_COMPILER=clang++-14 \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS="$sanitize" \
    -DCMAKE_CXX_FLAGS_RELEASE="-O1 -gline-tables-only" \
    -DREELBEAM_FUZZ=ON "${werror[@]}" > /dev/null
if [ $# -eq 0 ]; then
    cmake --build "$build_dir" -j"$(nproc)" --target reelbeam_fuzzers
else
    cmake --build "$build_dir" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"
fi

run_dir="$build_dir/fuzz-run"
rm -rf "$run_dir"
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export ASAN_SYMBOLIZER_PATH="$llvm_bin/llvm-symbolizer"
export QT_QPA_PLATFORM=offscreen

# One target: its corpus folder takes what it finds, its artifacts (crash-*,
# leak-*, timeout-*, oom-*) and temporary files stay beside it.
fuzz() {
    local name=$1 dir="$run_dir/$1"
    mkdir -p "$dir/corpus" "$dir/tmp"
    local options=(-max_total_time="$seconds" -max_len="${max_len[$name]:-4096}" -timeout=10
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$dir/")
    [ -f "tests/fuzz/$name.dict" ] && options+=(-dict="tests/fuzz/$name.dict")
    TMPDIR="$PWD/$dir/tmp" "$build_dir/fuzz/fuzz_$name" "${options[@]}" "$dir/corpus" "tests/fuzz/corpus/$name" \
        > "$dir/log" 2>&1
}

# Prints what a target did: its closing statistics, or, on failure, the
# report and every input that it kept.
report() {
    local name=$1 status=$2 dir="$run_dir/$1"
    if [ "$status" -eq 0 ]; then
        echo "fuzz_$name: passed; $(grep -m1 -o 'stat::number_of_executed_units: [0-9]*' "$dir/log" | grep -o '[0-9]*$') runs, $(find "$dir/corpus" -type f | wc -l) new inputs"
        return
    fi
    echo "=== fuzz_$name FAILED (exit $status); the end of its log:"
    tail -n 80 "$dir/log"
    local artifact
    for artifact in "$dir"/crash-* "$dir"/leak-* "$dir"/timeout-* "$dir"/oom-*; do
        [ -e "$artifact" ] || continue
        echo "--- ${artifact##*/} (base64):"
        base64 -w 0 "$artifact"
        echo
    done
}

declare -A pids=()
failed=()
# Waits for the next target to end and reports it.
collect() {
    local done_pid status=0
    wait -n -p done_pid "${!pids[@]}" || status=$?
    report "${pids[$done_pid]}" "$status"
    [ "$status" -eq 0 ] || failed+=("${pids[$done_pid]}")
    unset "pids[$done_pid]"
}
echo "Fuzzing ${targets[*]}: ${seconds} s each, $jobs at once"
for name in "${targets[@]}"; do
    while [ ${#pids[@]} -ge "$jobs" ]; do collect; done
    fuzz "$name" &
    pids[$!]=$name
done
while [ ${#pids[@]} -gt 0 ]; do collect; done

passed=$((${#targets[@]} - ${#failed[@]}))
if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz.sh: failed: ${failed[*]}" >&2
fi
echo "fuzz: $passed passed, ${#failed[@]} failed"
[ ${#failed[@]} -eq 0 ]
