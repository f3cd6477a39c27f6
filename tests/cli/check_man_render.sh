#!/usr/bin/env bash
# Each manual page renders as man(1) renders it, with every groff warning switched on and none
# given. Exit 77 (skipped) without groff: scripts/install-deps.sh installs it.
# Usage: check_man_render.sh PAGE...
set -euo pipefail
command -v groff >/dev/null || { echo "groff is not installed (scripts/install-deps.sh)"; exit 77; }
status=0
for page in "$@"; do
  warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1) || { echo "FAIL: groff failed on $page" >&2; status=1; }
  if [ -n "$warnings" ]; then
    echo "FAIL: $page:" >&2
    printf '%s\n' "$warnings" >&2
    status=1
  fi
  # Without its header the page would not be found under its name and section.
  grep -q '^\.TH ' "$page" || { echo "FAIL: $page has no .TH line" >&2; status=1; }
done
[ "$status" -ne 0 ] || echo "rendered without warnings: $*"
exit "$status"
