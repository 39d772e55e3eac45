#!/usr/bin/env bash
# The installer of the demo flavour (the same script as the product's, built
# from qzadsl-demo.exe), under Wine: a silent install (/S) puts the program
# under Program Files with a Start-menu shortcut and an entry in the
# installed-programs list; the installed program starts and shows the login
# window. A run that ends without its exit sequence (killed while connected)
# leaves its network journal, and "/repair" puts it back without a window and
# with exit code 0. While a copy runs, the uninstaller stops without removing
# anything; once it has ended, a silent uninstall leaves no files, shortcut,
# settings or uninstall entry behind.
#
# The product is installed beside the demo (a folder given with /D= is not
# used: Program Files only), with a journal and settings of its own; removing
# the demo leaves the product's folder, journal, settings and uninstall entry
# exactly as they were. The product's installer makes the journal folder
# (%ProgramData%\qzadslclient) itself, before the program ever starts. Wine
# keeps no owner or permissions on files, so only that the folder is there can
# be seen here, not that only the administrators may change it.
. "$(dirname "$0")/e2e-lib.sh"

MAIN="class:QzMainWindow"
SETUP="$E2E_BUILD/installer/qzadsl-demo-16.8-setup.exe"
[ -f "$SETUP" ] || e2e_fail "no installer at $SETUP (build the qzadsl-demo-setup target)"
KEY='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\qzadslclient-demo'
INSTDIR_WIN='C:\Program Files\QZ ADSL Network Client Demo'
INSTDIR="$WINEPREFIX/drive_c/Program Files/QZ ADSL Network Client Demo"
SHORTCUT="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/澄川动态IP客户端 v16.8 演示版.lnk"
APP="$INSTDIR/qzadsl-demo.exe"
PRODUCT_SETUP="$E2E_BUILD/qzadsl-16.8-setup.exe"
[ -f "$PRODUCT_SETUP" ] || e2e_fail "no installer at $PRODUCT_SETUP (build the qzadsl-setup target)"
PRODUCT_KEY='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\qzadslclient'
PRODUCT_DIR="$WINEPREFIX/drive_c/Program Files/QZ ADSL Network Client"
PRODUCT_JOURNAL_DIR="$WINEPREFIX/drive_c/ProgramData/qzadslclient"
CHOSEN_DIR="$WINEPREFIX/drive_c/QZ"

e2e_begin
e2e_start_service

# What an earlier, interrupted run of this test may have left.
rm -rf "$INSTDIR" "$SHORTCUT" "$PRODUCT_DIR" "$CHOSEN_DIR" "$PRODUCT_JOURNAL_DIR" "$PRODUCT_JOURNAL_DIR".untrusted-*
wine reg delete "$KEY" /f >/dev/null 2>&1
wine reg delete "$PRODUCT_KEY" /f >/dev/null 2>&1
wine reg delete 'HKCU\Software\qzadslclient' /f >/dev/null 2>&1
wine reg delete 'HKLM\SOFTWARE\qzadslclient' /f >/dev/null 2>&1
e2e_clear_client_registry
# Remembered from an earlier run: 中转加速, its third line 江苏联通01.
e2e_remember_line 0 2

# reg_value <name>: a value of the uninstall entry, or nothing.
reg_value() {
    wine reg query "$KEY" /v "$1" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$1 *REG_[A-Z]* *//p"
}

# --- the product, installed first: its journal and settings as a run left them ---
wine "$PRODUCT_SETUP" /S '/D=C:\QZ' >/dev/null 2>&1
rc=$?
[ "$rc" = "0" ] || e2e_fail "the product's installer ended with $rc"
[ -f "$PRODUCT_DIR/qzadsl.exe" ] || e2e_fail "the product is not under Program Files"
[ -e "$CHOSEN_DIR" ] && e2e_fail "the product's installer used the folder given with /D="
e2e_log "ok: the product is installed under Program Files, not in the folder given with /D="
[ -d "$PRODUCT_JOURNAL_DIR" ] || e2e_fail "the product's installer did not make the journal folder"
[ -z "$(ls -A "$PRODUCT_JOURNAL_DIR")" ] || e2e_fail "the new journal folder is not empty"
e2e_log "ok: the product's installer made the journal folder"
printf 'the product journal\n' >"$PRODUCT_JOURNAL_DIR/netenv.journal"
wine reg add 'HKCU\Software\qzadslclient' /v username /t REG_SZ /d product-user /f >/dev/null 2>&1
wine reg add 'HKLM\SOFTWARE\qzadslclient' /v AREACombobox2 /t REG_SZ /d 7 /f >/dev/null 2>&1
# product_state: everything of the product's that the demo must leave alone.
product_state() {
    md5sum "$PRODUCT_JOURNAL_DIR/netenv.journal" "$PRODUCT_DIR/qzadsl.exe" "$PRODUCT_DIR/uninst.exe" 2>&1 | cut -d' ' -f1
    wine reg query 'HKCU\Software\qzadslclient' 2>&1 | tr -d '\r'
    wine reg query 'HKLM\SOFTWARE\qzadslclient' 2>&1 | tr -d '\r'
    wine reg query "$PRODUCT_KEY" /v DisplayVersion 2>&1 | tr -d '\r'
}
product_before="$(product_state)"

