#pragma once
// The EMF decoder: the record chain and the record values, read from bytes with a bounds
// check against the record and the buffer. One handler per record type, registered in a
// table, reads its record and calls the device context's verb; the decoder never draws.
//
// The record loop's contract: read type and size; stop the page when the size is under
// 8, not a multiple of 4 or runs past the buffer; otherwise hand the handler a reader
// over exactly that record and continue after it, whatever the handler read. Unknown
// records are skipped by their size; EMR_EOF ends the page.
#include <cstddef>
#include <cstdint>

#include <QRectF>

#include "platform/checked.h"
#include "platform/gdi/metafile.h"

namespace emf {

class TEmfDC;

// Reads the header record: false when the bytes are no EMF (no type-1 record with the
// " EMF" signature and a size that fits). `headerSize` is where the records begin.
bool ReadEmfHeader(const uint8_t* data, size_t size, TEmfHeaderInfo& info, uint32_t& headerSize);

// One record: its type, and a reader over its bytes (type and size included), positioned
// after the size.
struct TRecord {
  uint32_t Type = 0;
  size_t Offset = 0;  // in the buffer
  checked::Reader Data;
};

// Walks the record chain from `start`.
class TRecordChain {
 public:
  TRecordChain(const uint8_t* data, size_t size, size_t start) : data_(data), size_(size), pos_(start) {}
  // The next record; false at the end of the buffer, after EMR_EOF, or when the chain is
  // broken (`Broken()` tells which).
  bool Next(TRecord& rec);
  bool Broken() const { return broken_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_;
  bool done_ = false;
  bool broken_ = false;
};

using THandler = void (*)(TEmfDC& dc, checked::Reader& r);
// The handler of a record type; nullptr for types that are skipped.
THandler HandlerFor(uint32_t type);

// Plays the records of a whole EMF on `dc`. Returns the number of records handled.
size_t PlayRecords(TEmfDC& dc, const uint8_t* data, size_t size, size_t start);

class TEmfDevice;
struct TPlayStats {
  size_t Handled = 0;  // records that had a handler
  size_t Skipped = 0;  // records understood but not drawn (see TEmfDC::Skipped)
  bool Failed = false; // playing stopped on an exception
};
// Plays a whole EMF onto any device, its frame stretched onto `target`. False when the
// bytes are no EMF. Never throws.
bool Play(TEmfDevice& device, const uint8_t* data, size_t size, const QRectF& target,
          TPlayStats* stats = nullptr);

}  // namespace emf
