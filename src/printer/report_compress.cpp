#include "printer/report_compress.h"

TReportCompress::TReportCompress(TStream* stream, bool encoding)
    : FBitIndex(encoding ? 0 : 7), FEncoding(encoding), FCodeStream(stream) {
  ResetTree();
}

void TReportCompress::ResetTree() {
  FParent[0] = 0;
  for (int j = 1; j < kNodes; ++j) FParent[j] = static_cast<uint8_t>((j - 1) / 2);
  for (int i = 0; i < 256; ++i) {
    FLeft[i] = static_cast<uint16_t>(2 * i + 1);
    FRight[i] = static_cast<uint16_t>(2 * i + 2);
  }
}

void TReportCompress::SplayLeaf(uint16_t symbol) {
  // Each pass swaps the node with its parent's sibling, so the node rises one level, and
  // goes on from the old grandparent. Locals keep the walk in registers: the parent
  // table is bytes, which the compiler must otherwise assume alias everything.
  uint16_t (*child)[256] = FChild;
  uint8_t* parent = FParent;
  unsigned a = kLeafBase + symbol;
  for (;;) {
    unsigned c = parent[a];
    if (c == 0) return;
    unsigned d = parent[c];
    unsigned cSide = child[1][d] == c;  // which child of d is c
    unsigned b = child[cSide ^ 1][d];   // c's sibling
    child[cSide ^ 1][d] = static_cast<uint16_t>(a);
    unsigned aSide = child[1][c] == a;
    child[aSide][c] = static_cast<uint16_t>(b);
    parent[a] = static_cast<uint8_t>(d);
    parent[b] = static_cast<uint8_t>(c);
    a = d;
    if (a == 0) return;
  }
}

void TReportCompress::WriteCodedByte(uint8_t b) { FCodeStream->WriteBuffer(&b, 1); }

void TReportCompress::EncodeSymbol(uint16_t symbol) {
  // The path is collected from the leaf up and sent root side first: note the bits in
  // a word array from the top down, then send the words in order.
  uint64_t path[5] = {0, 0, 0, 0, 0};  // up to 257 bits; bit i of the code at 320 - depth + i
  const uint16_t* right = FRight;
  const uint8_t* parent = FParent;
  unsigned a = kLeafBase + symbol;
  unsigned slot = 320;
  while (a != 0) {
    unsigned c = parent[a];
    --slot;
    path[slot >> 6] |= static_cast<uint64_t>(right[c] == a) << (slot & 63);
    a = c;
  }
  unsigned out = FOutputByte;
  unsigned index = FBitIndex;
  for (unsigned i = slot; i < 320; ++i) {
    out |= static_cast<unsigned>((path[i >> 6] >> (i & 63)) & 1) << index;
    if (++index == 8) {
      FOutputByte = 0;
      FBitIndex = 0;
      WriteCodedByte(static_cast<uint8_t>(out));
      out = 0;
      index = 0;
    }
  }
  FOutputByte = static_cast<uint16_t>(out);
  FBitIndex = static_cast<uint8_t>(index);
  SplayLeaf(symbol);
}

void TReportCompress::Finish() {
  if (FEncoding && FBitIndex != 0) {
    uint8_t last = static_cast<uint8_t>(FOutputByte);
    FOutputByte = 0;
    FBitIndex = 0;
    WriteCodedByte(last);
  }
}

uint8_t TReportCompress::NextInputByte() {
  uint8_t b = 0;
  if (FCodeStream->Read(&b, 1) != 1) b = 0;
  return b;
}

uint8_t TReportCompress::DecodeSymbol() {
  const uint16_t (*child)[256] = FChild;
  unsigned in = FInputByte;
  unsigned index = FBitIndex;
  unsigned a = 0;
  do {
    if (index == 7) {
      in = NextInputByte();
      index = 0;
    } else {
      ++index;
    }
    a = child[(in >> index) & 1][a];
  } while (a < static_cast<unsigned>(kLeafBase));
  FInputByte = static_cast<uint16_t>(in);
  FBitIndex = static_cast<uint8_t>(index);
  uint16_t s = static_cast<uint16_t>(a - kLeafBase);
  SplayLeaf(s);
  return static_cast<uint8_t>(s);
}
