#!/usr/bin/env bash
# Runs a Windows program under Wine in the build's prefix and returns the
# program's exit code. CMake's CMAKE_CROSSCOMPILING_EMULATOR for the Windows
# build, so ctest runs every Windows-side test through it.
#
#   scripts/wine-run.sh program.exe [arguments...]
#
# When no wineserver is running for the prefix yet, one is started that stays
# 30 s after the last program (the ctest fixture starts one that stays until the
# end of the run).
set -u
. "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh" ""
if [ $# -lt 1 ]; then
    echo "usage: wine-run.sh program.exe [arguments...]" >&2
    exit 2
fi
qz_wine_start 30 || { echo "wine-run.sh: cannot prepare the Wine prefix $WINEPREFIX" >&2; exit 125; }
wine "$@"
exit $?
