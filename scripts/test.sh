#!/bin/bash
# Builds Reelbeam and runs every test. Extra arguments go to ctest
# (for example -R http or -L vlc). REELBEAM_BUILD_DIR picks another build
# folder than build/.
#
# The tests use real components, so this script prepares them:
#  - an unprivileged account for the programs that run VLC, which refuses
#    to run as root;
#  - a network namespace of its own, with only loopback (multicast on), in
#    which the tests run, so that no mDNS packet or test request leaves the
#    machine; tests/env/*.sh start the services inside it (D-Bus and
#    avahi-daemon, Xvfb with a tray host);
#  - CI=true makes tests fail, not skip, when a component is missing.
#
# It runs in stages, each to its end even when an earlier one failed, and
# closes with one line per stage: passed or failed, and its time. It exits
# non-zero when any stage failed.
#  - deps: apt-get and npm ci, only for what is missing;
#  - layers: the include layers of the source folders (DEVELOPERS.md);
#  - build: the Release program, and what only a Release build can test (the
#    install layout and the Debian package);
#  - build under sanitizers: the whole suite with clang, AddressSanitizer and
#    UBSan, in build-asan/;
#  - ctest: the packaging tests on the Release build, and every other test
#    once, on the sanitizer build; any sanitizer report fails it;
#  - soak: 20 s of mixed and hostile traffic against the Release program;
#  - fuzz: each fuzz target for FUZZ_SECONDS (60).
# REELBEAM_SANITIZERS=0 builds and runs the whole suite in Release instead;
# REELBEAM_SOAK=0 and REELBEAM_FUZZ=0 leave those stages out. Given ctest
# arguments, only the selected tests run, and no soak.
# With CI=true every build (Release, sanitizers, fuzz) makes compiler warnings
# errors (REELBEAM_WERROR); elsewhere a folder keeps what it was configured with.
set -uo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
    echo "The tests need root (apt-get, a network namespace, a test account); using sudo."
    exec sudo --preserve-env=CI,REELBEAM_BUILD_DIR,REELBEAM_SANITIZERS,REELBEAM_FUZZ,FUZZ_SECONDS,REELBEAM_SOAK "$0" "$@"
fi

export REELBEAM_BUILD_DIR="${REELBEAM_BUILD_DIR:-build}"
sanitizers="${REELBEAM_SANITIZERS:-1}"
REELBEAM_STAGE_LOGS=$(mktemp -d /tmp/reelbeam-stages-XXXXXX)
chmod 755 "$REELBEAM_STAGE_LOGS"
export REELBEAM_STAGE_LOGS REELBEAM_STAGE_RESULTS="$REELBEAM_STAGE_LOGS/results"
: > "$REELBEAM_STAGE_RESULTS"
# shellcheck source=scripts/stage.sh
source scripts/stage.sh

werror=()
if [ "${CI:-}" = true ]; then
    werror=(-DREELBEAM_WERROR=ON)
fi

build_release() {
    cmake -S . -B "$REELBEAM_BUILD_DIR" -DCMAKE_BUILD_TYPE=Release "${werror[@]}" > /dev/null || return
    if [ "$sanitizers" != 0 ]; then
        # The rest of the suite is built once, under the sanitizers.
        cmake --build "$REELBEAM_BUILD_DIR" -j"$(nproc)" --target reelbeam tst_packaging
    else
        cmake --build "$REELBEAM_BUILD_DIR" -j"$(nproc)"
    fi
}

# The account, the namespace and its loopback; the tests run inside it.
test_user=reelbeam-test
namespace="reelbeam-test-$$"
prepare_namespace() {
    if ! id -u "$test_user" > /dev/null 2>&1; then
        echo "Creating the unprivileged test account $test_user"
        useradd --system --create-home --home-dir "/var/lib/$test_user" --shell /usr/sbin/nologin "$test_user" || return
    fi
    ip netns add "$namespace" || return
    ip -n "$namespace" link set lo up
    ip -n "$namespace" link set lo multicast on
    ip -n "$namespace" route add 224.0.0.0/4 dev lo
    # An address outside the local network, for tests of peers from afar; it
    # exists only inside the namespace.
    ip -n "$namespace" addr add 203.0.113.7/32 dev lo
}
cleanup() {
    # Anything still running in the namespace goes with it.
    for pid in $(ip netns pids "$namespace" 2> /dev/null); do kill -9 "$pid" 2> /dev/null || true; done
    ip netns delete "$namespace" 2> /dev/null || true
}
trap cleanup EXIT

summary() {
    local name word seconds note failed=0 total=0
    echo
    echo "=== summary"
    while IFS=$'\t' read -r name word seconds note; do
        printf '%-28s %-7s %4dm%02ds  %s\n' "$name" "$word" $((seconds / 60)) $((seconds % 60)) "$note"
        [ "$word" = passed ] || failed=1
    done < "$REELBEAM_STAGE_RESULTS"
    total=$SECONDS
    printf '%-28s %-7s %4dm%02ds\n' "total" "$([ "$failed" -eq 0 ] && echo passed || echo failed)" $((total / 60)) $((total % 60))
    rm -rf "$REELBEAM_STAGE_LOGS"
    return "$failed"
}

run_stage deps scripts/install-deps.sh
run_stage layers scripts/check-layers.sh
run_stage build build_release
if [ "$sanitizers" != 0 ]; then
    run_stage "build under sanitizers" scripts/test-sanitizers.sh build
fi

start=$SECONDS
if prepare_namespace; then
    ip netns exec "$namespace" env REELBEAM_TEST_USER="$test_user" \
        REELBEAM_SANITIZERS="$sanitizers" bash scripts/test-in-namespace.sh "$@"
else
    record_stage "test namespace" 1 $((SECONDS - start))
fi

# The parsers under libFuzzer for FUZZ_SECONDS each.
if [ "${REELBEAM_FUZZ:-1}" != 0 ]; then
    run_stage fuzz scripts/fuzz.sh
fi
summary