# --- silent install ---
wine "$SETUP" /S >/dev/null 2>&1
rc=$?
[ "$rc" = "0" ] || e2e_fail "the installer ended with $rc"
[ -f "$APP" ] || e2e_fail "no $APP after the install"
[ -f "$INSTDIR/uninst.exe" ] || e2e_fail "no uninstaller after the install"
[ -f "$SHORTCUT" ] || e2e_fail "no Start-menu shortcut"
e2e_log "ok: installed under Program Files with a Start-menu shortcut"
[ "$(reg_value DisplayVersion)" = "16.8" ] || e2e_fail "DisplayVersion '$(reg_value DisplayVersion)'"
[ "$(reg_value Publisher)" = "QZ ADSL Network" ] || e2e_fail "Publisher '$(reg_value Publisher)'"
[ "$(reg_value UninstallString)" = "\"$INSTDIR_WIN\\uninst.exe\"" ] ||
    e2e_fail "UninstallString '$(reg_value UninstallString)'"
[ "$(reg_value DisplayIcon)" = "\"$INSTDIR_WIN\\qzadsl-demo.exe\",0" ] ||
    e2e_fail "DisplayIcon '$(reg_value DisplayIcon)'"
[ -n "$(reg_value DisplayName)" ] || e2e_fail "no DisplayName"
e2e_log "ok: the installed-programs entry: version 16.8, publisher, uninstaller, icon"

# --- the installed program: log in, connect, then end without the exit
# sequence (killed), so its network journal stays behind ---
E2E_DEMO="$APP"
e2e_start_app
e2e_step "login window appears" wait-window "class:QzLoginWindow" 30
e2e_screenshot "installed-login"
e2e_login demo demo1234
e2e_step "main window appears" wait-window "$MAIN" 30
e2e_wait_expect "line box: 江苏联通01 chosen" \
    "$(printf '上海电信01\n上海电信02\n江苏联通01\nindex=2')" 15 get-items "$MAIN" IPAddrTxt
e2e_step "click 模式一" click "$MAIN" rb_pptp
e2e_step "press 启动连接" click "$MAIN" btn_conn
e2e_wait_expect "status: connected" "连接成功" 15 get-text "$MAIN" statuslabel
[ -s "$INSTDIR/netenv.journal" ] || e2e_fail "no network journal while connected"
kill -9 "$E2E_APP_PID" 2>/dev/null
wait "$E2E_APP_PID" 2>/dev/null
E2E_APP_PID=""
e2e_step "the killed copy's windows are gone" wait-gone "$MAIN" 10
[ -s "$INSTDIR/netenv.journal" ] || e2e_fail "the killed run left no journal"
e2e_log "ok: the killed run left its journal"

# --- the repair switch: no window, exit code 0, the journal replayed ---
wine "$APP" /repair >/dev/null 2>&1 &
E2E_APP_PID=$!
e2e_wait_app_exit 20 || e2e_fail "'/repair' did not end by itself within 20 s"
[ "$E2E_APP_RC" = "0" ] || e2e_fail "'/repair' ended with $E2E_APP_RC, expected 0"
[ -e "$INSTDIR/netenv.journal" ] && e2e_fail "the journal is still there after '/repair'"
drv wait-window "class:QzLoginWindow" 1 >/dev/null 2>&1 && e2e_fail "'/repair' left a login window"
e2e_log "ok: '/repair' replayed the journal and ended with 0, without a window"

# --- the uninstaller leaves a running copy alone ---
e2e_start_app
e2e_step "login window appears again" wait-window "class:QzLoginWindow" 30
# In place (_?=), so its exit code is the uninstall's. "_?=" takes the rest of
# the command line unquoted, which wine's argument quoting cannot give: a
# batch file passes it as it stands.
work="$E2E_BUILD/e2e-work/$E2E_NAME"
printf '@"%s\\uninst.exe" /S _?=%s\r\n@exit /b %%errorlevel%%\r\n' "$INSTDIR_WIN" "$INSTDIR_WIN" >"$work/uninstall-in-place.bat"
bat="$(winepath -w "$work/uninstall-in-place.bat" 2>/dev/null)"
# Wine's cmd now and then fails to start the program at all (its "not
# recognised" error, exit code 9009, seen here as 9009 & 255 = 49); that is
# the shell, not the uninstaller, so the batch file is run again (3 tries).
for try in 1 2 3; do
    wine cmd /c "$bat" >"$work/uninstall-in-place.out" 2>&1
    rc=$?
    [ "$rc" = "49" ] || break
    e2e_log "cmd could not start the uninstaller (try $try of 3)"
    sleep 1
