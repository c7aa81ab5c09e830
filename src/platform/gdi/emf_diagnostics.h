#pragma once
// What the EMF player tells about a damaged page: for every record it passed over or
// could not draw, and for the place where it stopped, the record's offset in the bytes,
// its type and why. Nobody listens by default; a page plays the same with or without a
// listener.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace emf {

enum class TFault : uint8_t {
  NoEmf,           // the bytes have no EMF header: nothing is played
  ChainCutShort,   // fewer than 8 bytes where the next record would start: the page ends
  SizeUnder8,      // a record size too small to hold its type and size: the page ends
  SizeNotAligned,  // a record size that is no multiple of 4: the page ends
  PastTheEnd,      // a record that runs past the end of the bytes: the page ends
  UnknownType,     // a record type the format does not have: passed over
  FieldsPastRecord,  // the record ends before its fixed fields do: passed over
  NotDrawn,        // understood but not drawn (glyph indices of a face that is not here)
  Stopped,         // playing stopped on an error while the record ran
};

// The fault as a short phrase for people: "size under 8", "fields past the record", ...
std::string_view FaultText(TFault fault);

// The chain faults are the ones after which no further record can be found.
inline bool EndsThePage(TFault fault) {
  return fault == TFault::ChainCutShort || fault == TFault::SizeUnder8 || fault == TFault::SizeNotAligned ||
         fault == TFault::PastTheEnd;
}

struct TDiagnostic {
  size_t Offset = 0;  // of the record in the bytes
  uint32_t Type = 0;  // 0 where not even the type could be read
  TFault Fault = TFault::NoEmf;
  bool operator==(const TDiagnostic&) const = default;
};

using TDiagnosticSink = std::function<void(const TDiagnostic&)>;

}  // namespace emf
