#!/usr/bin/env bash
# The batch speed test: "批量测速" echoes every line of the list (the demo lines
# are loopback addresses), writes each measured delay into its row, turns into
# "暂停测速" while it runs, and a second press stops it with the rows sorted
# by delay.
. "$(dirname "$0")/e2e-lib.sh"

MAIN="class:QzMainWindow"

e2e_begin
e2e_start_service
e2e_clear_client_registry
# 中转加速: three loopback lines.
e2e_remember_line 0 0

e2e_start_app
e2e_step "login window appears" wait-window "class:QzLoginWindow" 30
e2e_login demo demo1234
e2e_step "main window appears" wait-window "$MAIN" 30
e2e_wait_expect "rows not measured yet" \
    "$(printf '上海电信01\tNA\t32%%\n上海电信02\tNA\t58%%\n江苏联通01\tNA\t75%%\nfocused=-1')" 15 get-rows "$MAIN" vt1

e2e_step "press 批量测速" click "$MAIN" btn_speed
e2e_wait_expect "the button reads 暂停测速 while it runs" "暂停测速" 10 get-text "$MAIN" btn_speed
rows=""
for _ in $(seq 1 100); do
    rows="$(drv get-rows "$MAIN" vt1 2>/dev/null | tr -d '\r')"
    [ "$(printf '%s\n' "$rows" | awk -F'\t' 'NF == 3 && $2 ~ /^[0-9]+$/' | wc -l)" = "3" ] && break
    sleep 0.2
done
[ "$(printf '%s\n' "$rows" | awk -F'\t' 'NF == 3 && $2 ~ /^[0-9]+$/' | wc -l)" = "3" ] ||
    e2e_fail "not every row got a measured delay in 20 s: '$rows'"
e2e_log "ok: every row measured"
printf '%s\n' "$rows" | sed "s/^/[$E2E_NAME]    /"
e2e_screenshot "measured"

e2e_step "press 暂停测速" click "$MAIN" btn_speed
e2e_wait_expect "the button reads 批量测速 again" "批量测速" 10 get-text "$MAIN" btn_speed
rows="$(drv get-rows "$MAIN" vt1 | tr -d '\r' | grep -v '^focused=')"
sorted="$(printf '%s\n' "$rows" | sort -s -t"$(printf '\t')" -k2,2n)"
[ "$rows" = "$sorted" ] || e2e_fail "rows not in delay order after the stop: '$rows'"
e2e_log "ok: the rows are in delay order"
# Nothing is written any more once stopped.
sleep 3
after="$(drv get-rows "$MAIN" vt1 | tr -d '\r' | grep -v '^focused=')"
[ "$after" = "$rows" ] || e2e_fail "rows changed after the stop: '$rows' then '$after'"
e2e_log "ok: nothing written after the stop"

e2e_step "close the main window" close "$MAIN"
e2e_wait_app_exit 20 || e2e_fail "the program did not end"
[ "$E2E_APP_RC" = "0" ] || e2e_fail "exit code $E2E_APP_RC, expected 0"
e2e_log "PASSED"
