#!/usr/bin/env bash
# Seeds for fuzz_emf_player from the EMF corpus: the whole files small enough for the
# fuzzer's input size (the pages that fuzzing found among them); the larger pages come
# in cut to windows of their records, in fuzz/seeds/fuzz_emf_player/.
# Usage: seeds-fuzz_emf_player.sh <corpus-dir> <work-dir>
set -euo pipefail
corpus="$1"
work="$2"
mkdir -p "$work"
find "$corpus"/real "$corpus"/damaged "$corpus"/mapping -name '*.emf' -size -4097c \
  -exec cp -f {} "$work"/ \;
