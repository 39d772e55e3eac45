#!/usr/bin/env bash
# The windows at 100, 150 and 200 % (LogPixels 96, 144 and 192, set in a Wine
# prefix of this test's own so the other tests keep 96), each in Simplified
# Chinese, English and Traditional Chinese (the language saved by an earlier
# login): at each size and in each language the login window, the
# registration and recharge windows, the update prompt, the main window
# (idle, dialling, connected with the longest and a short traffic text in
# the status strip, disconnected again, after a refused and an abandoned
# dial, and during a batch speed test), the password, advanced settings,
# speed-test and connection details windows are checked with qzdriver
# check-layout: each has the size's DPI and its client size, every control
# lies inside its parent, no sibling controls overlap (a group box or frame
# may hold others) and every text fits its control as the control sets it, in
# the control's own font: a label, button, check box, option or group caption
# that is cut, wrapped where it should not wrap or elided is a problem, named
# with the window, the control, the language, the DPI and the pixels missing.
# The list of each window's controls (dpi_layout-<window>-<lang>-<dpi>.txt)
# is kept in e2e-artifacts, with a screenshot of each window that has a
# problem; the test fails at the end when any check found one.
#
# Under Wine the windows' message font is Wine's Tahoma (fonts-wine) and
# Chinese is drawn by WenQuanYi Micro Hei (fonts-wqy-microhei, linked to it);
# Wine maps no text to Traditional characters, so in the Traditional round
# the client's own texts stay Simplified, shown through the Traditional code
# paths (the service sends the line names in Traditional). DPI_LAYOUT_DPIS and
# DPI_LAYOUT_LANGS (e.g. "96", "en") narrow a run by hand to those sizes and
# languages.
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
# The main window: the status strip's labels whose texts come from the
# service (the line's name, the account text) may be elided (with a tool tip)
# while the strip is full; the program's own texts (the status, the mode, the
# address, the traffic) never. sLabel2 and sLabel5 label boxes that are kept
# outside the client area.
MAIN_ARGS="--free linelabel,userlabel sLabel2 sLabel5"

# The main window at 200 % is about 1600 x 1300 pixels.
E2E_SCREEN=1920x1440x24
# Each size needs a desktop of its own (made at the size's DPI), so the
# desktop is not held across the program's restarts here.
E2E_HOLD_DESKTOP=0
export WINEPREFIX="$E2E_BUILD/wineprefix-dpi"
trap 'e2e_cleanup; qz_wine_stop' EXIT

FAILED_CHECKS=()
# The client size of each window at 96 dpi (a main window whose menu bar
# wrapped to a second line would have less).
declare -A SIZE96=([login]="349 358" [register]="287 381" [recharge]="254 219" [update]="379 94"
    [main]="791 603" [password]="290 181" [advanced]="380 310" [speed]="280 214"
    [details]="640 420")

# dpi_check <name> <window> [parked control...]: the layout check of the
# window at the current DPI and language, with a screenshot when it finds a
# problem.
dpi_check() {
    local name="$1" window="$2"
    shift 2
    local base="$E2E_ARTIFACTS/$E2E_NAME-$name-$LANG_NAME-$DPI"
    sleep 0.2   # painted
    local rc=0
    drv check-layout "$window" --dpi "$DPI" "$@" >"$base.raw" || rc=1
    if [ "$rc" = 1 ]; then
        # Read again a moment later: a window caught while it lays itself out
        # (the status strip when a text has just changed) has settled; a
        # text that does not fit is still cut.
        sleep 1
        rc=0
        drv check-layout "$window" --dpi "$DPI" "$@" >"$base.raw" || rc=1
    fi
    tr -d '\r' <"$base.raw" >"$base.txt"
    rm -f "$base.raw"
    # The window's client area is its design's, scaled with the DPI.
    local size w h w96 h96
    size="$(head -1 "$base.txt" | sed -n 's/.* client=\([0-9]*x[0-9]*\).*/\1/p')"
    w="${size%x*}"
    h="${size#*x}"
    [ -n "$w" ] || e2e_fail "$name: no client size in '$(head -1 "$base.txt")'"
    read -r w96 h96 <<<"${SIZE96[${name%%-*}]}"
    if ! { [ $((w - w96 * DPI / 96)) -ge -1 ] && [ $((w - w96 * DPI / 96)) -le 1 ] &&
            [ $((h - h96 * DPI / 96)) -ge -1 ] && [ $((h - h96 * DPI / 96)) -le 1 ]; }; then
        echo "PROBLEM: client ${w}x$h, the design's ${w96}x$h96 at 96 dpi" >>"$base.txt"
        rc=1
    fi
    if [ "$rc" = 0 ]; then
        e2e_log "ok: $name, $LANG_NAME, $DPI dpi: $(($(wc -l <"$base.txt") - 1)) controls in place"
    else
        grep '^PROBLEM' "$base.txt" | sed "s/^/[$E2E_NAME] $name, $LANG_NAME, $DPI dpi: /"
        FAILED_CHECKS+=("$name/$LANG_NAME/$DPI")
        local l t r b
        read -r l t r b <<<"$(drv get-rect "$window" | tr -d '\r')"
        if [ -n "${b:-}" ] && import -display "$DISPLAY" -window root -crop "$((r - l))x$((b - t))+$l+$t" +repage \
                "$base.png" 2>/dev/null; then
            e2e_log "screenshot: $base.png"
        fi
    fi
}

