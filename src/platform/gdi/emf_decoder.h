#pragma once
// The EMF decoder: the record chain and the record values, read from bytes with a bounds
// check against the record and the buffer. One handler per record type, registered in a
// table, reads its record and calls the device context's verb; the decoder never draws.
//
// The record loop walks the chain (emf_records.h), which ends the page where it breaks;
// it hands each handler a reader over exactly its record and continues after it,
// whatever the handler read. Unknown records are skipped by their size; EMR_EOF ends
// the page. What was passed over, and where the page ended early, goes to the
// diagnostics sink when there is one.
#include <cstddef>
#include <cstdint>

#include <QRectF>

#include "platform/checked.h"
#include "platform/gdi/emf_diagnostics.h"
#include "platform/gdi/emf_records.h"

namespace emf {

class TEmfDC;

using THandler = void (*)(TEmfDC& dc, checked::Reader& r);
// The handler of a record type; nullptr for types that are skipped.
THandler HandlerFor(uint32_t type);

// Plays the records of a whole EMF on `dc`, telling the DC's diagnostics sink of
// damage. Returns the number of records handled.
size_t PlayRecords(TEmfDC& dc, const uint8_t* data, size_t size, size_t start);

class TEmfDevice;
struct TPlayStats {
  size_t Handled = 0;  // records that had a handler
  size_t Skipped = 0;  // records understood but not drawn (TFault::NotDrawn)
  bool Failed = false; // playing stopped on an exception
};
// Plays a whole EMF onto any device, its frame stretched onto `target`. False when the
// bytes are no EMF. Never throws; every record passed over or not drawn, and the place
// where the page ended early, go to `diagnostics`.
bool Play(TEmfDevice& device, const uint8_t* data, size_t size, const QRectF& target,
          TPlayStats* stats = nullptr, const TDiagnosticSink& diagnostics = {});

}  // namespace emf
