#!/usr/bin/env bash
# 关闭 on the login window while the login waits for the service ends the
# attempt there: the program ends with exit code 0, without the account check
# and without a main window.
. "$(dirname "$0")/e2e-lib.sh"

LOGIN="class:QzLoginWindow"

e2e_begin
e2e_start_service
e2e_clear_client_registry
# Discovery answers only after 8 s: the attempt is still waiting when 关闭 is
# pressed, and the program must be gone well before the reply comes.
e2e_service_control "fault?path=netcheckqz168.php&mode=delay&ms=8000"

e2e_start_app
e2e_step "login window appears" wait-window "$LOGIN" 30
e2e_login demo demo1234
e2e_wait_expect "the attempt waits for the service" "请稍候，正在向主节点获取连接信息......" 10 \
    get-text "$LOGIN" Label3
e2e_step "press 关闭 while it waits" click "$LOGIN" btn_exit
# Ending takes a moment on a busy machine; an attempt that went on would log
# in after the 8 s reply and keep the program running with its main window.
e2e_wait_app_exit 20 || e2e_fail "the program did not end after 关闭 (the attempt went on)"
[ "$E2E_APP_RC" = "0" ] || e2e_fail "exit code $E2E_APP_RC, expected 0"
e2e_log "ok: the program ended with exit code 0"

# The late discovery reply may still be served; no account check follows it.
sleep 8
checks="$(grep -c '"path":"/sysadmin/useradmin/usercheckqz168.php"' "$E2E_BUILD/e2e-work/$E2E_NAME/requests.log")"
[ "$checks" = "0" ] || e2e_fail "$checks account checks after 关闭, expected none"
e2e_log "ok: no account check"
wine reg query 'HKCU\Software\qzadslclient' /v savelang >/dev/null 2>&1 && e2e_fail "the login saved its choices"
e2e_log "ok: nothing saved"
e2e_log "PASSED"
