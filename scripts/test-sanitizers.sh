#!/bin/bash
# Builds the whole suite with clang under AddressSanitizer (with
# LeakSanitizer) and UndefinedBehaviorSanitizer, and runs it. Any report
# fails the run: from a test process, and from the program that the tests
# start as the test account, which may not pass its exit code on.
#
#   test-sanitizers.sh build           configures and builds the folder
#   test-sanitizers.sh run [ARGS]      runs ctest ARGS in the built folder;
#                                      meant for inside the test namespace
#                                      (scripts/test-in-namespace.sh), where
#                                      the services are running
#   test-sanitizers.sh [all] [ARGS]    both, the run through scripts/test.sh
#
# REELBEAM_ASAN_BUILD_DIR picks another folder than build-asan/.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD

build_dir="${REELBEAM_ASAN_BUILD_DIR:-build-asan}"
llvm_bin=/usr/lib/llvm-14/bin
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
# With CI=true compiler warnings are errors (REELBEAM_WERROR, see
# CMakeLists.txt); elsewhere the folder keeps what it was configured with.
werror=()
if [ "${CI:-}" = true ]; then
    werror=(-DREELBEAM_WERROR=ON)
fi

build() {
    if ! command -v clang++-14 > /dev/null || [ ! -x "$llvm_bin/llvm-symbolizer" ]; then
        echo "test-sanitizers.sh: needs the packages clang-14, libclang-rt-14-dev and llvm-14" >&2
        exit 1
    fi
    # The build type is Release, as scripts/test.sh configures its folder,
    # so that test.sh on this folder keeps these flags; they replace
    # Release's optimisation by one that keeps stack traces readable.
    cmake -S . -B "$build_dir" \
        -DCMAKE_CXX_COMPILER=clang++-14 \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_CXX_FLAGS="$sanitize" \
        -DCMAKE_CXX_FLAGS_RELEASE="-O1 -gline-tables-only" \
        -DCMAKE_EXE_LINKER_FLAGS="$sanitize" "${werror[@]}" > /dev/null
    cmake --build "$build_dir" -j"$(nproc)"
}

# Sets the sanitizers' options for every process started from here on and
# creates the folder that their reports go to, as files named report.PID.
# The test account writes there too: the folder is open to all (sticky, like
# /tmp). The leak suppressions (tests/sanitizers/lsan.supp) and the options
# for one program (tests/sanitizers/PROGRAM.asan) are copied beside it, where
# that account can read them too.
#
# tst_robustness.asan: that test bounds the growth of its own resident memory
# by a few MiB, which AddressSanitizer's quarantine of freed memory (256 MiB)
# alone exceeds; it runs without one. (These files take no comments.)
prepare() {
    state=$(mktemp -d /tmp/reelbeam-sanitizers-XXXXXX)
    chmod 755 "$state"
    mkdir -m 1777 "$state/reports"
    local options
    install -m 644 tests/sanitizers/lsan.supp "$state/lsan.supp"
    for options in tests/sanitizers/*.asan; do
        [ -e "$options" ] && install -m 644 "$options" "$state/"
    done
    local common="log_path=$state/reports/report:exitcode=86:strip_path_prefix=$source_dir/"
    export ASAN_OPTIONS="$common:halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:include_if_exists=$state/%b.asan"
    export UBSAN_OPTIONS="$common:halt_on_error=1:print_stacktrace=1"
    export LSAN_OPTIONS="suppressions=$state/lsan.supp:print_suppressions=0"
    export ASAN_SYMBOLIZER_PATH="$llvm_bin/llvm-symbolizer"
}

# Prints every report and fails when there is one.
check_reports() {
    local reports=("$state"/reports/report.*)
    if [ -e "${reports[0]}" ]; then
        local report
        for report in "${reports[@]}"; do
            echo "=== sanitizer report ${report##*/}"
            cat "$report"
        done
        echo "test-sanitizers.sh: ${#reports[@]} sanitizer report(s), see above" >&2
        return 1
    fi
    echo "test-sanitizers.sh: no sanitizer reports"
}

run() {
    if [ ! -f "$build_dir/CTestTestfile.cmake" ]; then
        echo "test-sanitizers.sh: $build_dir is not built; run \"$0 build\" first" >&2
        exit 1
    fi
    prepare
    trap 'rm -rf "$state"' EXIT
    local status=0
    (cd "$build_dir" && ctest --output-on-failure "$@") || status=$?
    check_reports || status=1
    return "$status"
}

phase=all
case "${1:-}" in
build | run | all)
    phase=$1
    shift
    ;;
esac

case "$phase" in
build) build ;;
run) run "$@" ;;
all)
    if [ "$(id -u)" -ne 0 ]; then
        echo "The tests need root (a network namespace, a test account); using sudo."
        exec sudo --preserve-env=CI,REELBEAM_ASAN_BUILD_DIR "$0" all "$@"
    fi
    scripts/install-deps.sh
    build
    prepare
    trap 'rm -rf "$state"' EXIT
    status=0
    # test.sh runs the suite of the given folder in the test namespace; the
    # sanitizer options reach it through the environment. It is told not to
    # start a sanitizer run of its own.
    REELBEAM_BUILD_DIR="$build_dir" REELBEAM_SANITIZERS=0 REELBEAM_FUZZ=0 scripts/test.sh "$@" || status=$?
    check_reports || status=1
    exit "$status"
    ;;
esac
