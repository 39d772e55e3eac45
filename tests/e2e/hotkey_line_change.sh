#!/usr/bin/env bash
# The hot key changes line: in the demo flavour, with "启用手工换IP热键" ticked,
# a connection to 上海电信01 is up; the system's WM_HOTKEY (with the identifier
# the client registered) hangs it up and dials the next row, 上海电信02. A
# second press at once meets the one-click lock and its warning.
. "$(dirname "$0")/e2e-lib.sh"

MAIN="class:QzMainWindow"
BOX="class:#32770"

e2e_begin
e2e_start_service
e2e_clear_client_registry
# Remembered from an earlier run: 中转加速, its first line 上海电信01.
e2e_remember_line 0 0
# The hot key on from an earlier run: the settings load registers it.
wine reg add 'HKCU\Software\qzadslclient-demo' /v shortcutkeycheck /t REG_DWORD /d 1 /f >/dev/null 2>&1
wine reg add 'HKCU\Software\qzadslclient-demo' /v shortcutname /t REG_SZ /d F6 /f >/dev/null 2>&1
demo_dir="$(dirname "$E2E_DEMO")"
rm -f "$demo_dir/qzadsl-demo-dials.log"

e2e_start_app
e2e_step "login window appears" wait-window "class:QzLoginWindow" 30
e2e_login demo demo1234
e2e_step "main window appears" wait-window "$MAIN" 30
e2e_wait_expect "line box: 上海电信01 chosen" \
    "$(printf '上海电信01\n上海电信02\n江苏联通01\nindex=0')" 15 get-items "$MAIN" IPAddrTxt
e2e_expect "hot key ticked" "1" get-check "$MAIN" shortcutkeycheck

# Mode one: no L2TP preparation on this computer's first use.
# The user picks the line in the list: the line change goes on from that row.
e2e_step "click the row of 上海电信01" click-row "$MAIN" vt1 0
e2e_wait_expect "the row has the focus" \
    "$(printf '上海电信01\tNA\t32%%\n上海电信02\tNA\t58%%\n江苏联通01\tNA\t75%%\nfocused=0')" 10 get-rows "$MAIN" vt1
e2e_step "choose 模式一" click "$MAIN" rb_pptp
e2e_expect "mode one chosen" "1" get-check "$MAIN" rb_pptp
e2e_step "press 启动连接" click "$MAIN" btn_conn
e2e_wait_expect "status: connected" "连接成功" 15 get-text "$MAIN" statuslabel
e2e_expect "line label" "连接线路：上海电信01" get-text "$MAIN" linelabel

key="$(drv get-text "$MAIN" shortcutname | tr -d '\r')"
case "$key" in F6) vk=0x75 ;; F7) vk=0x76 ;; F8) vk=0x77 ;; F9) vk=0x78 ;; F10) vk=0x79 ;; F11) vk=0x7A ;;
    F12) vk=0x7B ;; HOME) vk=0x24 ;; END) vk=0x23 ;; *) e2e_fail "hot key name '$key'" ;; esac
e2e_step "press the hot key $key (WM_HOTKEY)" hotkey "$MAIN" "$vk"
e2e_wait_expect "line label: the next row" "连接线路：上海电信02" 15 get-text "$MAIN" linelabel
e2e_wait_expect "status: connected again" "连接成功" 15 get-text "$MAIN" statuslabel
grep -q "127.0.1.2" "$demo_dir/qzadsl-demo-dials.log" || e2e_fail "no dial of 127.0.1.2 recorded"
e2e_log "ok: 127.0.1.2 dialled"
e2e_screenshot "changed"

e2e_step "press the hot key again at once" hotkey "$MAIN" "$vk"
e2e_step "the refusal appears" wait-window "$BOX" 10
e2e_expect "refusal text" "你更换IP太频繁了，别累坏了，请稍等一下即可" get-text "$BOX" 65535
e2e_step "answer OK" click "$BOX" 1
e2e_expect "still on 上海电信02" "连接线路：上海电信02" get-text "$MAIN" linelabel

e2e_step "close the main window" close "$MAIN"
e2e_step "the close question appears" wait-window "$BOX" 10
e2e_step "answer Yes" click "$BOX" 6
e2e_wait_app_exit 20 || e2e_fail "the program did not end"
[ "$E2E_APP_RC" = "0" ] || e2e_fail "exit code $E2E_APP_RC, expected 0"
e2e_log "PASSED"
