#!/usr/bin/env bash
# The advanced settings window from the main window's menu: it opens over the
# main window with option 1 and the manual list's own text; option 3 and OK
# store "3" and the Ali servers in the registry. Reopened, it shows option 3;
# option 6 with an empty list warns and stays open; Cancel then keeps the
# stored choice.
. "$(dirname "$0")/e2e-lib.sh"

MAIN="class:QzMainWindow"
ADV="class:QzAdvancedWindow"
BOX="class:#32770"
KEY='HKCU\Software\qzadslclient-demo'

reg_value() {
    wine reg query "$KEY" /v "$1" 2>/dev/null | tr -d '\r' | awk -v name="$1" '$1 == name {print $3}'
}

e2e_begin
e2e_start_service
e2e_clear_client_registry

e2e_start_app
e2e_step "login window appears" wait-window "class:QzLoginWindow" 30
e2e_login demo demo1234
e2e_step "main window appears" wait-window "$MAIN" 30

e2e_step "menu 高级设置" command "$MAIN" N15
e2e_step "advanced settings window appears" wait-window "$ADV" 10
e2e_expect "window title" "高级设置" get-title "$ADV"
e2e_expect "DNS group" "DNS设置" get-text "$ADV" sGroupBox5
e2e_expect "option 3 caption" "设置为阿里DNS(223.5.5.5,223.6.6.6)" get-text "$ADV" sRadioButton7
e2e_expect "nothing stored: option 1" "1" get-check "$ADV" sRadioButton2
e2e_expect "option 3 not chosen" "0" get-check "$ADV" sRadioButton7
e2e_expect "manual list, its own text" "202.96.128.86,202.96.134.33" get-text "$ADV" dnsiptxt
e2e_expect "tray option usable while idle" "enabled=1 visible=1" get-state "$ADV" taskmincheck
e2e_expect "window: on top, owned by the main window" "enabled=1 topmost=1 owner=QzMainWindow" \
    get-window-state "$ADV"
state="$(drv get-window-state "$MAIN" | tr -d '\r')"
case "$state" in enabled=0*) e2e_log "ok: the main window waits ($state)" ;;
    *) e2e_fail "main window state '$state', expected disabled" ;; esac
e2e_screenshot "advanced-window"

e2e_step "pick option 3" click "$ADV" sRadioButton7
e2e_expect "option 3 chosen" "1" get-check "$ADV" sRadioButton7
e2e_expect "option 1 released" "0" get-check "$ADV" sRadioButton2
e2e_step "press 确认" click "$ADV" sButton1
e2e_step "advanced settings window closes" wait-gone "$ADV" 10
state="$(drv get-window-state "$MAIN" | tr -d '\r')"
case "$state" in enabled=1*) e2e_log "ok: the main window is usable again" ;;
    *) e2e_fail "main window state '$state', expected enabled" ;; esac

got="$(reg_value selectdnsindex)"
[ "$got" = "3" ] || e2e_fail "selectdnsindex '$got', expected 3"
e2e_log "ok: selectdnsindex = 3"
got="$(reg_value selectdnsvalue)"
[ "$got" = "223.5.5.5,223.6.6.6" ] || e2e_fail "selectdnsvalue '$got', expected 223.5.5.5,223.6.6.6"
e2e_log "ok: selectdnsvalue = $got"

# A fresh window shows the stored choice.
e2e_step "menu 高级设置 again" command "$MAIN" N15
e2e_step "advanced settings window reappears" wait-window "$ADV" 10
e2e_expect "stored option 3 chosen" "1" get-check "$ADV" sRadioButton7
e2e_step "pick option 6" click "$ADV" sRadioButton6
e2e_step "empty the manual list" set-text "$ADV" dnsiptxt ""
e2e_step "press 确认" click "$ADV" sButton1
e2e_step "warning appears" wait-window "$BOX" 10
e2e_expect "warning text" "DNS IP不能为空" get-text "$BOX" 65535
e2e_screenshot "advanced-empty-list"
e2e_step "dismiss the warning" click "$BOX" 1
e2e_step "warning closes" wait-gone "$BOX" 10
e2e_step "the window stays open" wait-window "$ADV" 5
e2e_step "press 取消" click "$ADV" sButton2
e2e_step "advanced settings window closes" wait-gone "$ADV" 10
got="$(reg_value selectdnsindex)"
[ "$got" = "3" ] || e2e_fail "after Cancel selectdnsindex '$got', expected 3"
e2e_log "ok: Cancel kept the stored choice"

e2e_step "close the main window" close "$MAIN"
e2e_wait_app_exit 20 || e2e_fail "the program did not end"
[ "$E2E_APP_RC" = "0" ] || e2e_fail "exit code $E2E_APP_RC, expected 0"
e2e_log "PASSED"
