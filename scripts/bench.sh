#!/usr/bin/env bash
# Builds and runs every benchmark and prints the figures: the core's (Linux preset,
# -O2) and the start-up time of the Windows build under Wine (scripts/bench-startup.sh).
# Speed and memory goals are checked here, not in the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset linux >/dev/null
targets=$(cmake --build --preset linux --target help | sed -n 's/^\(qz_bench_[a-z_]*\):.*/\1/p' | sort -u)
# shellcheck disable=SC2086
cmake --build --preset linux --target $targets
for t in $targets; do
    exe=$(find build/linux -name "$t" -type f -perm -u+x | head -n 1)
    [ -n "$exe" ] || continue
    echo "==> $t"
    "$exe"
done
# The start-up time under Wine against a minimal Win32 window program (the
# Windows preset; it needs root for its own network namespace, as the tests do).
echo "==> start-up under Wine"
bash scripts/bench-startup.sh
