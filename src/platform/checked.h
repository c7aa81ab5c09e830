#pragma once
// Checked arithmetic and a bounded little-endian reader, shared by every parser of
// outside bytes (EMF records, bitmaps, report file links). A read past the end never
// touches memory outside the span: it yields zero and marks the reader failed.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

namespace checked {

// a * b, or nothing when it overflows size_t.
inline std::optional<size_t> Mul(size_t a, size_t b) {
  if (a != 0 && b > std::numeric_limits<size_t>::max() / a) return std::nullopt;
  return a * b;
}

// a + b, or nothing when it overflows size_t.
inline std::optional<size_t> Add(size_t a, size_t b) {
  if (b > std::numeric_limits<size_t>::max() - a) return std::nullopt;
  return a + b;
}

// True when [offset, offset + length) lies inside a buffer of `size` bytes.
inline bool InRange(size_t offset, size_t length, size_t size) {
  return offset <= size && length <= size - offset;
}

inline uint16_t LoadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t LoadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void StoreU16(uint8_t* p, uint16_t v) { p[0] = v & 0xFF; p[1] = v >> 8; }
inline void StoreU32(uint8_t* p, uint32_t v) {
  p[0] = v & 0xFF; p[1] = (v >> 8) & 0xFF; p[2] = (v >> 16) & 0xFF; p[3] = v >> 24;
}

// Reads little-endian values from a span. Once a read does not fit, the reader stays
// failed and every further read gives zero.
class Reader {
 public:
  Reader() = default;
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  size_t Size() const { return size_; }
  size_t Pos() const { return pos_; }
  size_t Remaining() const { return ok_ ? size_ - pos_ : 0; }
  bool Ok() const { return ok_; }
  const uint8_t* Data() const { return data_; }

  // Moves to an absolute offset; failing when it lies beyond the end.
  bool Seek(size_t pos) {
    if (!ok_ || pos > size_) return ok_ = false;
    pos_ = pos;
    return true;
  }
  bool Skip(size_t n) { return Has(n) ? (pos_ += n, true) : (ok_ = false); }
  bool Has(size_t n) const { return ok_ && n <= size_ - pos_; }

  uint8_t U8() { return Has(1) ? data_[pos_++] : Fail<uint8_t>(); }
  uint16_t U16() { return Has(2) ? Advance(LoadU16(data_ + pos_), 2) : Fail<uint16_t>(); }
  uint32_t U32() { return Has(4) ? Advance(LoadU32(data_ + pos_), 4) : Fail<uint32_t>(); }
  int16_t I16() { return static_cast<int16_t>(U16()); }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  float F32() {
    uint32_t u = U32();
    float f;
    std::memcpy(&f, &u, 4);
    return f;
  }
  // A pointer to the next n bytes (and moves past them), or nullptr when they do not fit.
  const uint8_t* Bytes(size_t n) {
    if (!Has(n)) { ok_ = false; return nullptr; }
    const uint8_t* p = data_ + pos_;
    pos_ += n;
    return p;
  }
  // A reader over a sub-span [offset, offset + length) of this one, failed when it does
  // not fit.
  Reader Sub(size_t offset, size_t length) const {
    if (!ok_ || !InRange(offset, length, size_)) {
      Reader r;
      r.ok_ = false;
      return r;
    }
    return Reader(data_ + offset, length);
  }

 private:
  template <typename T> T Advance(T v, size_t n) { pos_ += n; return v; }
  template <typename T> T Fail() { ok_ = false; return T{}; }

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace checked
