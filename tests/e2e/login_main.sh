#!/usr/bin/env bash
# A login with the demo account against the stand-in service: the main window
# opens with the demo areas in the area bar, the remembered area current and
# its lines in the line box and the list; clicking an area without lines
# leaves its title green and the list empty; another area fills the list;
# closing the window remembers the area and line and ends with exit code 0.
. "$(dirname "$0")/e2e-lib.sh"

MAIN="class:QzMainWindow"

e2e_begin
e2e_start_service
e2e_clear_client_registry
# Remembered from an earlier run: the second area, its second line.
e2e_remember_line 1 1

e2e_start_app
e2e_step "login window appears" wait-window "class:QzLoginWindow" 30
# Wine here has no browser engine: the banner pane shows its address as a link.
e2e_wait_expect "login banner pane: a link to its address" \
    "$(printf 'link\tSysLink\t<a>http://127.0.0.1:8006/qzclient168/top.htm</a>')" 10 web-pane "class:QzLoginWindow" wb1
e2e_login demo demo1234
e2e_step "main window appears" wait-window "$MAIN" 30
e2e_step "login window is gone" wait-gone "class:QzLoginWindow" 10

# The show sequence runs one second after the window is shown.
e2e_wait_expect "area bar: the demo areas, the remembered one current" \
    "$(printf '中转加速\n华东地区 [bold]\n华南地区\n西部地区\n华北地区\n智能分组')" 15 get-area-bar "$MAIN"
e2e_expect "line box: the remembered area's lines, the remembered line chosen" \
    "$(printf '杭州电信01\n南京移动01\n合肥电信01\nindex=1')" get-items "$MAIN" IPAddrTxt
e2e_expect "line list rows" \
    "$(printf '杭州电信01\tNA\t12%%\n南京移动01\tNA\t45%%\n合肥电信01\tNA\t90%%\nfocused=-1')" get-rows "$MAIN" vt1
e2e_expect "current line label" "当前节点：南京移动01" get-text "$MAIN" linelabel
e2e_expect "user label" "用户名：demo  有效期至2099-12-31" get-text "$MAIN" userlabel
e2e_expect "status label" "未连接" get-text "$MAIN" statuslabel
e2e_expect "banner pane" "http://127.0.0.1:8006/qzclient168/maintop.htm" get-text "$MAIN" web1
e2e_expect "news pane" "http://127.0.0.1:8006/qzclient168/news.htm" get-text "$MAIN" web2
e2e_expect "banner pane: a link to its address" \
    "$(printf 'link\tSysLink\t<a>http://127.0.0.1:8006/qzclient168/maintop.htm</a>')" web-pane "$MAIN" web1
e2e_expect "news pane: a link to its address" \
    "$(printf 'link\tSysLink\t<a>http://127.0.0.1:8006/qzclient168/news.htm</a>')" web-pane "$MAIN" web2
e2e_screenshot "main-window"

# An area without lines: its title turns green and bold, the list empties,
# the line box keeps the previous area's lines.
e2e_step "click 西部地区" click "$MAIN" 5003
e2e_wait_expect "area bar after the empty area" \
    "$(printf '中转加速\n华东地区\n华南地区\n西部地区 [bold] [coloured]\n华北地区\n智能分组')" 10 get-area-bar "$MAIN"
e2e_expect "list is empty" "focused=-1" get-rows "$MAIN" vt1
e2e_expect "line box keeps its lines" \
    "$(printf '杭州电信01\n南京移动01\n合肥电信01\nindex=1')" get-items "$MAIN" IPAddrTxt

e2e_step "click 华南地区" click "$MAIN" 5002
e2e_wait_expect "area bar after 华南地区" \
    "$(printf '中转加速\n华东地区\n华南地区 [bold]\n西部地区\n华北地区\n智能分组')" 10 get-area-bar "$MAIN"
e2e_expect "line box: 华南地区, first line" \
    "$(printf '广州电信01\n深圳联通01\n厦门电信01\nindex=0')" get-items "$MAIN" IPAddrTxt
e2e_expect "rows of 华南地区" \
    "$(printf '广州电信01\tNA\t20%%\n深圳联通01\tNA\t66%%\n厦门电信01\tNA\t5%%\nfocused=-1')" get-rows "$MAIN" vt1
e2e_screenshot "main-south"

e2e_step "close the main window" close "$MAIN"
e2e_wait_app_exit 20 || e2e_fail "the program did not end after the main window closed"
[ "$E2E_APP_RC" = "0" ] || e2e_fail "exit code $E2E_APP_RC, expected 0"
e2e_log "ok: exit code 0"
area="$(wine reg query 'HKLM\SOFTWARE\qzadslclient-demo' /v AREACombobox2 2>/dev/null | tr -d '\r' | awk '/AREACombobox2/ {print $3}')"
[ "$area" = "2" ] || e2e_fail "remembered area '$area', expected 2"
e2e_log "ok: the area is remembered"
e2e_log "PASSED"
