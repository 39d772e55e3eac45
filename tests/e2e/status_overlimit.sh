#!/usr/bin/env bash
# A status report answered with the over-limit token ends the session: the
# demo account `overlimit` (one computer allowed, one counted online
# elsewhere) connects to 上海电信01, whose pre-dial check issues credentials;
# the first status report (about 5 s after the tunnel came up) is answered
# with the token, the client disconnects, says "已经断开" and shows the
# message; the stand-in service logged the status and stop reports.
. "$(dirname "$0")/e2e-lib.sh"

MAIN="class:QzMainWindow"
BOX="class:#32770"

e2e_begin
e2e_start_service
e2e_clear_client_registry
e2e_remember_line 0 0

e2e_start_app
e2e_step "login window appears" wait-window "class:QzLoginWindow" 30
e2e_login overlimit overlimit1
e2e_step "main window appears" wait-window "$MAIN" 30
e2e_wait_expect "line box: 上海电信01 chosen" \
    "$(printf '上海电信01\n上海电信02\n江苏联通01\nindex=0')" 15 get-items "$MAIN" IPAddrTxt

# Mode one: no L2TP preparation on this computer's first use.
e2e_step "choose 模式一" click "$MAIN" rb_pptp
e2e_expect "mode one chosen" "1" get-check "$MAIN" rb_pptp
e2e_step "press 启动连接" click "$MAIN" btn_conn
e2e_wait_expect "status: connected" "连接成功" 15 get-text "$MAIN" statuslabel
e2e_step "the over-limit message appears" wait-window "$BOX" 20
e2e_expect "message" "您的帐户已经超出在线电脑连接数，请检查以前的连接是否断开" get-text "$BOX" 65535
e2e_expect "status: disconnected" "已经断开" get-text "$MAIN" statuslabel
e2e_screenshot "over-limit"
e2e_step "answer OK" click "$BOX" 1
e2e_expect "connect is enabled again" "enabled=1 visible=1" get-state "$MAIN" btn_conn
e2e_expect "disconnect is disabled" "enabled=0 visible=1" get-state "$MAIN" btn_disconn

log="$E2E_BUILD/e2e-work/$E2E_NAME/requests.log"
grep -q '"path":"/sysadmin/useradmin/statuscheckqz168.php".*\["username","overlimit"\]' "$log" ||
    e2e_fail "no status report of overlimit in the service's log"
grep -q '"path":"/sysadmin/useradmin/stopcheckqz168.php".*\["username","overlimit"\]' "$log" ||
    e2e_fail "no stop report of overlimit in the service's log"
grep -q 'overlimit1' "$log" && e2e_fail "the service's log holds the password"
e2e_log "ok: status and stop reports logged"

e2e_step "close the main window" close "$MAIN"
e2e_wait_app_exit 20 || e2e_fail "the program did not end"
[ "$E2E_APP_RC" = "0" ] || e2e_fail "exit code $E2E_APP_RC, expected 0"
e2e_log "PASSED"
