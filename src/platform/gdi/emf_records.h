#pragma once
// The bytes of an EMF as records: the header record's fields, the walk along the record
// chain, and the world-transform values that records carry. Every reader of EMF bytes
// (the container's check, the player, the recorder that replays a picture) goes through
// these, so that what counts as a damaged chain is decided in one place.
//
// The chain's contract: a record starts with its type and its size; the size is at
// least 8, a multiple of 4 and lies inside the bytes, and the next record starts right
// after it. A record that breaks the contract ends the walk there: nothing after it can
// be found.
#include <cstddef>
#include <cstdint>
#include <optional>

#include <QTransform>

#include "platform/checked.h"
#include "platform/geometry.h"
#include "platform/gdi/emf_diagnostics.h"

// The fields of the EMF header record that readers look at.
struct TEmfHeaderInfo {
  TRect Bounds;          // device units, inclusive
  TRect Frame;           // 0.01 mm, inclusive
  uint32_t Bytes = 0;    // nBytes
  uint32_t Records = 0;  // nRecords
  uint16_t Handles = 0;  // nHandles
  TSize Device;          // szlDevice, pixels of the reference device
  TSize Millimeters;     // szlMillimeters, millimetres of the reference device
};

namespace emf {

// Reads the header record: false when the bytes are no EMF (no type-1 record with the
// " EMF" signature, of at least 88 bytes, a multiple of 4, inside the bytes). `headerSize`
// is where the records begin. nBytes is taken as it stands; callers judge it.
bool ReadEmfHeader(const uint8_t* data, size_t size, TEmfHeaderInfo& info, uint32_t& headerSize);

// One record: its type, where it starts, and a reader over its bytes (type and size
// included), positioned after the size.
struct TRecord {
  uint32_t Type = 0;
  size_t Offset = 0;
  checked::Reader Data;
};

// Walks the record chain from `start` to the end of the bytes.
class TRecordChain {
 public:
  TRecordChain(const uint8_t* data, size_t size, size_t start) : data_(data), size_(size), pos_(start) {}

  // The next record; false at the end of the bytes or where the chain breaks.
  bool Next(TRecord& rec);
  // Where and why the chain broke; nothing while it holds.
  const std::optional<TDiagnostic>& Break() const { return break_; }
  bool Broken() const { return break_.has_value(); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_;
  std::optional<TDiagnostic> break_;
};

// The six values of an XFORM (eM11, eM12, eM21, eM22, eDx, eDy), as a transform of row
// vectors: a point p becomes p * xf.
QTransform ReadXForm(checked::Reader& r);
// True when none of the six values is an infinity or not a number.
bool AllFinite(const QTransform& xf);
// The world transform after EMR_MODIFYWORLDTRANSFORM applies `xf` to `world` in `mode`;
// nothing for a mode the format does not have.
std::optional<QTransform> ModifiedWorld(const QTransform& world, const QTransform& xf, uint32_t mode);

}  // namespace emf
