#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each on its seed corpus for a bounded time.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
# SECONDS per target (30 when not given); TARGET names like fuzz_hex (all when none are given).
# The corpus grows in build-fuzz/corpus/NAME and is kept between runs, so a long campaign can be
# run by hand in pieces; inputs that crash land in build-fuzz/artifacts/. Undefined behaviour counts
# as a crash.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
[ $# -gt 0 ] && shift
case "$seconds" in '' | *[!0-9]*) echo "usage: scripts/fuzz.sh [SECONDS] [TARGET...]" >&2; exit 2 ;; esac
cd "$root"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELMORA_FUZZ=ON -DVELMORA_TESTS=OFF >/dev/null
if [ $# -gt 0 ]; then
  targets="$*"
else
  targets=$(cd fuzz && ls fuzz_*.cpp 2>/dev/null | sed 's/\.cpp$//')
fi
# The fuzz targets keep to a home of their own in the build tree, never the user's: whatever they
# save cannot trim or replace the user's files. Set for the runs only; the build keeps the user's
# compiler cache.
private_home() {  # folder
  rm -rf "$1"
  mkdir -p "$1"/home "$1"/data "$1"/config "$1"/cache "$1"/state "$1"/runtime
  chmod 700 "$1"/runtime  # the single-instance guard takes no runtime folder open to others
  export HOME="$1/home" XDG_DATA_HOME="$1/data" XDG_CONFIG_HOME="$1/config" \
    XDG_CACHE_HOME="$1/cache" XDG_STATE_HOME="$1/state" XDG_RUNTIME_DIR="$1/runtime"
}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
mkdir -p build-fuzz/artifacts
for t in $targets; do
  [ -f "fuzz/$t.cpp" ] || { echo "no fuzz target $t" >&2; exit 2; }
  # Quiet when it builds; the compiler's words when it does not.
  if ! cmake --build build-fuzz -j"$(nproc)" --target "$t" >build-fuzz/build-$t.log 2>&1; then
    cat build-fuzz/build-$t.log >&2
    echo "fuzz: $t does not build" >&2
    exit 1
  fi
  corpus="build-fuzz/corpus/${t#fuzz_}"
  mkdir -p "$corpus"
  [ -d "fuzz/corpus/${t#fuzz_}" ] && cp -r "fuzz/corpus/${t#fuzz_}/." "$corpus/"
  echo "-- $t for ${seconds}s"
  (private_home "$root/build-fuzz/fuzz-home"
   exec "build-fuzz/fuzz/$t" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="build-fuzz/artifacts/$t-" "$corpus") 2>&1 | tail -n 12
done
