#!/bin/bash
# Runs inside the test namespace (see test.sh): starts the services that the
# tests need, runs ctest, and stops the services again.
#
# Each tests/env/NAME.sh is called with "start STATE" and "stop STATE". On
# start it may write "export VAR=value" lines into STATE/NAME.env, which are
# read before ctest runs.
set -euo pipefail
cd "$(dirname "$0")/.."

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

for service in tests/env/*.sh; do
    [ -e "$service" ] || continue
    bash "$service" start "$state"
    started+=("$service")
done
for envfile in "$state"/*.env; do
    [ -e "$envfile" ] || continue
    # shellcheck disable=SC1090
    source "$envfile"
done

# ctest runs in a subshell, so that the services are stopped from here.
(cd "${REELBEAM_BUILD_DIR:-build}" && ctest --output-on-failure "$@")
if [ "${REELBEAM_SANITIZERS:-1}" != 0 ]; then scripts/test-sanitizers.sh run "$@"; fi
# A short soak of mixed and hostile traffic against the built server; it
# reports its figures and fails only when it could not run. Left out when
# ctest was given a selection, or with REELBEAM_SOAK=0.
if [ $# -eq 0 ] && [ "${REELBEAM_SOAK:-1}" != 0 ]; then
    DURATION=20 bench/soak.sh
fi
