#!/usr/bin/env bash
# Runs chosen Windows-side tests (the end-to-end ones, or the whole suite) N
# rounds in a row while other processes keep CPU cores busy, and prints how
# often each test passed. A test is never retried: every round counts.
#
#   scripts/e2e-stress.sh [-n ROUNDS] [-l BUSY_CORES] [-b BUILD_DIR] [REGEX...]
#
#   -n ROUNDS      rounds (default 5); each round runs every chosen test once
#   -l BUSY_CORES  busy loops competing for the CPU meanwhile (default 1; 0: none)
#   -b BUILD_DIR   the Windows build (default build/windows); build it first
#   REGEX          ctest -R expressions (default '^e2e_'); '.' runs the whole
#                  Windows-side suite
#
# Each round's ctest output goes to <build>/e2e-stress/round-<n>.log; the
# end-to-end tests' screenshots of that round carry the tag stress-<n>
# (E2E_RUN_TAG), so a failure's screenshot is kept for every round. Exit code
# 0 only when every test passed in every round.
set -uo pipefail
cd "$(dirname "$0")/.."

rounds=5
busy=1
build=build/windows
while getopts "n:l:b:h" opt; do
    case "$opt" in
    n) rounds="$OPTARG" ;;
    l) busy="$OPTARG" ;;
    b) build="$OPTARG" ;;
    *) sed -n '2,17p' "$0"; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || set -- '^e2e_'
regex="$(IFS='|'; echo "$*")"

[ -f "$build/CTestTestfile.cmake" ] || { echo "no Windows build at $build (cmake --preset windows, then build)"; exit 2; }
build="$(cd "$build" && pwd)"
out="$build/e2e-stress"
mkdir -p "$out"

# The competing load: plain busy loops, ended by their ids when this script ends.
load_pids=()
stop_load() {
    local p
    for p in "${load_pids[@]}"; do kill "$p" 2>/dev/null; done
    for p in "${load_pids[@]}"; do wait "$p" 2>/dev/null; done
    load_pids=()
}
trap stop_load EXIT
for _ in $(seq 1 "$busy"); do
    ( trap 'exit 0' TERM; while :; do :; done ) &
    load_pids+=($!)
done
echo "rounds: $rounds, busy cores: $busy, tests: $regex"

# The tests need an X display of their own only for the Windows-side unit
# tests; the end-to-end ones start their own Xvfb.
run_ctest() {
    if [ -n "${DISPLAY:-}" ]; then
        ctest --test-dir "$build" -R "$regex" --output-on-failure --timeout 600
    else
        xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir "$build" -R "$regex" --output-on-failure --timeout 600
    fi
}

declare -A passed failed
names=()
start_all=$(date +%s)
for round in $(seq 1 "$rounds"); do
    log="$out/round-$round.log"
    t0=$(date +%s)
    E2E_RUN_TAG="stress-$round" run_ctest >"$log" 2>&1
    t1=$(date +%s)
    # "  3/20 Test  #5: e2e_login_main ...................   Passed   40.12 sec"
    while read -r name result; do
        if [ -z "${passed[$name]+x}" ]; then
            names+=("$name")
            passed[$name]=0
            failed[$name]=0
        fi
        if [ "$result" = "Passed" ]; then
            passed[$name]=$((passed[$name] + 1))
        else
            failed[$name]=$((failed[$name] + 1))
            echo "round $round: $name $result (log: $log)"
        fi
    done < <(sed -n 's/^ *[0-9]*\/[0-9]* Test *#[0-9]*: \([^ ]*\) \.*[* ]*\([A-Za-z]*\).*/\1 \2/p' "$log")
    echo "round $round done in $((t1 - t0)) s"
done
stop_load

echo
echo "passes per test over $rounds rounds (busy cores: $busy, $(( $(date +%s) - start_all )) s in all):"
all_ok=1
for name in "${names[@]}"; do
    printf '  %-34s %d/%d\n' "$name" "${passed[$name]}" "$rounds"
    [ "${passed[$name]}" = "$rounds" ] || all_ok=0
done
[ ${#names[@]} -gt 0 ] || { echo "no test ran (regex '$regex')"; exit 1; }
[ "$all_ok" = 1 ]
