#!/usr/bin/env bash
# A second start while the client runs (a double-click on the icon while the
# first copy sits minimised): the second copy brings the running copy's main
# window back and ends at once with exit code 0; it repairs nothing and
# changes nothing, so the simulated network's settings and the running
# copy's journal stay exactly as they were. When the running copy does not
# answer (here: stopped), the second start says so in a message box instead
# of ending without a word.
. "$(dirname "$0")/e2e-lib.sh"

MAIN="class:QzMainWindow"
DEMO_DIR="$(dirname "$E2E_DEMO")"

e2e_begin
e2e_start_service
e2e_clear_client_registry

e2e_start_app
e2e_step "login window appears" wait-window "class:QzLoginWindow" 30
e2e_login demo demo1234
e2e_step "main window appears" wait-window "$MAIN" 30

fingerprint() {
    local f
    for f in "$DEMO_DIR/qzadsl-demo-network.reg" "$DEMO_DIR/netenv.journal"; do
        if [ -e "$f" ]; then md5sum "$f" | cut -d' ' -f1; else echo "absent"; fi
    done
}
before="$(fingerprint)"

e2e_step "minimise the main window" minimize "$MAIN"
e2e_wait_expect "the main window is minimised" "1" 10 get-iconic "$MAIN"

# The second copy: it must end by itself, quickly.
wine "$E2E_DEMO" >/dev/null 2>&1 &
second=$!
ended=""
for i in $(seq 1 100); do
    if ! kill -0 "$second" 2>/dev/null; then ended=1; break; fi
    sleep 0.1
done
if [ -z "$ended" ]; then
    kill "$second" 2>/dev/null
    e2e_fail "the second copy did not end within 10 s"
fi
wait "$second"; rc=$?
[ "$rc" = "0" ] || e2e_fail "the second copy ended with $rc, expected 0"
e2e_log "ok: the second copy ended with exit code 0"

e2e_wait_expect "the running copy's main window is back" "0" 10 get-iconic "$MAIN"
count="$(drv list-windows | tr -d '\r' | grep -c '^QzMainWindow')"
[ "$count" = "1" ] || e2e_fail "$count main windows, expected 1"
e2e_log "ok: one main window"
[ "$(fingerprint)" = "$before" ] || e2e_fail "the second copy changed the simulated network or the journal"
e2e_log "ok: the simulated network and the journal are untouched"
e2e_screenshot "after-second-start"

# --- a running copy that does not answer: the second start tells the user ---
kill -STOP "$E2E_APP_PID"
wine "$E2E_DEMO" >/dev/null 2>&1 &
second=$!
if ! drv wait-window "class:#32770" 20 >/dev/null; then
    kill -CONT "$E2E_APP_PID"
    kill "$second" 2>/dev/null
    e2e_fail "no message box from a second start whose running copy does not answer"
fi
box_text="$(drv get-text "class:#32770" 65535 | tr -d '\r')"
kill -CONT "$E2E_APP_PID"
case "$box_text" in
    *没有响应*|*"did not come forward"*) ;;
    *) e2e_fail "the second start's message reads '$box_text'" ;;
esac
e2e_log "ok: the second start says the running copy does not answer"
e2e_step "press OK" click "class:#32770" 1
ended=""
for i in $(seq 1 100); do
    if ! kill -0 "$second" 2>/dev/null; then ended=1; break; fi
    sleep 0.1
done
[ -n "$ended" ] || { kill "$second" 2>/dev/null; e2e_fail "the second copy did not end after its message"; }
wait "$second"; rc=$?
[ "$rc" = "0" ] || e2e_fail "the second copy ended with $rc after its message, expected 0"
count="$(drv list-windows | tr -d '\r' | grep -c '^QzMainWindow')"
[ "$count" = "1" ] || e2e_fail "$count main windows after the second start, expected 1"
[ "$(fingerprint)" = "$before" ] || e2e_fail "the second copy changed the simulated network or the journal"
e2e_log "ok: the second copy ended after its message and changed nothing"

e2e_step "close the main window" close "$MAIN"
e2e_wait_app_exit 20 || e2e_fail "the program did not end after the main window closed"
e2e_log "PASSED"
