#!/usr/bin/env bash
# Starts the real window under Xvfb and saves a PNG screenshot of it.
# Usage: scripts/screenshot.sh [--demo] [--chinese] [output.png]   (default docs/screenshot.png)
#        scripts/screenshot.sh [--chinese] [--escs N] --state STATE output.png
# --demo shows the demo window on its simulated ESC, once it is ready. --chinese shows it in
# Chinese, chosen the way Help > Language does, in a private config folder. --state brings the
# demo window into one state first (no-adaptor, cannot-open, in-use, no-esc, unsupported, ready,
# question, way-question, writing, interim, interim-lines, failed, settings-preview,
# settings-not-kept, support-report; see tools/demo/main.cpp) and pictures it with its dialog.
# The build folder is $BUILD_DIR (default build/); the executable is built there when missing.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
target=velmora-usb-link
exe_dir=src/app
settle=1
language=""
state=""
escs=1
while [ $# -gt 0 ]; do
  case "$1" in
    --demo) target=velmora-usb-link-demo; exe_dir=tools/demo; settle=3; shift ;;
    --chinese) language=1; shift ;;
    --escs) escs="${2:?--escs needs a number}"; shift 2 ;;
    --state) target=velmora-usb-link-demo; exe_dir=tools/demo; state="${2:?--state needs a state}"; shift 2 ;;
    *) break ;;
  esac
done
out="${1:-$repo/docs/screenshot.png}"
build="${BUILD_DIR:-$repo/build}"
exe="$build/$exe_dir/$target"

if [ ! -x "$exe" ]; then
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target "$target"
fi
mkdir -p "$(dirname "$out")"
out="$(cd "$(dirname "$out")" && pwd)/$(basename "$out")"

# A private runtime folder, so that an instance the user is running is not woken instead.
runtime="$(mktemp -d)"
chmod 700 "$runtime"
config="$(mktemp -d)"
trap 'rm -rf "$runtime" "$config"' EXIT
if [ -n "$language" ]; then
  mkdir -p "$config/velmora-usb-link"
  printf '[set]\nlang_select=%s\n' "$language" > "$config/velmora-usb-link/lang.ini"
fi

if [ -n "$state" ]; then
  # The demo brings itself into the state, saves the picture and quits; a bound on the wait.
  XDG_RUNTIME_DIR="$runtime" XDG_CONFIG_HOME="$config" QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" \
    timeout 120 "$exe" --escs "$escs" --state "$state" --grab "$out"
  [ -s "$out" ] || { echo "no picture taken" >&2; exit 1; }
  echo "saved $out"
  exit 0
fi

XDG_RUNTIME_DIR="$runtime" XDG_CONFIG_HOME="$config" xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" bash -c '
  set -u
  "$1" & pid=$!
  id=""
  # The main window: its title in any language, and a window class (the hidden window of the
  # application carries none).
  for _ in $(seq 1 100); do
    id="$(xwininfo -root -tree 2>/dev/null | awk "/\"Velmora USB LINK[^\"]*\": \\(\"/ {print \$1; exit}")"
    [ -n "$id" ] && break
    sleep 0.1
  done
  sleep "$3"  # let the first paint, the first activation and the supervisor settle
  if [ -n "$id" ]; then import -window "$id" "$2"; else import -window root "$2"; fi
  kill "$pid"
  wait "$pid" 2>/dev/null || true
' _ "$exe" "$out" "$settle"
echo "saved $out"
