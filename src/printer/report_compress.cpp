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

// Swaps node `a` (under `c`, on side `aSide`) with the sibling of `c` (under `d`, c on
// side `cSide`): `a` rises one level and the sibling's subtree sinks one. This is one pass
// of the semi-splay; callers that already walked the path hand in the nodes and sides
// they saw, so the pass costs one dependent load.
#define QRP_SPLAY_PASS(a, c, d, aSide, cSide)              \
  do {                                                     \
    unsigned b_ = child[(cSide) ^ 1][d];                   \
    child[(cSide) ^ 1][d] = static_cast<uint16_t>(a);      \
    child[aSide][c] = static_cast<uint16_t>(b_);           \
    parent[a] = static_cast<uint8_t>(d);                   \
    parent[b_] = static_cast<uint8_t>(c);                  \
  } while (0)

void TReportCompress::SplayLeaf(uint16_t symbol) {
  // Each pass swaps the node with its parent's sibling and goes on from the old
  // grandparent, two levels above the node's old place.
  uint16_t (*child)[256] = FChild;
  uint8_t* parent = FParent;
  unsigned a = kLeafBase + symbol;
  for (;;) {
    unsigned c = parent[a];
    if (c == 0) return;
    unsigned d = parent[c];
    unsigned cSide = child[1][d] == c;
    unsigned aSide = child[1][c] == a;
    QRP_SPLAY_PASS(a, c, d, aSide, cSide);
    a = d;
    if (a == 0) return;
  }
}

void TReportCompress::WriteCodedByte(uint8_t b) { FCodeStream->WriteBuffer(&b, 1); }

void TReportCompress::EncodeSymbol(uint16_t symbol) {
  // One walk from the leaf up notes every node of the path and its side; the code is
  // those sides root side first, and the semi-splay then runs on the noted path instead
  // of walking the parent table a second time.
  uint16_t (*child)[256] = FChild;
  uint8_t* parent = FParent;
  uint16_t up[258];
  uint8_t side[258];
  unsigned depth = 0;
  unsigned a = kLeafBase + symbol;
  while (a != 0) {
    unsigned c = parent[a];
    up[depth] = static_cast<uint16_t>(a);
    side[depth] = child[1][c] == a;
    ++depth;
    a = c;
  }
  up[depth] = 0;

  unsigned out = FOutputByte;
  unsigned index = FBitIndex;
  for (unsigned i = depth; i-- > 0;) {
    out |= static_cast<unsigned>(side[i]) << index;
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

  // up[j + 1] is the parent of up[j]; side[j] tells which child up[j] is.
  for (unsigned j = 0; j + 1 < depth; j += 2) {
    QRP_SPLAY_PASS(up[j], up[j + 1], up[j + 2], side[j], side[j + 1]);
  }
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
  // The walk down notes the path (down[i] is the node at depth i, bit[i] the side it
  // hangs on), so the semi-splay back up needs no parent lookups.
  uint16_t (*child)[256] = FChild;
  uint8_t* parent = FParent;
  uint16_t down[258];
  uint8_t bit[258];
  unsigned in = FInputByte;
  unsigned index = FBitIndex;
  unsigned a = 0;
  unsigned depth = 0;
  down[0] = 0;
  do {
    if (index == 7) {
      in = NextInputByte();
      index = 0;
    } else {
      ++index;
    }
    unsigned b = (in >> index) & 1;
    a = child[b][a];
    ++depth;
    down[depth] = static_cast<uint16_t>(a);
    bit[depth] = static_cast<uint8_t>(b);
  } while (a < static_cast<unsigned>(kLeafBase));
  FInputByte = static_cast<uint16_t>(in);
  FBitIndex = static_cast<uint8_t>(index);

  for (unsigned k = depth; k >= 2; k -= 2) {
    QRP_SPLAY_PASS(down[k], down[k - 1], down[k - 2], bit[k], bit[k - 1]);
  }
  return static_cast<uint8_t>(a - kLeafBase);
}

#undef QRP_SPLAY_PASS