done
if [ "$rc" != "2" ]; then
    echo "batch file: $bat"; cat "$work/uninstall-in-place.out"
    e2e_fail "the uninstaller ended with $rc while the program runs, expected 2"
fi
[ -f "$APP" ] && [ -f "$SHORTCUT" ] && [ -n "$(reg_value DisplayVersion)" ] ||
    e2e_fail "the uninstaller removed something while the program runs"
e2e_log "ok: the uninstaller stops while the program runs"
e2e_step "close the login window" close "class:QzLoginWindow"
e2e_wait_app_exit 20 || e2e_fail "the program did not end after its login window closed"

# --- silent uninstall: it runs from a copy of itself in the temporary folder,
# so the test waits for the install folder and the entry to go ---
wine reg query 'HKCU\Software\qzadslclient-demo' >/dev/null 2>&1 || e2e_fail "the program saved no settings"
[ "$(product_state)" = "$product_before" ] || e2e_fail "the demo's run changed the product's journal or settings"
wine "$INSTDIR/uninst.exe" /S >/dev/null 2>&1
gone=""
for i in $(seq 1 150); do
    if [ ! -e "$INSTDIR" ] && ! wine reg query "$KEY" >/dev/null 2>&1; then gone=1; break; fi
    sleep 0.2
done
if [ -z "$gone" ]; then
    ls -la "$INSTDIR" 2>&1
    e2e_fail "the install folder or the uninstall entry is still there 30 s after the uninstall"
fi
[ -e "$SHORTCUT" ] && e2e_fail "the Start-menu shortcut is still there"
wine reg query 'HKCU\Software\qzadslclient-demo' >/dev/null 2>&1 && e2e_fail "the user's settings are still there"
wine reg query 'HKLM\Software\qzadslclient-demo' >/dev/null 2>&1 && e2e_fail "the machine's settings are still there"
e2e_log "ok: the uninstall left no files, shortcut, settings or entry"
if [ "$(product_state)" != "$product_before" ]; then
    printf 'before:\n%s\nafter:\n%s\n' "$product_before" "$(product_state)"
    e2e_fail "removing the demo changed the product's folder, journal, settings or entry"
fi
e2e_log "ok: the product's folder, journal, settings and uninstall entry are untouched"

# --- the product's own uninstall, to leave the prefix clean; its repair finds
# a journal folder it did not make (under Wine every folder's owner is the
# user) and moves it aside unread ---
wine "$PRODUCT_DIR/uninst.exe" /S >/dev/null 2>&1
for i in $(seq 1 150); do
    [ ! -e "$PRODUCT_DIR" ] && ! wine reg query "$PRODUCT_KEY" >/dev/null 2>&1 && break
    sleep 0.2
done
[ -e "$PRODUCT_DIR" ] && e2e_fail "the product's install folder is still there after its uninstall"
aside="$(ls -d "$PRODUCT_JOURNAL_DIR".untrusted-* 2>/dev/null | head -1)"
[ -n "$aside" ] && [ "$(cat "$aside/netenv.journal")" = "the product journal" ] ||
    e2e_fail "the product's repair did not move the folder it did not make aside with its journal"
rm -rf "$PRODUCT_JOURNAL_DIR".untrusted-*

# --- an uninstall after a partial repair (an unreadable journal: exit code 1)
# keeps the journal and removes the rest (the message box saying so takes its
# default answer in a silent uninstall) ---
wine "$SETUP" /S >/dev/null 2>&1 || e2e_fail "the second install of the demo failed"
printf 'qz-netenv-journal 1 #00000000\nR 1 2 3\n' >"$INSTDIR/netenv.journal"
wine "$APP" /repair >/dev/null 2>&1 &
E2E_APP_PID=$!
e2e_wait_app_exit 20 || e2e_fail "'/repair' did not end by itself within 20 s"
[ "$E2E_APP_RC" = "1" ] || e2e_fail "'/repair' of an unreadable journal ended with $E2E_APP_RC, expected 1"
printf 'qz-netenv-journal 1 #00000000\nR 1 2 3\n' >"$INSTDIR/netenv.journal"
wine "$INSTDIR/uninst.exe" /S >/dev/null 2>&1
for i in $(seq 1 150); do
    [ ! -e "$APP" ] && ! wine reg query "$KEY" >/dev/null 2>&1 && break
    sleep 0.2
done
[ -e "$APP" ] && e2e_fail "the program is still there after the uninstall"
# (an unreadable journal is kept as netenv.journal.bad by the repair)
[ -s "$INSTDIR/netenv.journal" ] || [ -s "$INSTDIR/netenv.journal.bad" ] ||
    e2e_fail "the uninstall after a partial repair did not keep the journal"
rm -rf "$INSTDIR"
e2e_log "ok: after a partial repair the uninstall keeps the journal"
e2e_log "PASSED"
