#!/usr/bin/env bash
# The guided tour of the demo client, for a machine without a display: under
# its own virtual X display it starts the client, shows the login window,
# logs in with the demo account, waits for the main window with the demo
# lines, clicks another area, runs the batch speed test, closes the client,
# and saves a screenshot of every step. Everything it started is stopped when it ends.
#
#   scripts/tour.sh <qzadsl-demo.exe> <qzdriver.exe> <screenshot folder>
#
# The stand-in service must already be running on the demo profile's ports
# (scripts/run.sh starts it).
set -u
if [ $# -ne 3 ]; then
    echo "usage: tour.sh <qzadsl-demo.exe> <qzdriver.exe> <screenshot folder>" >&2
    exit 2
fi
client="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
driver="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
mkdir -p "$3"
shots="$(cd "$3" && pwd)"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$(dirname "$client")/../.." && pwd)"
for f in "$client" "$driver"; do
    [ -f "$f" ] || { echo "tour: missing $f" >&2; exit 1; }
done

# The end-to-end helpers: a private Xvfb, the build's Wine prefix, the driver.
set -- "$root" "$build" "$client" "$driver"
. "$root/tests/e2e/e2e-lib.sh"
E2E_NAME="tour"
E2E_ARTIFACTS="$shots"
rm -f "$shots"/tour-*.png
# Wine first (the client, if still running, and the prefix's server), then the
# display it draws on.
tour_cleanup() {
    if [ -n "$E2E_APP_PID" ] && kill -0 "$E2E_APP_PID" 2>/dev/null; then
        kill "$E2E_APP_PID" 2>/dev/null
        wait "$E2E_APP_PID" 2>/dev/null
    fi
    E2E_APP_PID=""
    qz_wine_stop
    e2e_cleanup
}
trap tour_cleanup EXIT

MAIN="class:QzMainWindow"
LOGIN="class:QzLoginWindow"

e2e_begin
e2e_log "virtual display $DISPLAY"
# The tour starts in the built-in language.
wine reg delete 'HKCU\Software\qzadslclient-demo' /v savelang /f >/dev/null 2>&1

e2e_start_app
e2e_step "the login window opens" wait-window "$LOGIN" 60
sleep 1
e2e_screenshot "01-login"

e2e_step "type the demo user name" set-text "$LOGIN" edt_user demo
e2e_step "type the demo password" set-text "$LOGIN" edt_pass demo1234
e2e_screenshot "02-login-filled"
e2e_step "press 登  陆" click "$LOGIN" btn_login

e2e_step "the main window opens" wait-window "$MAIN" 30
# The area bar and the lines are built a second after the window shows.
for _ in $(seq 1 50); do
    rows="$(drv get-rows "$MAIN" vt1 2>/dev/null | tr -d '\r' | grep -vc '^focused=')"
    [ "${rows:-0}" -gt 0 ] && break
    sleep 0.2
done
[ "${rows:-0}" -gt 0 ] || e2e_fail "no lines in the main window"
e2e_log "area bar:"
drv get-area-bar "$MAIN" | tr -d '\r' | sed 's/^/    /'
e2e_log "lines of the current area:"
drv get-rows "$MAIN" vt1 | tr -d '\r' | grep -v '^focused=' | sed 's/^/    /'
sleep 1
e2e_screenshot "03-main-window"

e2e_step "click the area 华南地区" click "$MAIN" 5002
e2e_wait_expect "its lines are listed" "$(printf '广州电信01\n深圳联通01\n厦门电信01\nindex=0')" 10 \
    get-items "$MAIN" IPAddrTxt
sleep 1
e2e_screenshot "04-area-south-china"

# The batch speed test echoes the demo lines (loopback addresses) and writes
# their delays into the list.
e2e_step "press 批量测速" click "$MAIN" btn_speed
measured=""
for _ in $(seq 1 75); do
    measured="$(drv get-rows "$MAIN" vt1 2>/dev/null | tr -d '\r' | awk -F'\t' '$2 ~ /^[0-9]+$/' | head -1)"
    [ -n "$measured" ] && break
    sleep 0.2
done
if [ -n "$measured" ]; then
    e2e_log "measured delays:"
    drv get-rows "$MAIN" vt1 | tr -d '\r' | grep -v '^focused=' | sed 's/^/    /'
else
    e2e_log "no delay measured within 15 s"
fi
sleep 1
e2e_screenshot "05-speed-test"
e2e_step "press 暂停测速 (stop)" click "$MAIN" btn_speed

# Connect the chosen line on the demo's simulated dialling (mode one: no L2TP
# preparation), watch it come up, then disconnect.
e2e_step "choose 模式一" click "$MAIN" rb_pptp
e2e_step "press 启动连接" click "$MAIN" btn_conn
e2e_wait_expect "the line is connected" "连接成功" 20 get-text "$MAIN" statuslabel
sleep 5
e2e_log "status strip: $(drv get-text "$MAIN" datalabel | tr -d '\r')"
e2e_screenshot "06-connected"
e2e_step "press 断开连接" click "$MAIN" btn_disconn
e2e_wait_expect "the line is disconnected" "连接已经断开" 10 get-text "$MAIN" statuslabel

# What happened, step by step: the help menu's connection details.
e2e_step "menu 使用帮助 > 连接详情" command "$MAIN" mnu_details
e2e_step "the connection details open" wait-window "class:QzDetailsWindow" 10
e2e_log "connection details:"
drv get-tree "class:QzDetailsWindow" tv_attempts | tr -d '\r' | head -20 | sed 's/^/    /'
sleep 1
e2e_screenshot "07-connection-details"
e2e_step "close them" close "class:QzDetailsWindow"

e2e_step "close the client" close "$MAIN"
e2e_wait_app_exit 20 || e2e_fail "the client did not end"
e2e_log "the client ended with exit code $E2E_APP_RC"
echo
echo "Screenshots of the tour: $shots"
ls -1 "$shots"/tour-*.png 2>/dev/null | sed 's/^/    /'
