#pragma once
// TReportCompress: the adaptive prefix code of compressed report pages, kept in a
// semi-splaying tree. Report files carry its bits, so the node numbering, the bit order
// and the byte packing below are fixed for good: other programs read and write exactly
// these bits.
//
// The tree has nodes 0..512: 0..255 internal (children in FLeft/FRight, 16 bits since a
// child can be any node 1..512), 256..512 leaves. The leaf of byte s is 256 + s; leaf 512
// is never encoded but sits in the tree and moves like any other node. Node 0 is the
// root for good. A right child contributes the bit 1, a left child 0; a byte's code is
// the path from the root's child down to its leaf. The initial tree is the complete
// binary tree in heap order, so byte s (0..254) starts as the 8 bits of s + 1 and byte
// 255 as nine 0 bits.
//
// Code bits fill each coded byte from its least significant bit up; a coded byte goes
// to the stream, as one one-byte Write, the moment its eighth bit is placed. The
// expanding side reads one byte per coded byte in the same way. A coder lives for one
// page and starts from the initial tree.
//
// Speed: both directions note the path they walk (the encoder from the leaf up, the
// decoder from the root down) and run the semi-splay on that noted path, so a splay pass
// costs one dependent load instead of a walk through the parent table; the inner loops
// keep their state in locals and allocate nothing.
//
// Choices made here:
//   - The last, partly filled byte is written by Finish(), which the owner calls when
//     the page's last symbol is encoded: a write error of that byte must reach the
//     caller, and a destructor cannot raise. The destructor writes nothing.
//   - An expanding coder that finds the stream exhausted (a truncated page) takes 0 as
//     the coded byte; it still ends every symbol within 256 bits.
#include <cstdint>

#include "platform/streams.h"

class TReportCompress {
 public:
  // `stream` is not owned. Reads and writes nothing.
  TReportCompress(TStream* stream, bool encoding);
  virtual ~TReportCompress() = default;

  TReportCompress(const TReportCompress&) = delete;
  TReportCompress& operator=(const TReportCompress&) = delete;

  // Appends the code of `symbol` (0..255), then adapts the tree.
  void EncodeSymbol(uint16_t symbol);
  // Writes the pending partial byte of an encoding coder, if any bits are pending.
  void Finish();
  // Reads code bits until a leaf, adapts the tree and answers the leaf's byte (the
  // never-encoded leaf 512 gives 0).
  uint8_t DecodeSymbol();

  void ResetTree();
  // Semi-splays the leaf of `symbol` (0..256) towards the root.
  void SplayLeaf(uint16_t symbol);
  uint8_t NextInputByte();

  bool Encoding() const { return FEncoding; }

  static constexpr int kLeafBase = 256;
  static constexpr int kNodes = 513;

 private:
  void WriteCodedByte(uint8_t b);

  uint8_t FBitIndex = 0;
  bool FEncoding = false;
  uint16_t FInputByte = 0;
  // Children as one table indexed by the bit taken, so that a decoding step is one load
  // with no branch; FLeft and FRight name its two rows.
  uint16_t FChild[2][256];
  uint16_t (&FLeft)[256] = FChild[0];
  uint16_t (&FRight)[256] = FChild[1];
  uint16_t FOutputByte = 0;
  TStream* FCodeStream = nullptr;
  uint8_t FParent[kNodes];
};
