#!/usr/bin/env bash
# The login window keeps answering while its requests wait: with the stand-in
# service holding the discovery reply back for 5 s, the window answers a
# window message within 200 ms throughout, a second press of the login button
# starts no second attempt, and the login then completes.
. "$(dirname "$0")/e2e-lib.sh"

LOGIN="class:QzLoginWindow"
MAIN="class:QzMainWindow"

e2e_begin
e2e_start_service
e2e_clear_client_registry
e2e_service_control "fault?path=netcheckqz168.php&mode=delay&ms=5000"

e2e_start_app
e2e_step "login window appears" wait-window "$LOGIN" 30
e2e_login demo demo1234
e2e_step "press login again while the first attempt waits" click "$LOGIN" btn_login
result="$(drv probe-responsive "$LOGIN" 8 200)" || e2e_fail "the login window stopped answering: $result"
e2e_log "ok: the login window answered throughout ($result)"
e2e_step "main window appears" wait-window "$MAIN" 30
e2e_expect "user label" "用户名：demo  有效期至2099-12-31" get-text "$MAIN" userlabel

# One attempt only: one discovery request reached the service.
discoveries="$(grep -c '"path":"/sysadmin/useradmin/netcheckqz168.php"' "$E2E_BUILD/e2e-work/$E2E_NAME/requests.log")"
[ "$discoveries" = "1" ] || e2e_fail "$discoveries discovery requests, expected 1"
e2e_log "ok: one discovery request"

e2e_step "close the main window" close "$MAIN"
e2e_wait_app_exit 20 || e2e_fail "the program did not end after the main window closed"
[ "$E2E_APP_RC" = "0" ] || e2e_fail "exit code $E2E_APP_RC, expected 0"
e2e_log "PASSED"
