#!/usr/bin/env bash
# Builds the Debian package velmora-usb-link_<version>_<arch>.deb in a Release build.
# Usage: scripts/package.sh [build folder]   (default build-package/); prints the .deb's path.
# Install it with: sudo apt-get install ./velmora-usb-link_*.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-package}
cd "$root"
bash scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/velmora-usb-link_*.deb
