#!/usr/bin/env bash
# Connecting in the demo flavour (simulated dialling, routes and DNS): a line
# comes up, the status strip shows the connection and its traffic and online
# time keep changing; disconnecting returns to idle; the line the demo refuses
# (691) shows its error text and returns to idle; closing while connected
# (answering Yes) hangs up, ends with exit code 0 and leaves the simulated
# routing table as it was before the dial. While the pre-dial check's reply is
# delayed, the main window keeps answering.
. "$(dirname "$0")/e2e-lib.sh"

MAIN="class:QzMainWindow"
BOX="class:#32770"

e2e_begin
e2e_start_service
e2e_clear_client_registry
# Remembered from an earlier run: 中转加速, its third line 江苏联通01.
e2e_remember_line 0 2
demo_dir="$(dirname "$E2E_DEMO")"
rm -f "$demo_dir/qzadsl-demo-routes.txt" "$demo_dir/qzadsl-demo-routes-start.txt" "$demo_dir/qzadsl-demo-dials.log"

e2e_start_app
e2e_step "login window appears" wait-window "class:QzLoginWindow" 30
e2e_login demo demo1234
e2e_step "main window appears" wait-window "$MAIN" 30
e2e_wait_expect "line box: 江苏联通01 chosen" \
    "$(printf '上海电信01\n上海电信02\n江苏联通01\nindex=2')" 15 get-items "$MAIN" IPAddrTxt

# Mode one: no L2TP preparation (the first mode-two dial shows a notice and
# restarts the simulated services for about 13 s).
e2e_step "click 模式一" click "$MAIN" rb_pptp
e2e_wait_expect "protocol label" "模式: 模式一" 10 get-text "$MAIN" protocollabel
e2e_step "press 启动连接" click "$MAIN" btn_conn
e2e_wait_expect "status: connected" "连接成功" 15 get-text "$MAIN" statuslabel
e2e_expect "connect is disabled" "enabled=0 visible=1" get-state "$MAIN" btn_conn
e2e_expect "disconnect is enabled" "enabled=1 visible=1" get-state "$MAIN" btn_disconn
first=""
for i in $(seq 1 50); do
    first="$(drv get-text "$MAIN" datalabel | tr -d '\r')"
    [ -n "$first" ] && break
    sleep 0.2
done
case "$first" in 已加速:*KB/*KB\ \ 在线时间:00:00:0*) e2e_log "ok: traffic and time '$first'" ;;
    *) e2e_fail "traffic text '$first'" ;; esac
sleep 5
second="$(drv get-text "$MAIN" datalabel | tr -d '\r')"
[ -n "$second" ] && [ "$second" != "$first" ] || e2e_fail "the traffic text did not change: '$first' then '$second'"
e2e_log "ok: four seconds later '$second'"
e2e_screenshot "connected"
grep -q "江苏联通01\|127.0.1.3" "$demo_dir/qzadsl-demo-dials.log" 2>/dev/null ||
    grep -q "127.0.1.3" "$demo_dir/qzadsl-demo-dials.log" || e2e_fail "no dial record"
grep -q "demo1234" "$demo_dir/qzadsl-demo-dials.log" && e2e_fail "the dial record holds the password"
# Nor anything computed from a password: no field of it, no digest's run of 32 hexadecimal digits.
grep -qi "password" "$demo_dir/qzadsl-demo-dials.log" && e2e_fail "the dial record has a password field"
grep -Eq "[0-9A-Fa-f]{32}" "$demo_dir/qzadsl-demo-dials.log" && e2e_fail "the dial record holds a digest"
e2e_log "ok: the dial is recorded with nothing of the password"

e2e_step "press 断开连接" click "$MAIN" btn_disconn
e2e_wait_expect "status: disconnected" "连接已经断开" 10 get-text "$MAIN" statuslabel
e2e_expect "connect is enabled again" "enabled=1 visible=1" get-state "$MAIN" btn_conn
e2e_expect "disconnect is disabled" "enabled=0 visible=1" get-state "$MAIN" btn_disconn
e2e_screenshot "disconnected"

# 深圳联通01 is refused by the demo's simulated server with 691.
e2e_step "click 华南地区" click "$MAIN" 5002
e2e_step "choose 深圳联通01" select "$MAIN" IPAddrTxt 1
e2e_step "press 启动连接" click "$MAIN" btn_conn
e2e_wait_expect "status: the 691 text" "错误：691 用户名和密码无法验证" 15 get-text "$MAIN" statuslabel
e2e_expect "idle again" "enabled=1 visible=1" get-state "$MAIN" btn_conn
e2e_screenshot "refused-691"

# 上海电信01 asks the service's pre-dial check first; with its reply held
# back 3 s the window keeps answering window messages throughout.
e2e_service_control "fault?path=ipcheckqz168.php&mode=delay&ms=3000&count=1"
e2e_step "click 中转加速" click "$MAIN" 5000
e2e_step "choose 上海电信01" select "$MAIN" IPAddrTxt 0
e2e_step "press 启动连接" click "$MAIN" btn_conn
probe="$(drv probe-responsive "$MAIN" 4 200 | tr -d '\r')" || e2e_fail "the main window did not answer within 200 ms while the pre-dial reply was delayed: $probe"
e2e_log "ok: the main window answered during the pre-dial wait ($probe)"
e2e_wait_expect "status: connected again" "连接成功" 15 get-text "$MAIN" statuslabel
e2e_expect "line label" "连接线路：上海电信01" get-text "$MAIN" linelabel
e2e_step "close the main window" close "$MAIN"
e2e_step "the close question appears" wait-window "$BOX" 10
e2e_step "answer Yes" click "$BOX" 6
e2e_wait_app_exit 20 || e2e_fail "the program did not end"
[ "$E2E_APP_RC" = "0" ] || e2e_fail "exit code $E2E_APP_RC, expected 0"
e2e_log "ok: exit code 0"
[ -s "$demo_dir/qzadsl-demo-routes-start.txt" ] || e2e_fail "no routing table at start"
cmp -s "$demo_dir/qzadsl-demo-routes-start.txt" "$demo_dir/qzadsl-demo-routes.txt" ||
    e2e_fail "the simulated routing table differs after exit: $(diff "$demo_dir/qzadsl-demo-routes-start.txt" "$demo_dir/qzadsl-demo-routes.txt" | tr '\n' ' ')"
e2e_log "ok: the simulated routing table is as it was before the dial"
e2e_log "PASSED"
