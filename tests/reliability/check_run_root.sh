#!/usr/bin/env bash
# ./run asks for root only to install missing Debian packages: it runs a copy of ./run and
# scripts/install-deps.sh against stand-ins for id, dpkg-query, sudo, apt-get and cmake, on a PATH
# that holds nothing else, and reads what was called and how.
# Usage: check_run_root.sh SOURCE_DIR
set -euo pipefail
source_dir=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL ($case_name): $*" >&2
  failures=$((failures + 1))
}

# The tree: the two scripts as they are, and a "window" that only says it ran.
tree=$work/tree
mkdir -p "$tree/scripts" "$tree/build/src/app"
cp "$source_dir/run" "$tree/run"
cp "$source_dir/scripts/install-deps.sh" "$tree/scripts/install-deps.sh"
printf '#!/bin/bash\necho "window uid=$(id -u)" >> "$CALLS"\n' > "$tree/build/src/app/velmora-usb-link"
chmod +x "$tree/build/src/app/velmora-usb-link"

# Real tools the scripts need, and nothing else: a sudo of the system must not be found.
tools=$work/tools
mkdir -p "$tools"
for t in bash dirname grep nproc cat env; do ln -s "$(command -v "$t")" "$tools/$t"; done
stub() {
  printf '#!/bin/bash\n%s\n' "$2" > "$tools/$1"
  chmod +x "$tools/$1"
}
stub id '[ "$1" = -u ] && echo "$FAKE_UID"'
# Packages in $MISSING are not installed.
stub dpkg-query 'p=${@: -1}; [[ " $MISSING " == *" $p "* ]] && exit 1; echo "install ok installed"'
stub apt-get 'echo "apt-get $* uid=$(id -u) frontend=${DEBIAN_FRONTEND:-}" >> "$CALLS"'
stub cmake 'echo "cmake $* uid=$(id -u)" >> "$CALLS"'
# Runs the command as root with the environment reset (DEBIAN_FRONTEND dropped), as sudo does, and
# notes that it did.
sudo_stub='echo "sudo $1" >> "$CALLS"; unset DEBIAN_FRONTEND; FAKE_UID=0 exec "$@"'

# run_case NAME UID MISSING SUDO(yes|no): sets $calls, $output and $rc.
run_case() {
  case_name=$1
  rm -f "$tools/sudo"
  [ "$4" = yes ] && stub sudo "$sudo_stub"
  : > "$work/calls"
  rc=0
  output=$(cd "$work" && env -i PATH="$tools" CALLS="$work/calls" FAKE_UID="$2" MISSING="$3" \
    bash "$tree/run" 2>&1) || rc=$?
  calls=$(cat "$work/calls")
}
expect_call() { grep -qE "$1" <<< "$calls" || fail "no call like '$1' in: $calls"; }
expect_no_call() { ! grep -qE "$1" <<< "$calls" || fail "a call like '$1' in: $calls"; }

run_case "a user, every package present" 1000 "" yes
[ "$rc" -eq 0 ] || fail "exit $rc: $output"
expect_no_call '^sudo'
expect_no_call '^apt-get'
expect_call '^cmake --build .* uid=1000$'
expect_call '^window uid=1000$'

run_case "a user, a package missing" 1000 "xvfb" yes
[ "$rc" -eq 0 ] || fail "exit $rc: $output"
expect_call '^apt-get update .*uid=0'
expect_call '^apt-get install .* xvfb uid=0 frontend=noninteractive$'
expect_no_call '^apt-get install .*cmake'  # only what is missing
# sudo for the packages and for nothing else.
[ "$(grep -c '^sudo' <<< "$calls")" -eq "$(grep -c '^sudo \(apt-get\|env\)$' <<< "$calls")" ] ||
  fail "sudo for something else than apt-get: $calls"
expect_call '^cmake --build .* uid=1000$'
expect_call '^window uid=1000$'

run_case "root, a package missing" 0 "xvfb" no
[ "$rc" -eq 0 ] || fail "exit $rc: $output"
expect_call '^apt-get install .* xvfb uid=0 frontend=noninteractive$'
expect_call '^window uid=0$'

run_case "a user without sudo, packages missing" 1000 "umockdev xvfb" no
[ "$rc" -ne 0 ] || fail "exit 0, though nothing could be installed"
for p in umockdev xvfb; do
  grep -q "apt-get install.* $p" <<< "$output" || fail "$p is not named: $output"
done
grep -q "root" <<< "$output" || fail "does not say that root is needed: $output"
expect_no_call '^apt-get'
expect_no_call '^window'

[ "$failures" -eq 0 ] || exit 1
echo "./run asks for root only to install packages"
