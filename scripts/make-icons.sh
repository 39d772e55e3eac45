#!/usr/bin/env bash
# Draws the client's icons from their one vector source:
#   make-icons.sh <icons source folder> <output folder>
# app.ico at 16, 20, 24, 32, 40, 48, 64 and 256 px from app.svg as drawn, and
# a tray icon per stylesheet tray-*.css (idle, the dialling frames, connected)
# at the small-icon sizes (16 to 32 px: 100 to 200 %). rsvg-convert renders each size, ImageMagick packs
# the sizes of one icon into an .ico.
set -euo pipefail
src=$1
out=$2
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# pack <name> <stylesheet or ""> <sizes...>
pack() {
  local name=$1 css=$2
  shift 2
  local pngs=()
  for size in "$@"; do
    local png="$work/$name-$size.png"
    if [ -n "$css" ]; then
      rsvg-convert -s "$css" -w "$size" -h "$size" "$src/app.svg" -o "$png"
    else
      rsvg-convert -w "$size" -h "$size" "$src/app.svg" -o "$png"
    fi
    pngs+=("$png")
  done
  convert "${pngs[@]}" "$work/$name.ico"
  mv -f "$work/$name.ico" "$out/$name.ico"
}

pack app "" 16 20 24 32 40 48 64 256
for css in "$src"/tray-*.css; do
  pack "$(basename "$css" .css)" "$css" 16 20 24 32
done
