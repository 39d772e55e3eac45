#!/usr/bin/env bash
# The connection details window: after a dial the demo refuses (深圳联通01,
# 691) the help menu's "连接详情" shows the attempt with its steps, the error's
# code, the status text the user saw and the cause and what to try, while the
# main window's status line keeps its own text; "复制所选" puts the attempt on
# the clipboard. After a connect, opened from the tray menu's item, the window
# stays open while the main window disconnects (it is not modal) and follows:
# the attempt reads disconnected. "全部复制" copies both attempts, without the
# account's password and the tunnel's own address; the service's line
# addresses stay. Its layout fits at the display's DPI.
. "$(dirname "$0")/e2e-lib.sh"

MAIN="class:QzMainWindow"
DETAILS="class:QzDetailsWindow"

e2e_begin
e2e_start_service
e2e_clear_client_registry
e2e_remember_line 0 2

e2e_start_app
e2e_step "login window appears" wait-window "class:QzLoginWindow" 30
e2e_login demo demo1234
e2e_step "main window appears" wait-window "$MAIN" 30
e2e_wait_expect "line box: 江苏联通01 chosen" \
    "$(printf '上海电信01\n上海电信02\n江苏联通01\nindex=2')" 15 get-items "$MAIN" IPAddrTxt
e2e_step "click 模式一" click "$MAIN" rb_pptp

# The refused dial.
e2e_step "click 华南地区" click "$MAIN" 5002
e2e_step "choose 深圳联通01" select "$MAIN" IPAddrTxt 1
e2e_step "press 启动连接" click "$MAIN" btn_conn
e2e_wait_expect "status: the 691 text" "错误：691 用户名和密码无法验证" 15 get-text "$MAIN" statuslabel

e2e_step "help menu: 连接详情" command "$MAIN" mnu_details
e2e_step "the details window appears" wait-window "$DETAILS" 10
e2e_expect "its caption" "连接详情" get-title "$DETAILS"
e2e_expect "its copy button" "复制所选" get-text "$DETAILS" btn_copy
tree="$(drv get-tree "$DETAILS" tv_attempts | tr -d '\r')" || e2e_fail "the tree could not be read"
e2e_log "the tree:"
printf '%s\n' "$tree" | sed 's/^/    /'
first="$(printf '%s\n' "$tree" | head -1)"
case "$first" in "#1 "*深圳联通01*"拨号出错 691") ;; *) e2e_fail "the attempt's heading: '$first'" ;; esac
for want in "线路 深圳联通01（华南地区），模式一 (PPTP)，服务器 127.0.1.8" "拨号状态：" "代码 691" \
            "显示的状态“错误：691 用户名和密码无法验证”" "可能的原因：" "可以尝试：" "已挂断并删除拨号连接"; do
    printf '%s\n' "$tree" | grep -qF "$want" || e2e_fail "the tree does not show '$want'"
done
e2e_log "ok: the steps, the code, the status text shown and the help"
e2e_expect "the status line keeps its own text" "错误：691 用户名和密码无法验证" get-text "$MAIN" statuslabel
layout="$(drv check-layout "$DETAILS" | tr -d '\r')" || e2e_fail "the details window's layout: $(printf '%s' "$layout" | grep PROBLEM)"
e2e_log "ok: the details window's layout fits"
e2e_screenshot "details-691"

e2e_step "press 复制所选" click "$DETAILS" btn_copy
copied="$(drv get-clipboard | tr -d '\r')" || e2e_fail "no text on the clipboard"
printf '%s\n' "$copied" | grep -qF "深圳联通01" || e2e_fail "the copy lacks the line: $copied"
printf '%s\n' "$copied" | grep -qF "127.0.1.8" || e2e_fail "the copy lacks the line's address: $copied"
printf '%s\n' "$copied" | grep -qF "demo1234" && e2e_fail "the copy holds the password"
e2e_log "ok: the copy holds the attempt and not the password"
e2e_step "press 关闭" click "$DETAILS" btn_close
e2e_step "the details window hides" wait-gone "$DETAILS" 10

# A connection, and its end while the window is open.
e2e_step "click 中转加速" click "$MAIN" 5000
e2e_step "choose 江苏联通01" select "$MAIN" IPAddrTxt 2
e2e_step "press 启动连接" click "$MAIN" btn_conn
e2e_wait_expect "status: connected" "连接成功" 15 get-text "$MAIN" statuslabel
e2e_step "tray menu: 连接详情" command "$MAIN" tray_details
e2e_step "the details window appears again" wait-window "$DETAILS" 10
first="$(drv get-tree "$DETAILS" tv_attempts | tr -d '\r' | head -1)"
case "$first" in "#2 "*江苏联通01*"已连接") e2e_log "ok: newest first: '$first'" ;; *) e2e_fail "the newest attempt: '$first'" ;; esac
e2e_step "press 断开连接 with the details window open" click "$MAIN" btn_disconn
e2e_wait_expect "status: disconnected" "连接已经断开" 10 get-text "$MAIN" statuslabel
for i in $(seq 1 25); do
    first="$(drv get-tree "$DETAILS" tv_attempts | tr -d '\r' | head -1)"
    case "$first" in *"已断开") break ;; esac
    sleep 0.2
done
case "$first" in "#2 "*江苏联通01*"已断开") e2e_log "ok: the window followed: '$first'" ;;
    *) e2e_fail "the window did not follow the disconnect: '$first'" ;; esac
e2e_step "press 全部复制" click "$DETAILS" btn_copyall
copied="$(drv get-clipboard | tr -d '\r')" || e2e_fail "no text on the clipboard"
printf '%s\n' "$copied" | grep -q "^#2 .*江苏联通01" || e2e_fail "the copy lacks the connection: $copied"
printf '%s\n' "$copied" | grep -q "^#1 .*深圳联通01" || e2e_fail "the copy lacks the refused dial: $copied"
printf '%s\n' "$copied" | grep -qF "127.0.1.3" || e2e_fail "the copy lacks the line's address: $copied"
printf '%s\n' "$copied" | grep -qF "demo1234" && e2e_fail "the copy holds the password"
printf '%s\n' "$copied" | grep -q "10\.8\.0\.[0-9]" && e2e_fail "the copy holds the tunnel's own address: $copied"
e2e_log "ok: both attempts copied, without the password and the tunnel's address"
e2e_screenshot "details-connected"
e2e_step "Escape closes it" close "$DETAILS"
e2e_step "the details window hides" wait-gone "$DETAILS" 10

e2e_step "close the main window" close "$MAIN"
e2e_wait_app_exit 20 || e2e_fail "the program did not end after the main window closed"
[ "$E2E_APP_RC" = "0" ] || e2e_fail "exit code $E2E_APP_RC, expected 0"
e2e_log "PASSED"
