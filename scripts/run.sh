#!/usr/bin/env bash
# The main job: builds the local stand-in service (Linux) and the demo flavour
# of the client (Windows), starts the service on loopback and the client under
# Wine on your display. Without a display (no DISPLAY) it runs a short guided
# tour under Xvfb instead and saves a screenshot of each step.
# Everything it started is stopped when it ends.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh
echo "==> building the stand-in service"
cmake --preset linux >/dev/null
cmake --build --preset linux --target qz-service
echo "==> building the client for Windows"
cmake --preset windows >/dev/null
cmake --build --preset windows --target qzadsl-demo qzdriver

run_dir="$root/build/run"
mkdir -p "$run_dir"
rm -f "$run_dir/ready.json"
build/linux/service/qz-service --db "$run_dir/service.db" --log "$run_dir/requests.log" \
    --ready-file "$run_dir/ready.json" >"$run_dir/service.out" 2>&1 &
service_pid=$!
cleanup() {
    if [ -n "${client_pid:-}" ]; then kill "$client_pid" 2>/dev/null || true; fi
    kill "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
    if declare -F qz_wine_stop >/dev/null; then qz_wine_stop || true; fi
}
trap cleanup EXIT INT TERM
for _ in $(seq 1 100); do
    [ -s "$run_dir/ready.json" ] && break
    kill -0 "$service_pid" 2>/dev/null || { cat "$run_dir/service.out"; echo "the stand-in service did not start"; exit 1; }
    sleep 0.1
done
[ -s "$run_dir/ready.json" ] || { echo "the stand-in service did not get ready in 10 s"; exit 1; }
echo "==> stand-in service running (pid $service_pid); requests are logged in $run_dir/requests.log"
echo
echo "    Demo account:  user name  demo     password  demo1234"
echo

. scripts/wine-env.sh "$root/build/windows"
client="$root/build/windows/src/app/qzadsl-demo.exe"

if [ -n "${DISPLAY:-}" ]; then
    qz_wine_start 0
    echo "==> starting the client on display $DISPLAY; close it to end"
    wine "$client" &
    client_pid=$!
    wait "$client_pid" || true
    client_pid=""
else
    # The tour starts Wine itself, on its own virtual display.
    echo "==> no display: running the guided tour under Xvfb"
    bash scripts/tour.sh "$client" "$root/build/windows/tests/e2e/qzdriver.exe" "$root/build/tour"
fi
