#!/usr/bin/env bash
# Starts or stops the wineserver of the build's Wine prefix (ctest fixture of the
# Windows build; also handy by hand before a batch of runs).
#
#   scripts/wine-server.sh start|stop [build-dir]
set -u
action="${1:-}"
. "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh" "${2:-}"
case "$action" in
    start) qz_wine_start ;;
    stop) qz_wine_stop ;;
    *) echo "usage: wine-server.sh start|stop [build-dir]" >&2; exit 2 ;;
esac
