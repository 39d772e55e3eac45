#!/usr/bin/env bash
# The login window of the demo flavour: it opens in Simplified Chinese, the
# language box switches it to English, and closing it without a login ends the
# program with exit code 0 and writes no login choice to the registry.
. "$(dirname "$0")/e2e-lib.sh"

ZH_TITLE="澄川动态IP客户端 v16.8"
EN_TITLE="QZ ADSL Network Client v16.8"
KEY='HKCU\Software\qzadslclient-demo'

e2e_begin
# Start from no stored language choice (the prefix is kept between runs).
wine reg delete "$KEY" /v savelang /f >/dev/null 2>&1

e2e_start_app
e2e_step "login window appears" wait-window "$ZH_TITLE" 30
e2e_expect "login button, built-in caption" "登  陆" get-text "class:QzLoginWindow" btn_login
e2e_expect "language items" "$(printf '简体中文\nEnglish\n繁体中文\nindex=0')" get-items "class:QzLoginWindow" lang
e2e_screenshot "login-chinese"

e2e_step "choose English" select "$ZH_TITLE" lang 1
e2e_step "title switches" wait-window "$EN_TITLE" 10
e2e_expect "window title" "$EN_TITLE" get-title "class:QzLoginWindow"
e2e_expect "login button" "Login" get-text "$EN_TITLE" btn_login
e2e_expect "cancel button" "Cancel" get-text "$EN_TITLE" btn_exit
e2e_expect "status line" "Welcome to use QZ ADSL Network Client v16.8" get-text "$EN_TITLE" Label3
e2e_screenshot "login-english"

e2e_step "close the login window" close "$EN_TITLE"
e2e_wait_app_exit 20 || e2e_fail "the program did not end after the login window closed"
[ "$E2E_APP_RC" = "0" ] || e2e_fail "exit code $E2E_APP_RC, expected 0"
e2e_log "ok: exit code 0"

# A language chosen before an abandoned login is not remembered.
if wine reg query "$KEY" /v savelang >/dev/null 2>&1; then
    e2e_fail "savelang was written without a successful login"
fi
e2e_log "ok: nothing saved"
e2e_log "PASSED"
