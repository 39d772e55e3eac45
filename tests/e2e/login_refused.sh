#!/usr/bin/env bash
# A wrong password: the service answers "error", the client shows
# "用户名或密码错误" in a message box and in its status line, the login window
# stays open, and a second attempt with the right password gets in.
. "$(dirname "$0")/e2e-lib.sh"

LOGIN="class:QzLoginWindow"
BOX="class:#32770"
REFUSED="用户名或密码错误"

e2e_begin
e2e_start_service
e2e_clear_client_registry

e2e_start_app
e2e_step "login window appears" wait-window "$LOGIN" 30
e2e_login demo wrong-password
e2e_step "message box appears" wait-window "$BOX" 20
e2e_expect "message box text" "$REFUSED" get-text "$BOX" 65535
e2e_expect "message box caption" "澄川动态IP客户端 v16.8" get-title "$BOX"
e2e_screenshot "refused"
e2e_step "press OK" click "$BOX" 1
e2e_step "message box closes" wait-gone "$BOX" 10
# The box goes before the attempt has put the refusal into the status line.
e2e_wait_expect "status line" "$REFUSED" 10 get-text "$LOGIN" Label3
e2e_expect "status line shown" "enabled=1 visible=1" get-state "$LOGIN" Label3
drv wait-window "class:QzMainWindow" 1 >/dev/null 2>&1 && e2e_fail "the main window opened after a refused login"
e2e_log "ok: no main window"

e2e_login demo demo1234
e2e_step "main window appears after the right password" wait-window "class:QzMainWindow" 30
e2e_step "close the main window" close "class:QzMainWindow"
e2e_wait_app_exit 20 || e2e_fail "the program did not end"
[ "$E2E_APP_RC" = "0" ] || e2e_fail "exit code $E2E_APP_RC, expected 0"
e2e_log "PASSED"
