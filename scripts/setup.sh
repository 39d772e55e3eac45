#!/usr/bin/env bash
# Installs what building, running and testing need, from Debian's packages.
# Installs only what is missing; safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libcurl4-openssl-dev libssl-dev libopencc-dev opencc libmnl-dev
  libcpp-httplib-dev libsqlite3-dev sqlite3
  g++-mingw-w64-x86-64-posix mingw-w64-tools
  wine wine64 fonts-wine fonts-wqy-microhei xvfb xdotool imagemagick librsvg2-bin nsis
  iproute2 iputils-ping fping python3 locales libc-bin curl
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
