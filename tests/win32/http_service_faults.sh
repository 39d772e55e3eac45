#!/usr/bin/env bash
# The WinHTTP adapter against the stand-in service's faults (trickle, oversize,
# redirect): a service of its own on free loopback ports with a fresh database,
# then the WinHttpServiceFaults cases of the Windows-side tests under Wine,
# told the service's discovery port in QZ_SERVICE_PORT.
#   http_service_faults.sh <build-dir> <qz_test_win32.exe> [qz-service]
set -u
build="$1"
tests_exe="$2"
src="$(cd "$(dirname "$0")/../.." && pwd)"
service="${3:-${QZ_SERVICE_EXE:-$src/build/linux/service/qz-service}}"
[ -x "$service" ] || { echo "no stand-in service at $service (build the Linux preset first)" >&2; exit 1; }

. "$src/scripts/wine-env.sh" "$build"
work="$(mktemp -d "$build/http-faults.XXXXXX")"
service_pid=""
cleanup() {
    if [ -n "$service_pid" ]; then
        kill "$service_pid" 2>/dev/null
        wait "$service_pid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT

"$service" --ephemeral --db "$work/service.db" --log "$work/requests.log" --ready-file "$work/ready.json" \
    >"$work/service.out" 2>&1 &
service_pid=$!
for i in $(seq 1 300); do
    [ -s "$work/ready.json" ] && break
    kill -0 "$service_pid" 2>/dev/null || { cat "$work/service.out" >&2; exit 1; }
    sleep 0.1
done
port="$(sed -n 's/.*"discovery":\([0-9]*\).*/\1/p' "$work/ready.json")"
[ -n "$port" ] || { echo "no discovery port in $(cat "$work/ready.json")" >&2; exit 1; }
echo "stand-in service on 127.0.0.1:$port (pid $service_pid)"

qz_wine_start 30 || exit 1
QZ_SERVICE_PORT="$port" wine "$tests_exe" --gtest_filter='WinHttpServiceFaults.*' </dev/null
