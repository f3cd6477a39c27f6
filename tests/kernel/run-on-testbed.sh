#!/bin/sh
# run-on-testbed.sh SHIM PROGRAM [ARG...]: runs PROGRAM under umockdev-wrapper with SHIM preloaded
# in front of umockdev's library. ASan wants to come first among the preloaded libraries; here
# umockdev's must, so that check is off.
shim=$1
shift
export ASAN_OPTIONS="verify_asan_link_order=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
# The shim goes in front of what umockdev-wrapper preloads, so it sees open() and poll() first.
exec umockdev-wrapper sh -c 'LD_PRELOAD="$0:$LD_PRELOAD" exec "$@"' "$shim" "$@"
