#!/bin/bash
# Runs inside the test namespace (see test.sh): starts the services that the
# tests need, runs the test stages (scripts/stage.sh), and stops the
# services again.
#
# Each tests/env/NAME.sh is called with "start STATE" and "stop STATE". On
# start it may write "export VAR=value" lines into STATE/NAME.env, which are
# read before ctest runs.
set -uo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/stage.sh
source scripts/stage.sh

state=$(mktemp -d /tmp/reelbeam-testenv-XXXXXX)
chmod 755 "$state"
started=()
stop_services() {
    local index
    for ((index = ${#started[@]} - 1; index >= 0; index--)); do
        bash "${started[$index]}" stop "$state" || true
    done
    rm -rf "$state"
}
trap stop_services EXIT

start_services() {
    local service envfile
    for service in tests/env/*.sh; do
        [ -e "$service" ] || continue
        bash "$service" start "$state" || return
        started+=("$service")
    done
    for envfile in "$state"/*.env; do
        [ -e "$envfile" ] || continue
        # shellcheck disable=SC1090
        source "$envfile"
    done
}

release_ctest() {
    (cd "${REELBEAM_BUILD_DIR:-build}" && ctest --output-on-failure "$@")
}

start=$SECONDS
start_services
record_stage "test services" $? $((SECONDS - start))

if [ "${REELBEAM_SANITIZERS:-1}" != 0 ]; then
    # What needs the Release build (the package of the real program) runs
    # there; the rest of the suite runs once, under the sanitizers.
    if [ $# -eq 0 ]; then
        run_stage "ctest (Release)" release_ctest -L packaging
        run_stage "ctest (ASan+UBSan)" scripts/test-sanitizers.sh run -LE packaging
    else
        run_stage "ctest (ASan+UBSan)" scripts/test-sanitizers.sh run "$@"
    fi
else
    run_stage "ctest (Release)" release_ctest "$@"
fi

# A short soak of mixed and hostile traffic against the built server; it
# reports its figures and fails only when it could not run. Left out when
# ctest was given a selection, or with REELBEAM_SOAK=0.
if [ $# -eq 0 ] && [ "${REELBEAM_SOAK:-1}" != 0 ]; then
    run_stage soak env DURATION=20 bench/soak.sh
fi
