// The header, the record chain and XFORM values of EMF bytes; see emf_records.h.
#include "platform/gdi/emf_records.h"

#include <cmath>

#include "platform/gdi/emf_format.h"

namespace emf {

// Decodes EMF bytes in stages: the header is checked first, and the size it yields is the offset
// where a TRecordChain can start. Each step of the walk hands out a reader bounded to one record,
// from which ReadXForm can take a transform. ReadXForm accepts infinities and NaN, so AllFinite is
// the separate test before ModifiedWorld combines matrices.
bool ReadEmfHeader(const uint8_t* data, size_t size, TEmfHeaderInfo& info, uint32_t& headerSize) {
  if (!data || size < kMinHeaderRecordSize) return false;
  checked::Reader r(data, size);
  if (r.U32() != EMR_HEADER) return false;
  // Written before the checks, as the info fields are, so the outputs mean something only when the
  // result is true.
  headerSize = r.U32();
  if (headerSize < kMinHeaderRecordSize || headerSize > size || headerSize % 4) return false;
  auto rect = [&r] {
    TRect t;
    t.Left = r.I32(); t.Top = r.I32(); t.Right = r.I32(); t.Bottom = r.I32();
    return t;
  };
  info.Bounds = rect();
  info.Frame = rect();
  if (r.U32() != kEmfSignature) return false;
  r.U32();  // version
  info.Bytes = r.U32();
  info.Records = r.U32();
  info.Handles = r.U16();
  r.U16();  // reserved
  r.U32();  // nDescription
  r.U32();  // offDescription
  r.U32();  // nPalEntries
  info.Device.cx = r.I32();
  info.Device.cy = r.I32();
  info.Millimeters.cx = r.I32();
  info.Millimeters.cy = r.I32();
  return r.Ok();
}

bool TRecordChain::Next(TRecord& rec) {
  if (break_ || pos_ >= size_) return false;
  // pos_ is below size_ here, so the subtraction cannot wrap. With 5 bytes left, type and size
  // cannot both be read.
  if (size_ - pos_ < 8) {
    break_ = TDiagnostic{pos_, 0, TFault::ChainCutShort};
    return false;
  }
  const uint32_t type = checked::LoadU32(data_ + pos_);
  const uint32_t length = checked::LoadU32(data_ + pos_ + 4);
  if (length < 8 || length % 4 || !checked::InRange(pos_, length, size_)) {
    // The first failing test names the fault: a length of 6 reports SizeUnder8, though it is also
    // unaligned.
    const TFault why = length < 8 ? TFault::SizeUnder8 : length % 4 ? TFault::SizeNotAligned : TFault::PastTheEnd;
    break_ = TDiagnostic{pos_, type, why};
    return false;
  }
  rec.Type = type;
  rec.Offset = pos_;
  rec.Data = checked::Reader(data_ + pos_, length);
  rec.Data.Skip(8);
  // The length is at least 8 here, so the walk always advances.
  pos_ += length;
  return true;
}

QTransform ReadXForm(checked::Reader& r) {
  // Separate initializers run left to right; reads placed directly in the constructor's arguments
  // would have no fixed order.
  const float m11 = r.F32(), m12 = r.F32(), m21 = r.F32(), m22 = r.F32(), dx = r.F32(), dy = r.F32();
  return QTransform(m11, m12, m21, m22, dx, dy);
}

bool AllFinite(const QTransform& xf) {
  for (qreal v : {xf.m11(), xf.m12(), xf.m21(), xf.m22(), xf.dx(), xf.dy()})
    if (!std::isfinite(v)) return false;
  return true;
}

std::optional<QTransform> ModifiedWorld(const QTransform& world, const QTransform& xf, uint32_t mode) {
  switch (mode) {
    case MWT_IDENTITY: return QTransform();
    // Left-multiplying applies the new transform first: it acts in logical space.
    case MWT_LEFTMULTIPLY: return xf * world;
    // With a world that doubles and an xf that shifts by 10, x = 3 gives 16 here but 26 under
    // MWT_LEFTMULTIPLY.
    case MWT_RIGHTMULTIPLY: return world * xf;
    case MWT_SET: return xf;
    default: return std::nullopt;
  }
}

std::string_view FaultText(TFault fault) {
  switch (fault) {
    case TFault::NoEmf: return "no EMF header";
    case TFault::ChainCutShort: return "cut short before a record";
    case TFault::SizeUnder8: return "size under 8";
    case TFault::SizeNotAligned: return "size not a multiple of 4";
    case TFault::PastTheEnd: return "runs past the end";
    case TFault::UnknownType: return "unknown record type";
    case TFault::FieldsPastRecord: return "fields past the record";
    case TFault::NotDrawn: return "not drawn";
    case TFault::Stopped: return "playing stopped";
  }
  return "?";
}

}  // namespace emf
