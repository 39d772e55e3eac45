#!/usr/bin/env bash
# The windows at 100, 150 and 200 % (LogPixels 96, 144 and 192, set in a Wine
# prefix of this test's own so the other tests keep 96): at each size the
# login window, the registration and recharge windows, the update prompt, the
# main window (idle, and connected with the traffic text in the status
# strip), the password, advanced settings, speed-test and connection details
# windows are checked with qzdriver check-layout: each has the size's DPI,
# every control lies inside its parent, no sibling controls overlap (a group
# box or frame may hold others) and no text is cut. A screenshot of each
# window at each size and the list of its controls
# (dpi_layout-<window>-<dpi>.png / .txt) are kept in e2e-artifacts; the test
# fails at the end when any check found a problem.
. "$(dirname "$0")/e2e-lib.sh"

LOGIN="class:QzLoginWindow"
MAIN="class:QzMainWindow"
PROMPT="class:QzUpdateWindow"
REG="class:QzRegisterWindow"
RECHARGE="class:QzRechargeWindow"
PASS="class:QzPasswordWindow"
ADV="class:QzAdvancedWindow"
SPEED="class:QzSpeedTestWindow"
DETAILS="class:QzDetailsWindow"

# The main window at 200 % is about 1600 x 1300 pixels.
E2E_SCREEN=1920x1440x24
# Each size needs a desktop of its own (made at the size's DPI), so the
# desktop is not held across the program's restarts here.
E2E_HOLD_DESKTOP=0
export WINEPREFIX="$E2E_BUILD/wineprefix-dpi"
trap 'e2e_cleanup; qz_wine_stop' EXIT

FAILED_CHECKS=()
declare -A SIZE96

# dpi_check <name> <window> [parked control...]: a screenshot of the window
# and the layout check at the current DPI.
dpi_check() {
    local name="$1" window="$2"
    shift 2
    local base="$E2E_ARTIFACTS/$E2E_NAME-$name-$DPI"
    sleep 0.5   # painted
    local l t r b
    read -r l t r b <<<"$(drv get-rect "$window" | tr -d '\r')"
    if [ -n "${b:-}" ] && import -display "$DISPLAY" -window root -crop "$((r - l))x$((b - t))+$l+$t" +repage \
            "$base.png" 2>/dev/null; then
        e2e_log "screenshot: $base.png"
    fi
    local rc=0
    drv check-layout "$window" --dpi "$DPI" "$@" >"$base.raw" || rc=1
    tr -d '\r' <"$base.raw" >"$base.txt"
    rm -f "$base.raw"
    # The window's client area scales with the DPI (its size at 96 dpi was
    # kept by the first round).
    local size w h
    size="$(head -1 "$base.txt" | sed -n 's/.* client=\([0-9]*x[0-9]*\).*/\1/p')"
    w="${size%x*}"
    h="${size#*x}"
    [ -n "$w" ] || e2e_fail "$name: no client size in '$(head -1 "$base.txt")'"
    if [ "$DPI" = 96 ]; then
        SIZE96[$name]="$w $h"
    else
        local w96 h96
        read -r w96 h96 <<<"${SIZE96[$name]}"
        [ $((w - w96 * DPI / 96)) -ge -1 ] && [ $((w - w96 * DPI / 96)) -le 1 ] &&
            [ $((h - h96 * DPI / 96)) -ge -1 ] && [ $((h - h96 * DPI / 96)) -le 1 ] ||
            e2e_fail "$name at $DPI dpi: client ${w}x$h, at 96 dpi ${w96}x$h96"
    fi
    if [ "$rc" = 0 ]; then
        e2e_log "ok: $name at $DPI dpi: $(($(wc -l <"$base.txt") - 1)) controls in place"
    else
        grep '^PROBLEM' "$base.txt" | sed "s/^/[$E2E_NAME] $name at $DPI dpi: /"
        FAILED_CHECKS+=("$name@$DPI")
    fi
}

e2e_begin
e2e_start_service
# The update prompt appears at every login.
e2e_service_control "version?latest=16.9&mode=1"

