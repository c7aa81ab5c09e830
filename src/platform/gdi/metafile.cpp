#include "platform/gdi/metafile.h"

#include "platform/checked.h"
#include "platform/gdi/emf_format.h"
#include "platform/errors.h"
#include "platform/numbers.h"
#include "platform/strings.h"

bool TMetafile::IsValidEmf(const uint8_t* data, size_t size) {
  TEmfHeaderInfo header;
  uint32_t headerSize = 0;
  if (!emf::ReadEmfHeader(data, size, header, headerSize) || header.Bytes != size) return false;
  // Records after an early EMR_EOF are still walked: the chain must hold to nBytes.
  emf::TRecordChain chain(data, size, headerSize);
  emf::TRecord rec;
  uint32_t lastType = 0;
  while (chain.Next(rec)) lastType = rec.Type;
  return !chain.Broken() && lastType == emf::EMR_EOF;
}

void TMetafile::TakeBytes(std::vector<uint8_t> bytes) {
  TEmfHeaderInfo h;
  uint32_t headerSize = 0;
  emf::ReadEmfHeader(bytes.data(), bytes.size(), h, headerSize);
  header_ = h;
  bytes_ = std::move(bytes);
}

void TMetafile::LoadFromBytes(std::vector<uint8_t> bytes) {
  if (!IsValidEmf(bytes.data(), bytes.size())) throw EInvalidGraphic(strings::SInvalidMetafile);
  TakeBytes(std::move(bytes));
}

void TMetafile::LoadFromStream(TStream& stream) {
  int32_t start = stream.Position();
  int32_t size = stream.Size();
  int64_t remaining = static_cast<int64_t>(size) - start;
  uint8_t head[100];
  bool isEmf = false;
  if (start >= 0 && remaining >= 101) {
    stream.ReadBuffer(head, 100);
    stream.Seek(start, soFromBeginning);
    isEmf = checked::LoadU32(head) == emf::EMR_HEADER && checked::LoadU32(head + 40) == emf::kEmfSignature;
  }
  if (!isEmf) {
    // Not an enhanced metafile: the only other kind a stream can hold is a placeable
    // Windows metafile, which is no page; it takes the rest of the stream.
    if (remaining > 0) stream.Seek(0, soFromEnd);
    throw EInvalidGraphic(strings::SInvalidMetafile);
  }
  uint32_t total = checked::LoadU32(head + 48);
  if (total > static_cast<uint64_t>(remaining)) {
    // The header promises more bytes than the stream holds.
    stream.Seek(0, soFromEnd);
    throw EReadError(strings::SReadError);
  }
  std::vector<uint8_t> bytes(total);
  stream.ReadBuffer(bytes.data(), static_cast<int32_t>(total));
  LoadFromBytes(std::move(bytes));
}

void TMetafile::SaveToStream(TStream& stream) const {
  if (!bytes_.empty()) stream.WriteBuffer(bytes_.data(), static_cast<int32_t>(bytes_.size()));
}

void TMetafile::Clear() {
  bytes_.clear();
  header_ = TEmfHeaderInfo{};
}

namespace {
// frame (0.01 mm) * device pixels / (millimetres * 100), rounded to nearest; -1 when
// the header's millimetre size is 0 or the result does not fit.
int32_t FrameToPixels(int64_t frame, int64_t device, int64_t millimeters) {
  int64_t den = millimeters * 100;
  if (den == 0) return -1;
  __int128 prod = static_cast<__int128>(frame) * device;
  if (den < 0) { den = -den; prod = -prod; }
  __int128 half = den / 2;
  __int128 q = prod >= 0 ? (prod + half) / den : -((-prod + half) / den);
  if (q > INT32_MAX || q < INT32_MIN) return -1;
  return static_cast<int32_t>(q);
}
}  // namespace

int32_t TMetafile::Width() const {
  if (bytes_.empty()) return width_;
  return FrameToPixels(int64_t{header_.Frame.Right} - header_.Frame.Left, header_.Device.cx, header_.Millimeters.cx);
}

int32_t TMetafile::Height() const {
  if (bytes_.empty()) return height_;
  return FrameToPixels(int64_t{header_.Frame.Bottom} - header_.Frame.Top, header_.Device.cy, header_.Millimeters.cy);
}
