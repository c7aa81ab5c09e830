#include "platform/gdi/emf_writer.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/checked.h"
#include "platform/numbers.h"

namespace emf {

RecordBuilder::RecordBuilder(uint32_t type) {
  U32(type);
  U32(0);  // size, patched by Finish
}

RecordBuilder& RecordBuilder::U32(uint32_t v) {
  size_t at = bytes_.size();
  bytes_.resize(at + 4);
  checked::StoreU32(bytes_.data() + at, v);
  return *this;
}

RecordBuilder& RecordBuilder::I16(int16_t v) {
  size_t at = bytes_.size();
  bytes_.resize(at + 2);
  checked::StoreU16(bytes_.data() + at, static_cast<uint16_t>(v));
  return *this;
}

RecordBuilder& RecordBuilder::F32(float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  return U32(u);
}

RecordBuilder& RecordBuilder::Rect(const TRect& r) {
  return I32(r.Left).I32(r.Top).I32(r.Right).I32(r.Bottom);
}

RecordBuilder& RecordBuilder::Bytes(const uint8_t* data, size_t n) {
  bytes_.insert(bytes_.end(), data, data + n);
  return *this;
}

RecordBuilder& RecordBuilder::Pad4() {
  while (bytes_.size() % 4 != 0) bytes_.push_back(0);
  return *this;
}

std::vector<uint8_t> RecordBuilder::Finish() {
  Pad4();
  checked::StoreU32(bytes_.data() + 4, static_cast<uint32_t>(bytes_.size()));
  return std::move(bytes_);
}

EmfWriter::EmfWriter() = default;

void EmfWriter::Add(std::vector<uint8_t> record) {
  body_.insert(body_.end(), record.begin(), record.end());
  ++records_;
}

void EmfWriter::AddBounds(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  if (!hasBounds_) {
    bounds_ = TRect{left, top, right, bottom};
    hasBounds_ = true;
    return;
  }
  bounds_.Left = std::min(bounds_.Left, left);
  bounds_.Top = std::min(bounds_.Top, top);
  bounds_.Right = std::max(bounds_.Right, right);
  bounds_.Bottom = std::max(bounds_.Bottom, bottom);
}

TRect EmfWriter::Bounds() const {
  // A picture with nothing drawn has an empty bounds rectangle, right of left.
  return hasBounds_ ? bounds_ : TRect{0, 0, -1, -1};
}

void EmfWriter::Simple(uint32_t type) {
  RecordBuilder r(type);
  Add(r);
}

void EmfWriter::OneU32(uint32_t type, uint32_t v) {
  RecordBuilder r(type);
  r.U32(v);
  Add(r);
}

void EmfWriter::RectRecord(uint32_t type, const TRect& rc) {
  RecordBuilder r(type);
  r.Rect(rc);
  Add(r);
}

void EmfWriter::PointRecord(uint32_t type, int32_t x, int32_t y) {
  RecordBuilder r(type);
  r.Point(x, y);
  Add(r);
}

std::vector<uint8_t> EmfWriter::Finish(const HeaderDevice& dev, uint16_t handles) {
  {
    RecordBuilder eof(EMR_EOF);
    eof.U32(0);         // nPalEntries
    eof.U32(16);        // offPalEntries: where entries would start
    eof.U32(kEofSize);  // nSizeLast: this record's size
    Add(eof);
  }

  // The frame runs from (0, 0) to the picture's size in 0.01 mm, through the
  // reference device's physical size, so that a reader gets the pixel size back.
  TRect frame{0, 0, MulDiv(dev.PixelSize.cx, dev.HorzSize * 100, dev.HorzRes),
              MulDiv(dev.PixelSize.cy, dev.VertSize * 100, dev.VertRes)};
  if (frame.Right < 0) frame.Right = 0;
  if (frame.Bottom < 0) frame.Bottom = 0;

  RecordBuilder h(EMR_HEADER);
  h.Rect(Bounds());
  h.Rect(frame);
  h.U32(kEmfSignature);
  h.U32(0x00010000);  // nVersion
  h.U32(0);           // nBytes, patched below
  h.U32(0);           // nRecords, patched below
  h.I16(static_cast<int16_t>(handles));
  h.I16(0);           // sReserved
  h.U32(0);           // nDescription: none
  h.U32(0);           // offDescription
  h.U32(0);           // nPalEntries
  h.I32(dev.HorzRes).I32(dev.VertRes);    // szlDevice
  h.I32(dev.HorzSize).I32(dev.VertSize);  // szlMillimeters
  h.U32(0);           // cbPixelFormat
  h.U32(0);           // offPixelFormat
  h.U32(0);           // bOpenGL
  h.I32(dev.HorzSize * 1000).I32(dev.VertSize * 1000);  // szlMicrometers
  std::vector<uint8_t> out = h.Finish();

  const uint32_t total = static_cast<uint32_t>(out.size() + body_.size());
  checked::StoreU32(out.data() + 48, total);
  checked::StoreU32(out.data() + 52, records_ + 1);  // the header counts too
  out.insert(out.end(), body_.begin(), body_.end());
  return out;
}

}  // namespace emf
