#!/usr/bin/env bash
# Installs the Debian packages needed to build, run and test the tool. Skips what is already there.
# Only the installation needs root: as another user it goes through sudo, and when every package is
# present nothing is run as root at all.
set -euo pipefail
pkgs=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libhidapi-dev libudev-dev libsqlite3-dev libtomcrypt-dev
  libgtest-dev libgmock-dev
  umockdev libumockdev-dev
  clang libclang-rt-14-dev
  xvfb xauth x11-utils imagemagick
  fonts-wqy-microhei qt6-translations-l10n
  groff-base
)
missing=()
for p in "${pkgs[@]}"; do
  # Read whole rather than through grep -q: under pipefail a reader that stops early could make a
  # present package look missing, and that would ask for root for nothing.
  status=$(dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null || true)
  [[ $status == *"ok installed"* ]] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "Missing Debian packages: ${missing[*]}" >&2
    echo "Installing them needs root, and sudo is not installed. Install them as root:" >&2
    echo "  apt-get install ${missing[*]}" >&2
    echo "then run this again as yourself." >&2
    exit 1
  fi
  echo "Installing missing Debian packages with sudo: ${missing[*]}" >&2
  SUDO=(sudo)
fi
"${SUDO[@]}" apt-get update -qq
# Through env: sudo would drop the variable from its own environment.
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
