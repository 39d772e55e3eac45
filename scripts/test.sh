#!/usr/bin/env bash
# Runs every test: the native unit and scenario tests (with the stand-in
# service on loopback), a short fuzzing pass, the Windows-side tests under
# Wine and the end-to-end test under Wine and Xvfb. Installs what it needs,
# builds incrementally, exits non-zero when anything fails.
set -uo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh || { echo "setup failed"; exit 1; }

failures=()
step() {
  local name=$1; shift
  echo "==> $name"
  if ! "$@"; then failures+=("$name"); echo "!! $name failed"; fi
}

step "configure linux" cmake --preset linux >/dev/null
step "build linux" cmake --build --preset linux
step "test linux" ctest --preset linux

step "fuzz smoke" bash scripts/fuzz-smoke.sh

step "configure windows" cmake --preset windows >/dev/null
step "build windows" cmake --build --preset windows
step "test windows (Wine)" xvfb-run -a -s "-screen 0 1280x1024x24" ctest --preset windows

if [ ${#failures[@]} -ne 0 ]; then
  echo "FAILED: ${failures[*]}"
  exit 1
fi
echo "All tests passed."
