# Sourced by scripts/test.sh and scripts/test-in-namespace.sh: runs the
# stages of the test command, each to its end whatever the others did, and
# records how each went in the file named by REELBEAM_STAGE_RESULTS, one
# line per stage: NAME<TAB>passed|failed<TAB>SECONDS<TAB>NOTE.

# Run on its own (not from test.sh), a script records nowhere.
if [ -z "${REELBEAM_STAGE_RESULTS:-}" ]; then
    REELBEAM_STAGE_RESULTS=/dev/null
    REELBEAM_STAGE_LOGS=$(mktemp -d /tmp/reelbeam-stages-XXXXXX)
fi

# run_stage NAME COMMAND [ARGS...]: runs the command as one stage; its
# output goes to the console and to $REELBEAM_STAGE_LOGS/NAME.log. The note
# is ctest's closing line, when the stage printed one.
run_stage() {
    local name=$1
    shift
    local log="$REELBEAM_STAGE_LOGS/${name// /-}.log"
    local start=$SECONDS status=0
    echo "=== stage: $name"
    # pipefail (set by both callers) gives the command's status, not tee's.
    "$@" 2>&1 | tee "$log" || status=$?
    local note
    note=$(grep -E '^[0-9]+% tests passed' "$log" | tail -n 1 || true)
    record_stage "$name" "$status" $((SECONDS - start)) "$note"
    return 0
}

# record_stage NAME STATUS SECONDS [NOTE]
record_stage() {
    local word=passed
    [ "$2" -eq 0 ] || word=failed
    printf '%s\t%s\t%s\t%s\n' "$1" "$word" "$3" "${4:-}" >> "$REELBEAM_STAGE_RESULTS"
}
