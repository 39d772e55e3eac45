#!/usr/bin/env bash
# A short fuzzing pass over every libFuzzer target (clang, fuzz preset):
# builds them, then runs each for a few seconds (FUZZ_SECONDS, default 10).
# A crash, a sanitizer report or a leak fails the pass.
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-10}
cmake --preset fuzz >/dev/null || exit 1
targets=$(ls fuzz/fuzz_*.cpp 2>/dev/null | xargs -n1 basename | sed 's/\.cpp$//')
[ -n "$targets" ] || { echo "no fuzz targets"; exit 0; }
# shellcheck disable=SC2086
cmake --build --preset fuzz --target $targets || exit 1
status=0
for t in $targets; do
    corpus="build/fuzz/corpus/$t"
    mkdir -p "$corpus"
    echo "-- $t (${seconds} s)"
    if ! "build/fuzz/fuzz/$t" -max_total_time="$seconds" -print_final_stats=0 "$corpus" >"build/fuzz/$t.log" 2>&1; then
        tail -40 "build/fuzz/$t.log"
        status=1
    fi
done
exit $status
