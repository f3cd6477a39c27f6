#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each on its seed corpus for a bounded time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
cd "$root"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELMORA_FUZZ=ON -DVELMORA_TESTS=OFF >/dev/null
targets=$(cd fuzz && ls fuzz_*.cpp 2>/dev/null | sed 's/\.cpp$//')
for t in $targets; do
  cmake --build build-fuzz -j"$(nproc)" --target "$t" >/dev/null
  corpus="build-fuzz/corpus/${t#fuzz_}"
  mkdir -p "$corpus"
  [ -d "fuzz/corpus/${t#fuzz_}" ] && cp -r "fuzz/corpus/${t#fuzz_}/." "$corpus/"
  echo "-- $t for ${seconds}s"
  "build-fuzz/fuzz/$t" -max_total_time="$seconds" -print_final_stats=1 "$corpus" 2>&1 | tail -n 12
done
