#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: once in a normal build, once under
# AddressSanitizer and UndefinedBehaviorSanitizer, the threaded ones under ThreadSanitizer, then
# each fuzz target for a bounded time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

echo "== build and test"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
ctest --test-dir build --output-on-failure -j"$jobs" | tee "$log"

echo "== build and test with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" | tee -a "$log"

echo "== build and test the threaded tests with ThreadSanitizer"
# Only the targets whose tests run sessions on threads (label threads); a race fails the run.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_TSAN=ON >/dev/null
cmake --build build-tsan -j"$jobs" --target link_thread_tests presenter_thread_tests batch_thread_tests \
  cli_several_tests workshop_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/scripts/tsan.supp" \
  ctest --test-dir build-tsan --output-on-failure -L threads -j"$jobs" | tee -a "$log"

if [ "${VELMORA_SKIP_FUZZ:-0}" != 1 ]; then
  echo "== fuzz targets"
  bash scripts/fuzz.sh "${VELMORA_FUZZ_SECONDS:-20}"
fi

# One closing line over both runs (ctest has already failed the script on any failure).
passed=$(grep -oE 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | awk '{s += $NF - $4} END {print s + 0}')
failed=$(grep -oE 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | awk '{s += $4} END {print s + 0}')
echo "tests: $passed passed, $failed failed"
