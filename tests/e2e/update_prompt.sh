#!/usr/bin/env bash
# The service announces version 16.9: the login shows the update prompt with
# its texts over the login window; "下次再说" closes it and the login goes on
# to the main window.
. "$(dirname "$0")/e2e-lib.sh"

LOGIN="class:QzLoginWindow"
PROMPT="class:QzUpdateWindow"

e2e_begin
e2e_start_service
e2e_service_control "version?latest=16.9&mode=1"
e2e_clear_client_registry

e2e_start_app
e2e_step "login window appears" wait-window "$LOGIN" 30
e2e_login demo demo1234
e2e_step "update prompt appears" wait-window "$PROMPT" 20
e2e_expect "prompt caption" "软件更新" get-title "$PROMPT"
e2e_expect "prompt message" "已经有新版，请立即下载更新，否则可能无法使用" get-text "$PROMPT" sLabel1
e2e_expect "download button" "立即下载" get-text "$PROMPT" sButton1
e2e_expect "later button" "下次再说" get-text "$PROMPT" sButton2
e2e_expect "login status line" "已经新版本，旧版本可能无法使用，建议您下载最新版本" get-text "$LOGIN" Label3
e2e_screenshot "update-prompt"

e2e_step "press 下次再说" click "$PROMPT" sButton2
e2e_step "prompt closes" wait-gone "$PROMPT" 10
e2e_step "the login goes on to the main window" wait-window "class:QzMainWindow" 30
e2e_step "close the main window" close "class:QzMainWindow"
e2e_wait_app_exit 20 || e2e_fail "the program did not end"
[ "$E2E_APP_RC" = "0" ] || e2e_fail "exit code $E2E_APP_RC, expected 0"
e2e_log "PASSED"
