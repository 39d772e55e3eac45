#!/usr/bin/env bash
# Builds and runs every benchmark and prints the figures (Linux preset, -O2).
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
