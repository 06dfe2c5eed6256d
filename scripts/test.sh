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
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
    echo "The tests need root (apt-get, a network namespace, a test account); using sudo."
    exec sudo --preserve-env=CI,REELBEAM_BUILD_DIR,REELBEAM_SANITIZERS,REELBEAM_FUZZ,FUZZ_SECONDS,REELBEAM_SOAK "$0" "$@"
fi

export REELBEAM_BUILD_DIR="${REELBEAM_BUILD_DIR:-build}"
scripts/install-deps.sh
# The source folders keep their layers (DEVELOPERS.md); a breach fails here.
scripts/check-layers.sh
cmake -S . -B "$REELBEAM_BUILD_DIR" -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$REELBEAM_BUILD_DIR" -j"$(nproc)"
# A second build with AddressSanitizer and UBSan (build-asan/), whose tests
# run after ctest; REELBEAM_SANITIZERS=0 leaves it out.
if [ "${REELBEAM_SANITIZERS:-1}" != 0 ]; then scripts/test-sanitizers.sh build; fi

test_user=reelbeam-test
if ! id -u "$test_user" > /dev/null 2>&1; then
    echo "Creating the unprivileged test account $test_user"
    useradd --system --create-home --home-dir "/var/lib/$test_user" --shell /usr/sbin/nologin "$test_user"
fi

namespace="reelbeam-test-$$"
cleanup() {
    # Anything still running in the namespace goes with it.
    for pid in $(ip netns pids "$namespace" 2> /dev/null); do kill -9 "$pid" 2> /dev/null || true; done
    ip netns delete "$namespace" 2> /dev/null || true
}
trap cleanup EXIT
ip netns add "$namespace"
ip -n "$namespace" link set lo up
ip -n "$namespace" link set lo multicast on
ip -n "$namespace" route add 224.0.0.0/4 dev lo
# An address outside the local network, for tests of peers from afar; it
# exists only inside the namespace.
ip -n "$namespace" addr add 203.0.113.7/32 dev lo

ip netns exec "$namespace" env REELBEAM_TEST_USER="$test_user" REELBEAM_BUILD_DIR="$REELBEAM_BUILD_DIR" bash scripts/test-in-namespace.sh "$@"

# The parsers under libFuzzer for FUZZ_SECONDS each; REELBEAM_FUZZ=0 leaves
# it out.
if [ "${REELBEAM_FUZZ:-1}" != 0 ]; then scripts/fuzz.sh; fi
