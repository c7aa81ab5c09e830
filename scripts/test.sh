#!/usr/bin/env bash
# Runs every test: the full suite (the end-to-end printing tests on a real CUPS queue
# included), the unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer,
# and each fuzzer for a bounded time from its seeds.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"

if [ -x scripts/cups-setup.sh ]; then
  source scripts/cups-setup.sh
fi

echo "== all tests"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== unit tests under ASan and UBSan"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQRP_SANITIZE=ON -DQRP_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -L unit

echo "== fuzzers"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQRP_FUZZ=ON >/dev/null
cmake --build build-fuzz -j "$jobs"
bash scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
