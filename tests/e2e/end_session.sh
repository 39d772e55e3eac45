#!/usr/bin/env bash
# The end of the Windows session while connected, with a setting the check
# refuses (automatic line change and automatic redial both ticked): the demo
# is told WM_QUERYENDSESSION and WM_ENDSESSION as Windows tells it at shutdown.
# It answers the query yes, shows no window of any kind, ends within a few
# seconds with exit code 0, and leaves the simulated routing table as it was
# at start; the refused settings are not saved (the registry keeps the ones
# saved at the connect).
. "$(dirname "$0")/e2e-lib.sh"

MAIN="class:QzMainWindow"
BOX="class:#32770"
# Windows leaves an application about 5 s to return from WM_ENDSESSION.
GRACE_S=5

e2e_begin
e2e_start_service
e2e_clear_client_registry
# Remembered from an earlier run: 中转加速, its third line 江苏联通01.
e2e_remember_line 0 2
demo_dir="$(dirname "$E2E_DEMO")"
rm -f "$demo_dir/qzadsl-demo-routes.txt" "$demo_dir/qzadsl-demo-routes-start.txt" "$demo_dir/qzadsl-demo-dials.log"

e2e_start_app
e2e_step "login window appears" wait-window "class:QzLoginWindow" 30
e2e_login demo demo1234
e2e_step "main window appears" wait-window "$MAIN" 30
e2e_wait_expect "line box: 江苏联通01 chosen" \
    "$(printf '上海电信01\n上海电信02\n江苏联通01\nindex=2')" 15 get-items "$MAIN" IPAddrTxt

# Mode one (no L2TP preparation), the local-network block on, connected.
e2e_step "click 模式一" click "$MAIN" rb_pptp
e2e_step "tick the local-network block" click "$MAIN" stoplocalcheck
e2e_wait_expect "block ticked" "1" 5 get-check "$MAIN" stoplocalcheck
e2e_step "press 启动连接" click "$MAIN" btn_conn
e2e_wait_expect "status: connected" "连接成功" 15 get-text "$MAIN" statuslabel
[ -s "$demo_dir/qzadsl-demo-routes-start.txt" ] || e2e_fail "no routing table at start"

# Both automatic features ticked: the settings check refuses this.
e2e_step "tick 启用自动换IP" click "$MAIN" aclcheck
e2e_step "tick 启用断线自动重拨" click "$MAIN" redialcheck
e2e_wait_expect "automatic change ticked" "1" 5 get-check "$MAIN" aclcheck
e2e_wait_expect "automatic redial ticked" "1" 5 get-check "$MAIN" redialcheck
[ -z "$(drv list-windows | tr -d '\r' | grep '^#32770')" ] || e2e_fail "a message box before the end of the session"
e2e_screenshot "before-end-session"

# Any message box from here on is a failure; the driver sends the two messages
# in the background and the script watches the windows meanwhile.
start_ms=$(date +%s%3N)
drv end-session "$MAIN" >"$E2E_ARTIFACTS/end_session-driver.txt" 2>&1 &
driver_pid=$!
ended=0
for i in $(seq 1 $(( (GRACE_S + 3) * 10 ))); do
    if drv list-windows 2>/dev/null | tr -d '\r' | grep -q '^#32770'; then
        e2e_fail "a message box appeared at the end of the session: $(drv list-windows | tr -d '\r' | tr '\n' ' ')"
    fi
    if ! kill -0 "$E2E_APP_PID" 2>/dev/null; then
        ended=1
        break
    fi
    sleep 0.1
done
end_ms=$(date +%s%3N)
wait "$driver_pid"
driver_out="$(tr -d '\r' <"$E2E_ARTIFACTS/end_session-driver.txt" | tr '\n' ' ')"
e2e_log "driver: $driver_out"
[ "$ended" = 1 ] || e2e_fail "the program did not end within $((GRACE_S + 3)) s of the end of the session"
e2e_wait_app_exit 5 || e2e_fail "the program did not end"
case "$driver_out" in query=1\ end=*) ;; *) e2e_fail "the query was not answered yes: $driver_out" ;; esac
# The driver's own measure, from the query to the window gone; the script's
# (with the driver's start and the window checks) is an upper bound.
gone_ms="$(echo "$driver_out" | sed -n 's/.*gone_ms=\([0-9]*\).*/\1/p')"
[ -n "$gone_ms" ] || e2e_fail "the driver did not see the window go: $driver_out"
e2e_log "the window went $gone_ms ms after the query (the script saw the process end after $(( end_ms - start_ms )) ms; grace period ${GRACE_S} s)"
[ "$gone_ms" -le $(( GRACE_S * 1000 )) ] || e2e_fail "the end of the session took $gone_ms ms, more than ${GRACE_S} s"
[ "$E2E_APP_RC" = "0" ] || e2e_fail "exit code $E2E_APP_RC, expected 0"
e2e_log "ok: exit code 0"
cmp -s "$demo_dir/qzadsl-demo-routes-start.txt" "$demo_dir/qzadsl-demo-routes.txt" ||
    e2e_fail "the simulated routing table differs after the end of the session: $(diff "$demo_dir/qzadsl-demo-routes-start.txt" "$demo_dir/qzadsl-demo-routes.txt" | tr '\n' ' ')"
e2e_log "ok: the simulated routing table is as it was at start"

# The refused settings were not written: the connect saved both features off.
for value in aclcheck redialcheck; do
    got="$(wine reg query 'HKCU\Software\qzadslclient-demo' /v "$value" 2>/dev/null | tr -d '\r' | awk -v v="$value" '$1 == v {print $3}')"
    [ "$got" = "0x0" ] || e2e_fail "$value is '$got' in the registry, expected 0x0 (the settings saved at the connect)"
done
e2e_log "ok: the refused settings were not saved"
e2e_log "PASSED"