for DPI in 96 144 192; do
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$DPI" /f >/dev/null 2>&1 ||
        e2e_fail "cannot set LogPixels"
    e2e_clear_client_registry
    # 中转加速; its third line 江苏联通01 connects in about two seconds.
    e2e_remember_line 0 0

    e2e_start_app
    e2e_step "login window appears ($DPI dpi)" wait-window "$LOGIN" 30
    e2e_wait_expect "the banner pane shows its link" \
        "$(printf 'link\tSysLink\t<a>http://127.0.0.1:8006/qzclient168/top.htm</a>')" 10 web-pane "$LOGIN" wb1
    dpi_check login "$LOGIN"

    e2e_step "click 帐户注册" click "$LOGIN" sButton1
    e2e_step "registration window appears" wait-window "$REG" 10
    dpi_check register "$REG"
    e2e_step "close it" close "$REG"
    e2e_step "registration window closes" wait-gone "$REG" 10
    e2e_step "click 帐户充值" click "$LOGIN" sButton2
    e2e_step "recharge window appears" wait-window "$RECHARGE" 10
    dpi_check recharge "$RECHARGE"
    e2e_step "close it" close "$RECHARGE"
    e2e_step "recharge window closes" wait-gone "$RECHARGE" 10

    e2e_login demo demo1234
    e2e_step "update prompt appears" wait-window "$PROMPT" 20
    dpi_check update "$PROMPT"
    e2e_step "press 下次再说" click "$PROMPT" sButton2
    e2e_step "main window appears" wait-window "$MAIN" 30
    lines=""
    for i in $(seq 1 75); do
        lines="$(drv get-items "$MAIN" IPAddrTxt | tr -d '\r' | head -3 | tr '\n' ' ')"
        [ "$lines" = "上海电信01 上海电信02 江苏联通01 " ] && break
        sleep 0.2
    done
    [ "$lines" = "上海电信01 上海电信02 江苏联通01 " ] || e2e_fail "line box: '$lines'"
    e2e_step "choose 江苏联通01" select "$MAIN" IPAddrTxt 2
    # sLabel2 and sLabel5 label boxes that are kept outside the client area.
    dpi_check main "$MAIN" sLabel2 sLabel5

    e2e_step "menu 修改密码" command "$MAIN" N4
    e2e_step "password window appears" wait-window "$PASS" 10
    dpi_check password "$PASS"
    e2e_step "close it" close "$PASS"
    e2e_step "password window closes" wait-gone "$PASS" 10
    e2e_step "menu 高级设置" command "$MAIN" N15
    e2e_step "advanced settings window appears" wait-window "$ADV" 10
    dpi_check advanced "$ADV"
    e2e_step "close it" close "$ADV"
    e2e_step "advanced settings window closes" wait-gone "$ADV" 10
    e2e_step "click 单个测速" click "$MAIN" cesu
    e2e_step "speed-test window appears" wait-window "$SPEED" 10
    e2e_wait_expect "单个测速 is enabled again" "enabled=1 visible=1" 20 get-state "$MAIN" cesu
    dpi_check speed "$SPEED"
    e2e_step "close it" close "$SPEED"
    e2e_step "speed-test window closes" wait-gone "$SPEED" 10

    # Connected: the status strip holds the line, the address and the
    # traffic and online time.
    e2e_step "click 模式一" click "$MAIN" rb_pptp
    e2e_step "press 启动连接" click "$MAIN" btn_conn
    e2e_wait_expect "status: connected" "连接成功" 15 get-text "$MAIN" statuslabel
    traffic=""
    for i in $(seq 1 50); do
        traffic="$(drv get-text "$MAIN" datalabel | tr -d '\r')"
        [ -n "$traffic" ] && break
        sleep 0.2
    done
    [ -n "$traffic" ] || e2e_fail "no traffic text"
    dpi_check main-connected "$MAIN" sLabel2 sLabel5
    e2e_step "press 断开连接" click "$MAIN" btn_disconn
    e2e_wait_expect "status: disconnected" "连接已经断开" 10 get-text "$MAIN" statuslabel
    e2e_step "menu 连接详情" command "$MAIN" mnu_details
    e2e_step "details window appears" wait-window "$DETAILS" 10
    dpi_check details "$DETAILS"
    e2e_step "close it" close "$DETAILS"
    e2e_step "details window closes" wait-gone "$DETAILS" 10

    e2e_step "close the main window" close "$MAIN"
    e2e_wait_app_exit 20 || e2e_fail "the program did not end after the main window closed"
done

if [ "${#FAILED_CHECKS[@]}" -gt 0 ]; then
    e2e_fail "layout problems in: ${FAILED_CHECKS[*]}"
fi
e2e_log "PASSED"
