#!/usr/bin/env bash
# Account self-service against the stand-in service: a new account registered
# from the login window (after a refused check) logs in; the main menu's
# "修改密码" changes its password and "帐户充值" recharges it with a demo card;
# after a restart the old password is refused, the new one logs in, and the
# status strip shows the validity the card added.
. "$(dirname "$0")/e2e-lib.sh"

LOGIN="class:QzLoginWindow"
MAIN="class:QzMainWindow"
REG="class:QzRegisterWindow"
RECHARGE="class:QzRechargeWindow"
PASS="class:QzPasswordWindow"
BOX="class:#32770"

# e2e_box <what> <expected text>: a message box with the text; OK closes it.
e2e_box() {
    e2e_step "$1: message box" wait-window "$BOX" 20
    e2e_expect "$1: message" "$2" get-text "$BOX" 65535
    e2e_step "$1: OK" click "$BOX" 1
    e2e_step "$1: box closes" wait-gone "$BOX" 10
}

# e2e_wait_prefix <what> <prefix> <seconds> <driver command...>: repeats the
# driver command until its text begins with the prefix (the validity text may
# go on with the minutes left).
e2e_wait_prefix() {
    local what="$1" want="$2" secs="$3"
    shift 3
    local got="" i
    for i in $(seq 1 $(( secs * 5 ))); do
        got="$(drv "$@" 2>/dev/null | tr -d '\r')"
        case "$got" in
        "$want"*) e2e_log "ok: $what = '$got'"; return 0 ;;
        esac
        sleep 0.2
    done
    e2e_fail "$what: expected '$want...', got '$got'"
}

TODAY="$(date +%F)"
LATER="$(date -d '+30 days' +%F)"

e2e_begin
e2e_start_service
e2e_clear_client_registry

e2e_start_app
e2e_step "login window appears" wait-window "$LOGIN" 30
e2e_step "click 帐户注册" click "$LOGIN" sButton1
e2e_step "registration window appears" wait-window "$REG" 10
e2e_step "type the user name" set-text "$REG" UserID "e2euser"
e2e_step "type the password" set-text "$REG" Upassword "e2epass1"
e2e_step "type the confirmation" set-text "$REG" Upassword2 "e2epass1"
e2e_step "submit without contact information" click "$REG" sButton1
e2e_box "no contact information" "联系信息至少要填写一项"
e2e_expect "the window stays with the entries as typed" "e2euser" get-text "$REG" UserID
e2e_step "type a QQ number" set-text "$REG" User_QQ "12345"
e2e_step "submit" click "$REG" sButton1
e2e_box "registration" "注册成功"
e2e_step "registration window closes" wait-gone "$REG" 10

e2e_login e2euser e2epass1
e2e_step "main window appears for the new account" wait-window "$MAIN" 30
e2e_wait_prefix "status strip: the new account, valid today" "用户名：e2euser  有效期至$TODAY" 15 \
    get-text "$MAIN" userlabel
e2e_screenshot "new-account"

e2e_step "menu 修改密码" command "$MAIN" N4
e2e_step "password window appears" wait-window "$PASS" 10
e2e_expect "password window title" "修改密码" get-title "$PASS"
e2e_expect "password window owned by the main window" "enabled=1 topmost=0 owner=QzMainWindow" \
    get-window-state "$PASS"
e2e_step "type the user name" set-text "$PASS" UserID "e2euser"
e2e_step "type the old password" set-text "$PASS" Upassword "e2epass1"
e2e_step "type the new password" set-text "$PASS" Upassword1 "e2epass2"
e2e_step "type it again with a trailing blank" set-text "$PASS" Upassword2 "e2epass2 "
e2e_step "submit" click "$PASS" sButton1
e2e_box "different confirmation" "输入的二次密码不一致"
e2e_step "type it again" set-text "$PASS" Upassword2 "e2epass2"
e2e_screenshot "password-window"
e2e_step "submit" click "$PASS" sButton1
e2e_box "password change" "修改成功"
e2e_step "password window closes" wait-gone "$PASS" 10

e2e_step "menu 帐户充值" command "$MAIN" N3
e2e_step "recharge window appears" wait-window "$RECHARGE" 10
e2e_step "type the user name" set-text "$RECHARGE" UserID "e2euser"
e2e_step "type the password" set-text "$RECHARGE" Upassword "e2epass2"
e2e_step "type the card number" set-text "$RECHARGE" mycardid "100000000000000001"
e2e_step "type the card password" set-text "$RECHARGE" mycardpass "qzcard000001"
e2e_step "submit" click "$RECHARGE" sButton1
e2e_box "recharge" "充值成功"
e2e_step "recharge window closes" wait-gone "$RECHARGE" 10

e2e_step "close the main window" close "$MAIN"
e2e_wait_app_exit 20 || e2e_fail "the program did not end after the main window closed"

e2e_start_app
e2e_step "login window appears again" wait-window "$LOGIN" 30
e2e_login e2euser e2epass1
e2e_box "the old password" "用户名或密码错误"
# The box goes before its attempt has ended: the refusal in the status line
# says the attempt is over and the window takes the next one.
e2e_wait_expect "status line: the refusal" "用户名或密码错误" 10 get-text "$LOGIN" Label3
e2e_login e2euser e2epass2
e2e_step "main window appears with the new password" wait-window "$MAIN" 30
e2e_wait_prefix "status strip: the validity the card added" "用户名：e2euser  有效期至$LATER" 15 \
    get-text "$MAIN" userlabel
e2e_screenshot "recharged"
e2e_step "close the main window" close "$MAIN"
e2e_wait_app_exit 20 || e2e_fail "the program did not end"
[ "$E2E_APP_RC" = "0" ] || e2e_fail "exit code $E2E_APP_RC, expected 0"
e2e_log "PASSED"
