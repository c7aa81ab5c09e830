#!/usr/bin/env bash
# Runs every fuzzer of build-fuzz/ for a bounded time. Each run starts afresh from the
# fuzzer's committed seeds (fuzz/seeds/<name>/) and those that its
# scripts/seeds-<name>.sh makes from the EMF corpus, with a fixed random seed, so that
# a failure in CI shows up the same way on a developer's machine. A crash, a leak, a
# timeout or any undefined behaviour fails the run.
# Usage: fuzz.sh [seconds] [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
build="${2:-build-fuzz}"
corpus="${QRP_SHARED_DIR:-../shared}/emf-corpus"

# The input size each target's format needs and no more: libFuzzer would otherwise let
# inputs grow to the largest seed, and every input would cost as much as a large page.
options() {
  case "$1" in
    fuzz_dib) echo "-max_len=4096" ;;
    fuzz_emf_player) echo "-max_len=2048" ;;
    fuzz_report_file) echo "-max_len=8192" ;;
    *) echo "-max_len=4096" ;;
  esac
}

shopt -s nullglob
status=0
for bin in "$build"/fuzz/fuzz_*; do
  [ -f "$bin" ] && [ -x "$bin" ] || continue
  name=$(basename "$bin")
  work="$build/corpus/$name"
  rm -rf "$work"
  mkdir -p "$work"
  if [ -d "fuzz/seeds/$name" ]; then
    cp -f "fuzz/seeds/$name"/* "$work"/
  fi
  if [ -x "scripts/seeds-$name.sh" ]; then
    "scripts/seeds-$name.sh" "$corpus" "$work"
  fi
  echo "-- $name for ${seconds}s"
  # shellcheck disable=SC2046
  if ! QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=64:malloc_context_size=10 \
      UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
      "$bin" -seed=1 -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
      -artifact_prefix="$build/" $(options "$name") "$work" > "$build/$name.log" 2>&1; then
    status=1
    echo "!! $name failed; its log is $build/$name.log"
  fi
  tail -n 15 "$build/$name.log"
done
exit "$status"
