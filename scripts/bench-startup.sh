#!/usr/bin/env bash
# Start-up cost under Wine: from process start to the login window shown, for
# the demo flavour (and the product when it starts here), against a minimal
# Win32 window program measured in the same run. Prints each median and the
# ratio to the minimal program (the goal: at most 1.5). The floor is measured
# alongside: a window with the login window's controls and nothing else, so
# the part of the cost that is the client's own shows.
#
#   bash scripts/bench-startup.sh [RUNS]      (default 15 runs each)
#
# Builds what it needs (Windows preset: both programs, the minimal program and
# the timer; Linux preset: the stand-in service), then measures in a network
# namespace of its own (the demo talks to fixed loopback ports, and other runs
# of Wine may be using them) on a virtual display, with the stand-in service
# answering as it would for a user.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

if [ "${1:-}" != "--measure" ]; then
    runs=${1:-15}
    cmake --preset linux >/dev/null
    cmake --build --preset linux --target qz-service
    cmake --preset windows >/dev/null
    cmake --build --preset windows --target qzadsl-demo qzadsl qz_minimal_window qz_login_floor_window qzstarttime
    exec unshare -n bash -c 'ip link set lo up && exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" --measure "$1"' \
        "$root/scripts/bench-startup.sh" "$runs"
fi

runs=$2
build=$root/build/windows
. "$root/scripts/wine-env.sh" "$build"
work=$(mktemp -d)
service_pid=""
cleanup() {
    if [ -n "$service_pid" ]; then kill "$service_pid" 2>/dev/null; wait "$service_pid" 2>/dev/null; fi
    qz_wine_stop
    rm -rf "$work"
}
trap cleanup EXIT
qz_wine_start

"$root/build/linux/service/qz-service" --db "$work/service.db" --log "$work/requests.log" \
    --ready-file "$work/ready.json" >"$work/service.out" 2>&1 &
service_pid=$!
for _ in $(seq 1 300); do
    [ -s "$work/ready.json" ] && break
    kill -0 "$service_pid" 2>/dev/null || { cat "$work/service.out" >&2; exit 1; }
    sleep 0.1
done
[ -s "$work/ready.json" ] || { echo "the stand-in service did not get ready" >&2; exit 1; }

win() { winepath -w "$1" 2>/dev/null; }
timer=$build/bench/startup/qzstarttime.exe
minimal=$(win "$build/bench/startup/qz_minimal_window.exe")
floor=$(win "$build/bench/startup/qz_login_floor_window.exe")
echo "Start-up under Wine, process start to the first window shown ($runs runs each, after one warm-up round):"
wine "$timer" "$runs" "minimal Win32 window" QzMinimalWindow "$minimal" \
    "floor (its controls alone)" QzLoginFloorWindow "$floor" \
    "qzadsl-demo (login window)" QzLoginWindow "$(win "$build/src/app/qzadsl-demo.exe")"
# The product on its real adapters, when it can start under Wine here.
wine "$timer" "$runs" "minimal Win32 window" QzMinimalWindow "$minimal" \
    "floor (its controls alone)" QzLoginFloorWindow "$floor" \
    "qzadsl (login window)" QzLoginWindow "$(win "$build/src/app/qzadsl.exe")" 2>&1 ||
    echo "qzadsl: not measured (it did not show its login window under Wine)"
