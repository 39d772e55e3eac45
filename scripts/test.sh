#!/usr/bin/env bash
# Runs every test: the native unit and scenario tests (with the stand-in
# service on loopback), the native suite again under the address and
# undefined-behaviour sanitizers, the tests that use threads under the thread
# sanitizer, a short fuzzing pass, the Windows-side tests under Wine and the
# end-to-end test under Wine and Xvfb. Installs what it needs, builds
# incrementally, exits non-zero when anything fails (a sanitizer's report
# fails its test).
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

# The sanitizer builds hold only what they run: the address sanitizer's every
# native test binary and the stand-in service (no benchmarks), the thread
# sanitizer's only the tests that run threads and the sources they need.
step "configure linux-asan" cmake --preset linux-asan >/dev/null
step "build linux-asan" cmake --build --preset linux-asan
step "test linux-asan" ctest --preset linux-asan

step "configure linux-tsan" cmake --preset linux-tsan >/dev/null
step "build linux-tsan" cmake --build --preset linux-tsan
step "test linux-tsan" ctest --preset linux-tsan

step "fuzz smoke" bash scripts/fuzz-smoke.sh

step "configure windows" cmake --preset windows >/dev/null
step "build windows" cmake --build --preset windows
step "test windows (Wine)" xvfb-run -a -s "-screen 0 1280x1024x24" ctest --preset windows

if [ ${#failures[@]} -ne 0 ]; then
  echo "FAILED: ${failures[*]}"
  exit 1
fi
echo "All tests passed."
