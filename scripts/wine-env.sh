# Environment for running the Windows build under Wine. Source it:
#
#   . scripts/wine-env.sh [build-dir]
#
# The build folder is the argument, else $QZ_BUILD_DIR, else the nearest folder
# above the current one that holds a CMakeCache.txt, else build/windows of this
# checkout. The Wine prefix lives in <build-dir>/wineprefix and is created on
# first use (10 to 15 s); later runs reuse it.
#
# Chinese text: Wine takes its code page and user locale from the Unix locale.
# Debian ships only C and C.UTF-8, so a zh_CN.UTF-8 locale is compiled into
# <build-dir>/locale with localedef and found through LOCPATH; Wine then runs
# with code page 936 and locale zh-CN, and Chinese command-line arguments
# arrive intact. Without localedef the run falls back to C.UTF-8 (code page
# 1252). Either way a FontLink entry in the prefix lets the dialog fonts draw
# Chinese with WenQuanYi Micro Hei.
#
# Functions defined:
#   qz_wine_init    create the prefix if needed (locked, safe in parallel)
#   qz_wine_start   start a persistent wineserver and the prefix's services,
#                   their output sent to /dev/null (each exe then starts fast)
#   qz_wine_stop    stop the wineserver of this prefix (ours only)

_qz_env_script="${BASH_SOURCE[0]:-$0}"
_qz_scripts_dir="$(cd "$(dirname "$_qz_env_script")" && pwd)"
_qz_source_dir="$(cd "$_qz_scripts_dir/.." && pwd)"

_qz_find_build_dir() {
    local d
    if [ -n "${1:-}" ]; then
        mkdir -p "$1" && (cd "$1" && pwd)
        return
    fi
    if [ -n "${QZ_BUILD_DIR:-}" ]; then
        mkdir -p "$QZ_BUILD_DIR" && (cd "$QZ_BUILD_DIR" && pwd)
        return
    fi
    d="$(pwd)"
    while [ "$d" != "/" ]; do
        if [ -f "$d/CMakeCache.txt" ]; then
            echo "$d"
            return
        fi
        d="$(dirname "$d")"
    done
    mkdir -p "$_qz_source_dir/build/windows" && echo "$_qz_source_dir/build/windows"
}

QZ_BUILD_DIR="$(_qz_find_build_dir "${1:-}")"
export QZ_BUILD_DIR
export WINEPREFIX="$QZ_BUILD_DIR/wineprefix"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

# A private zh_CN.UTF-8 locale (see above).
_qz_locale_dir="$QZ_BUILD_DIR/locale"
if [ ! -d "$_qz_locale_dir/zh_CN.UTF-8" ] && command -v localedef >/dev/null 2>&1 \
        && [ -f /usr/share/i18n/locales/zh_CN ]; then
    mkdir -p "$_qz_locale_dir"
    (
        flock 9
        if [ ! -d "$_qz_locale_dir/zh_CN.UTF-8" ]; then
            localedef -i zh_CN -f UTF-8 "$_qz_locale_dir/zh_CN.UTF-8.tmp" >/dev/null 2>&1 \
                && mv "$_qz_locale_dir/zh_CN.UTF-8.tmp" "$_qz_locale_dir/zh_CN.UTF-8"
        fi
    ) 9>"$_qz_locale_dir/.lock"
fi
if [ -d "$_qz_locale_dir/zh_CN.UTF-8" ]; then
    export LOCPATH="$_qz_locale_dir"
    # The shell itself cannot load the private locale and would warn.
    { export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8; } 2>/dev/null
elif locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$'; then
    export LANG=zh_CN.UTF-8
    export LC_ALL=zh_CN.UTF-8
else
    export LANG=C.UTF-8
    export LC_ALL=C.UTF-8
fi

qz_wine_init() {
    [ -f "$WINEPREFIX/.qz-ready" ] && return 0
    mkdir -p "$QZ_BUILD_DIR"
    (
        flock 9
        [ -f "$WINEPREFIX/.qz-ready" ] && exit 0
        wineboot -i </dev/null >/dev/null 2>&1 || exit 1
        # A crash must end the program, not wait for someone to close a dialog.
        wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
            </dev/null >/dev/null 2>&1
        # Dialog fonts fall back to a font that has Chinese characters.
        local f
        for f in "Tahoma" "MS Shell Dlg" "MS Shell Dlg 2" "Microsoft Sans Serif" "Segoe UI"; do
            wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
                /v "$f" /t REG_MULTI_SZ /d 'wqy-microhei.ttc,WenQuanYi Micro Hei' /f \
                </dev/null >/dev/null 2>&1
        done
        wineserver -w
        touch "$WINEPREFIX/.qz-ready"
    ) 9>"$QZ_BUILD_DIR/.wineprefix.lock"
}

# $1: how many seconds the server stays after the last program ends; empty for
# "until qz_wine_stop".
qz_wine_start() {
    qz_wine_init || return 1
    if wineserver "-p${1:-}" </dev/null >/dev/null 2>&1; then
        # A new server: start the prefix's services now, with their output
        # going nowhere, so they never hold a caller's pipes open.
        wineboot </dev/null >/dev/null 2>&1
    fi
    return 0
}

qz_wine_stop() {
    wineserver -k </dev/null >/dev/null 2>&1
    return 0
}
