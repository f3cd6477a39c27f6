#!/usr/bin/env bash
# Starts the real window under Xvfb and saves a PNG screenshot of it.
# Usage: scripts/screenshot.sh [output.png]   (default docs/screenshot.png)
# The build folder is $BUILD_DIR (default build/); the executable is built there when missing.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$repo/docs/screenshot.png}"
build="${BUILD_DIR:-$repo/build}"
exe="$build/src/app/velmora-usb-link"

if [ ! -x "$exe" ]; then
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target velmora-usb-link
fi
mkdir -p "$(dirname "$out")"
out="$(cd "$(dirname "$out")" && pwd)/$(basename "$out")"

# A private runtime folder, so that an instance the user is running is not woken instead.
runtime="$(mktemp -d)"
chmod 700 "$runtime"
trap 'rm -rf "$runtime"' EXIT

XDG_RUNTIME_DIR="$runtime" xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" bash -c '
  set -u
  "$1" & pid=$!
  id=""
  for _ in $(seq 1 100); do
    id="$(xwininfo -root -tree 2>/dev/null | awk "/\"Velmora USB LINK\"/ {print \$1; exit}")"
    [ -n "$id" ] && break
    sleep 0.1
  done
  sleep 1  # let the first paint and the first activation settle
  if [ -n "$id" ]; then import -window "$id" "$2"; else import -window root "$2"; fi
  kill "$pid"
  wait "$pid" 2>/dev/null || true
' _ "$exe" "$out"
echo "saved $out"