# connected_and_back <suffix>: after 启动连接, the main window connected (once
# the traffic text shows) and disconnected again, each checked.
connected_and_back() {
    e2e_wait_expect "status: connected" "$CONNECTED" 15 get-text "$MAIN" statuslabel
    local traffic="" i
    for i in $(seq 1 50); do
        traffic="$(drv get-text "$MAIN" datalabel | tr -d '\r')"
        [ -n "$traffic" ] && break
        sleep 0.2
    done
    [ -n "$traffic" ] || e2e_fail "no traffic text"
    dpi_check "main-connected$1" "$MAIN" $MAIN_ARGS
    e2e_step "press 断开连接" click "$MAIN" btn_disconn
    e2e_wait_expect "status: disconnected" "$DISCONNECTED" 10 get-text "$MAIN" statuslabel
    dpi_check "main-disconnected$1" "$MAIN" $MAIN_ARGS
}

e2e_begin
e2e_start_service
# The update prompt appears at every login.
e2e_service_control "version?latest=16.9&mode=1"

# The languages by the login window's item (the saved choice): name, item.
LANGS=("zh-Hans 0" "en 1" "zh-Hant 2")
for DPI in ${DPI_LAYOUT_DPIS:-96 144 192}; do
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$DPI" /f >/dev/null 2>&1 ||
      e2e_fail "cannot set LogPixels"
  for lang in "${LANGS[@]}"; do
    read -r LANG_NAME LANG_ITEM <<<"$lang"
    [ -z "${DPI_LAYOUT_LANGS:-}" ] || [[ " $DPI_LAYOUT_LANGS " == *" $LANG_NAME "* ]] || continue
    e2e_clear_client_registry
    # 中转加速; its third line 江苏联通01 connects in about two seconds.
    e2e_remember_line 0 0
    wine reg add 'HKCU\Software\qzadslclient-demo' /v savelang /t REG_SZ /d "$LANG_ITEM" /f >/dev/null 2>&1 ||
        e2e_fail "cannot save the language"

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
    if [ "$LANG_NAME" = en ]; then
        CONNECTED="Connected" DISCONNECTED="Disconected" PAUSE="Pause Speed"
        TIMEDOUT="Unable to connect, please replace the other line retry"
        REFUSED="Error:691 Username or password cannot be verified"
    else
        CONNECTED="连接成功" DISCONNECTED="连接已经断开" PAUSE="暂停测速" TIMEDOUT="不能连接，请更换其它线路再试"
        REFUSED="错误：691 用户名和密码无法验证"
    fi
    # The line names come in the language of the list (江苏联通01 is the
    # third line in each).
    lines=0
    for i in $(seq 1 75); do
        lines="$(drv get-items "$MAIN" IPAddrTxt | tr -d '\r' | grep -vc '^index=')"
        [ "$lines" -ge 3 ] && break
        sleep 0.2
    done
    [ "$lines" -ge 3 ] || e2e_fail "line box: $lines lines"
    e2e_step "choose the third line (江苏联通01)" select "$MAIN" IPAddrTxt 2
    dpi_check main "$MAIN" $MAIN_ARGS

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
    # The dial takes about two seconds: the status strip while it runs (or,
    # on a slow machine, just after).
    dpi_check main-dialling "$MAIN" $MAIN_ARGS
    # The traffic counters of this line start near the top of their 32 bits:
    # the longest the traffic text gets.
    connected_and_back ""
    e2e_step "click 华南地区" click "$MAIN" 5002
    # A line whose counters start small: the traffic text is short, so the
    # strip has room for every other text.
    e2e_step "choose 广州电信01" select "$MAIN" IPAddrTxt 0
    e2e_step "press 启动连接" click "$MAIN" btn_conn
    connected_and_back -small
    # The texts of a dial that fails: 深圳联通01 (华南地区's second line) is
    # refused with 691, 天津电信01 (华北地区's second) is abandoned after 14 s.
    e2e_step "choose 深圳联通01" select "$MAIN" IPAddrTxt 1
    e2e_step "press 启动连接" click "$MAIN" btn_conn
    e2e_wait_expect "status: the 691 text" "$REFUSED" 15 get-text "$MAIN" statuslabel
    dpi_check main-refused "$MAIN" $MAIN_ARGS
    e2e_step "click 华北地区" click "$MAIN" 5004
    e2e_step "choose 天津电信01" select "$MAIN" IPAddrTxt 1
    e2e_step "press 启动连接" click "$MAIN" btn_conn
    e2e_wait_expect "status: the time-out text" "$TIMEDOUT" 25 get-text "$MAIN" statuslabel
    dpi_check main-timedout "$MAIN" $MAIN_ARGS
    # A batch speed test renames its button while it runs.
    e2e_step "start a batch speed test" click "$MAIN" btn_speed
    e2e_wait_expect "the batch button's caption" "$PAUSE" 10 get-text "$MAIN" btn_speed
    dpi_check main-batch "$MAIN" $MAIN_ARGS
    e2e_step "stop it" click "$MAIN" btn_speed
    e2e_step "menu 连接详情" command "$MAIN" mnu_details
    e2e_step "details window appears" wait-window "$DETAILS" 10
    dpi_check details "$DETAILS"
    e2e_step "close it" close "$DETAILS"
    e2e_step "details window closes" wait-gone "$DETAILS" 10

    e2e_step "close the main window" close "$MAIN"
    e2e_wait_app_exit 20 || e2e_fail "the program did not end after the main window closed"
  done
done

if [ "${#FAILED_CHECKS[@]}" -gt 0 ]; then
    e2e_fail "layout problems in: ${FAILED_CHECKS[*]}"
fi
e2e_log "PASSED"
