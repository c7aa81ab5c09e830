#!/usr/bin/env bash
# Seeds for fuzz_report_file: report files that wrap the damaged, real and mapping EMFs
# of the corpus as raw pages (one page alone, and between two sound pages), the
# committed sample reports (raw and compressed), and a few damaged headers (among them
# the largest page count there is).
# Usage: seeds-fuzz_report_file.sh <corpus-dir> <work-dir>
set -euo pipefail
corpus="$1"
work="$2"
here="$(cd "$(dirname "$0")/.." && pwd)"
mkdir -p "$work"

# Four bytes of a little-endian 32-bit integer.
le32() {
  local v=$(( $1 & 0xFFFFFFFF ))
  printf "\\x$(printf %02x $((v & 255)))\\x$(printf %02x $(((v >> 8) & 255)))"
  printf "\\x$(printf %02x $(((v >> 16) & 255)))\\x$(printf %02x $(((v >> 24) & 255)))"
}

# header <page count> <compressed flag>
header() {
  printf '\x03\x00\x31\x01'; le32 0; le32 "$1"; le32 0
  head -c 8 /dev/zero; printf '\x00'; printf "\\x$(printf %02x "$2")"; head -c 102 /dev/zero
}

# record <page number> <start offset> <payload file>
record() {
  local len
  len=$(stat -c %s "$3")
  le32 "$1"; le32 $(($2 + 12 + len)); cat "$3"; le32 "$2"
}

# report <out> <payload files...>: a raw report of those pages.
report() {
  local out="$1"; shift
  local off=128 k=1
  {
    header $# 0
    for p in "$@"; do
      record "$k" "$off" "$p"
      off=$((off + 12 + $(stat -c %s "$p")))
      k=$((k + 1))
    done
  } > "$out"
}

# Pages small enough for the fuzzer's input size; larger ones would be cut anyway.
small="$corpus/real/page-152.emf"
for f in $(find "$corpus"/damaged -name '*.emf' -size -4097c | sort) "$corpus"/mapping/text.emf \
    "$corpus"/real/page-030.emf "$corpus"/real/page-092.emf; do
  name=$(basename "$f" .emf)
  report "$work/one-$name.qrp" "$f"
  report "$work/three-$name.qrp" "$small" "$f" "$small"
done

cp -f "$here"/tests/data/three-pages-*.qrp "$work"/

# Damaged headers and links on a sound three-page file.
sound="$here/tests/data/three-pages-raw.qrp"
head -c 100 "$sound" > "$work/short-header.qrp"
{ head -c 8 "$sound"; le32 1000; tail -c +13 "$sound"; } > "$work/count-beyond.qrp"
{ head -c 8 "$sound"; le32 0x7FFFFFFF; tail -c +13 "$sound"; } > "$work/count-max.qrp"
{ head -c 132 "$sound"; le32 0x7FFFFFF0; tail -c +137 "$sound"; } > "$work/link-outside.qrp"
{ head -c 132 "$sound"; le32 128; tail -c +137 "$sound"; } > "$work/link-loop.qrp"
