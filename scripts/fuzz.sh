#!/usr/bin/env bash
# Runs every fuzzer of build-fuzz/ for a bounded time, from the seeds that its
# scripts/seeds-<name>.sh makes (or from the EMF corpus when it has none). A fixed
# random seed makes a failure in CI show up the same way on a developer's machine.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
corpus="${QRP_SHARED_DIR:-../shared}/emf-corpus"
shopt -s nullglob
for bin in build-fuzz/fuzz/fuzz_*; do
  [ -f "$bin" ] && [ -x "$bin" ] || continue
  name=$(basename "$bin")
  work="build-fuzz/corpus/$name"
  mkdir -p "$work"
  if [ -x "scripts/seeds-$name.sh" ]; then
    "scripts/seeds-$name.sh" "$corpus" "$work"
  else
    cp -f "$corpus"/real/*.emf "$corpus"/damaged/*.emf "$corpus"/mapping/*.emf "$work"/
  fi
  echo "-- $name for ${seconds}s"
  QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 \
    "$bin" -seed=1 -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 "$work" 2>&1 | tail -n 15
done
