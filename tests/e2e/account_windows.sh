#!/usr/bin/env bash
# The login window's account buttons: "帐户注册" opens the registration window
# over the login window, which waits disabled until the window's cancel button
# closes it; after a switch to English the next opening shows English texts
# and its close box closes it; "帐户充值" opens the recharge window. Closing
# the login window then ends the program with exit code 0.
. "$(dirname "$0")/e2e-lib.sh"

LOGIN="class:QzLoginWindow"
REG="class:QzRegisterWindow"
RECHARGE="class:QzRechargeWindow"

e2e_begin
# Start from no stored language choice (the prefix is kept between runs).
wine reg delete 'HKCU\Software\qzadslclient-demo' /v savelang /f >/dev/null 2>&1

e2e_start_app
e2e_step "login window appears" wait-window "$LOGIN" 30
e2e_expect "register button" "帐户注册" get-text "$LOGIN" sButton1

e2e_step "click 帐户注册" click "$LOGIN" sButton1
e2e_step "registration window appears" wait-window "$REG" 10
e2e_expect "registration window title" "帐户注册" get-title "$REG"
e2e_expect "user name label" "用户名:" get-text "$REG" sLabel1
e2e_expect "confirmation label" "确认密码:" get-text "$REG" sLabel3
e2e_expect "QQ label" "QQ:" get-text "$REG" sLabel8
e2e_expect "contact note" "联系信息至少要填写一项" get-text "$REG" sLabel9
e2e_expect "submit button" "注册" get-text "$REG" sButton1
e2e_expect "cancel button" "取消" get-text "$REG" sButton2
e2e_expect "window: on top, owned by the login window" "enabled=1 topmost=1 owner=QzLoginWindow" \
    get-window-state "$REG"
e2e_expect "the login window waits" "enabled=0 topmost=1 owner=-" get-window-state "$LOGIN"
e2e_screenshot "register-window"

e2e_step "press 取消" click "$REG" sButton2
e2e_step "registration window closes" wait-gone "$REG" 10
e2e_expect "the login window is usable again" "enabled=1 topmost=1 owner=-" get-window-state "$LOGIN"

# Texts are set for the current language at each showing.
e2e_step "choose English" select "$LOGIN" lang 1
e2e_step "click Register" click "$LOGIN" sButton1
e2e_step "registration window appears again" wait-window "$REG" 10
e2e_expect "English title" "Register" get-title "$REG"
e2e_expect "English label" "Confirm Password:" get-text "$REG" sLabel3
e2e_expect "English cancel" "Cancel" get-text "$REG" sButton2
e2e_expect "a fresh window: empty user name" "" get-text "$REG" UserID
e2e_screenshot "register-window-english"
e2e_step "close box" close "$REG"
e2e_step "registration window closes by its close box" wait-gone "$REG" 10

e2e_step "click Top Up" click "$LOGIN" sButton2
e2e_step "recharge window appears" wait-window "$RECHARGE" 10
e2e_expect "recharge window title" "Top Up by Pre-paid cards" get-title "$RECHARGE"
e2e_expect "card label" "Card ID:" get-text "$RECHARGE" sLabel3
e2e_expect "submit button" "Submit" get-text "$RECHARGE" sButton1
e2e_expect "buy-card button is hidden" "enabled=1 visible=0" get-state "$RECHARGE" sButton3
# (Owned by an always-on-top window, it is on top too.)
e2e_expect "recharge window owned by the login window" "enabled=1 topmost=1 owner=QzLoginWindow" \
    get-window-state "$RECHARGE"
e2e_screenshot "recharge-window"
e2e_step "press Cancel" click "$RECHARGE" sButton2
e2e_step "recharge window closes" wait-gone "$RECHARGE" 10

e2e_step "close the login window" close "$LOGIN"
e2e_wait_app_exit 20 || e2e_fail "the program did not end after the login window closed"
[ "$E2E_APP_RC" = "0" ] || e2e_fail "exit code $E2E_APP_RC, expected 0"
e2e_log "PASSED"
