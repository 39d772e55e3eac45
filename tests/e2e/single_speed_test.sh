#!/usr/bin/env bash
# The single-line speed test after a login with the demo account: "单个测速"
# opens the window "速度测试" 300 px right of and 20 px below the main
# window's top-left corner and lists one reply line for each of seven echoes
# to the chosen line (the demo lines are on loopback addresses, which answer);
# the retry button runs the series again; closing the window hides it; the
# line menu's "单个测速" tests the line chosen in the line box.
. "$(dirname "$0")/e2e-lib.sh"

MAIN="class:QzMainWindow"
SPEED="class:QzSpeedTestWindow"

# e2e_wait_replies <what> <line label> <seconds>: waits until the result list
# holds seven reply lines of the label.
e2e_wait_replies() {
    local what="$1" label="$2" secs="$3" got="" i
    local pattern="^${label}:  time(<10|=[0-9]+) ms\$"
    for i in $(seq 1 $(( secs * 5 ))); do
        got="$(drv get-lines "$SPEED" ListBox1 2>/dev/null | tr -d '\r')"
        if [ "$(printf '%s\n' "$got" | grep -cE "$pattern")" = "7" ] && [ "$(printf '%s\n' "$got" | wc -l)" = "7" ]; then
            e2e_log "ok: $what"
            printf '%s\n' "$got" | sed "s/^/[$E2E_NAME]    /"
            return 0
        fi
        sleep 0.2
    done
    e2e_fail "$what: expected seven reply lines of $label, got '$got'"
}

e2e_begin
e2e_start_service
e2e_clear_client_registry
# Remembered from an earlier run: the second area (华东地区), its second line.
e2e_remember_line 1 1

e2e_start_app
e2e_step "login window appears" wait-window "class:QzLoginWindow" 30
e2e_login demo demo1234
e2e_step "main window appears" wait-window "$MAIN" 30
e2e_wait_expect "line box: the remembered line chosen" \
    "$(printf '杭州电信01\n南京移动01\n合肥电信01\nindex=1')" 15 get-items "$MAIN" IPAddrTxt

# The button: the window appears next to the main window and fills.
e2e_step "click 单个测速" click "$MAIN" cesu
e2e_step "speed-test window appears" wait-window "$SPEED" 10
e2e_expect "its caption" "速度测试" get-title "$SPEED"
e2e_expect "its retry button" "重新测试" get-text "$SPEED" Button1
e2e_wait_replies "seven replies of 南京移动01" "南京移动01" 20
e2e_wait_expect "单个测速 is enabled again" "enabled=1 visible=1" 10 get-state "$MAIN" cesu
read -r main_left main_top _ _ <<<"$(drv get-rect "$MAIN" | tr -d '\r')"
read -r speed_left speed_top _ _ <<<"$(drv get-rect "$SPEED" | tr -d '\r')"
[ "$speed_left" = "$(( main_left + 300 ))" ] && [ "$speed_top" = "$(( main_top + 20 ))" ] ||
    e2e_fail "speed-test window at $speed_left,$speed_top; main window at $main_left,$main_top"
e2e_log "ok: the window is 300 px right of and 20 px below the main window's corner"
e2e_screenshot "speed-window"

# Retry: the list is cleared and filled again.
e2e_step "click 重新测试" click "$SPEED" Button1
e2e_wait_replies "seven replies again after the retry" "南京移动01" 20

# Closing hides the window; the line menu shows it again for another line.
e2e_step "close the speed-test window" close "$SPEED"
e2e_step "speed-test window is hidden" wait-gone "$SPEED" 10
e2e_step "choose 合肥电信01" select "$MAIN" IPAddrTxt 2
e2e_step "line menu: 单个测速" context-menu "$MAIN" vt1 1
e2e_step "speed-test window appears again" wait-window "$SPEED" 10
e2e_wait_replies "seven replies of 合肥电信01" "合肥电信01" 20
e2e_screenshot "speed-window-menu"

e2e_step "close the main window" close "$MAIN"
e2e_wait_app_exit 20 || e2e_fail "the program did not end after the main window closed"
[ "$E2E_APP_RC" = "0" ] || e2e_fail "exit code $E2E_APP_RC, expected 0"
e2e_log "PASSED"
