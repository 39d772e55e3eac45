#!/usr/bin/env bash
# The programs load only the window, registry and runtime DLLs at start: every
# other system DLL is delay-loaded (cmake/delay_load.cmake). Fails when an exe's
# import table names any other DLL, e.g. after a library was linked with -l
# instead of through the delay-import list.
#
#   start_imports_test.sh OBJDUMP EXE...
set -euo pipefail
objdump=$1
shift
allowed=" advapi32.dll comctl32.dll gdi32.dll kernel32.dll msvcrt.dll user32.dll version.dll "
status=0
for exe in "$@"; do
    names=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')
    [ -n "$names" ] || { echo "$exe: no import table read" >&2; status=1; continue; }
    for dll in $names; do
        case "$allowed" in
        *" $dll "*) ;;
        *) echo "$exe imports $dll at start (it should be delay-loaded)" >&2; status=1 ;;
        esac
    done
    # The delay-loaded DLLs are named in the exe for the loader to find later.
    for dll in winhttp ws2_32 iphlpapi; do
        grep -aqi "$dll\.dll" "$exe" || { echo "$exe: $dll.dll is not among its delay-loaded DLLs" >&2; status=1; }
    done
done
[ $status -eq 0 ] && echo "start-up imports: only the allowed DLLs in $# programs"
exit $status
