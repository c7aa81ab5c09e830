#pragma once
// EmfWriter: appends EMF records to a byte buffer and, at the end, puts the header in
// front with the counts that readers check (total size, record count, handle count).
// It knows the record layouts; what to record and when is the recording canvas's job.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi/emf_format.h"
#include "platform/gdi/metafile.h"

namespace fonts {
struct LogFontW;
}

namespace emf {

// One record under construction: type and size first, the size patched when done.
class RecordBuilder {
 public:
  explicit RecordBuilder(uint32_t type);
  RecordBuilder& U32(uint32_t v);
  RecordBuilder& I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
  RecordBuilder& I16(int16_t v);
  RecordBuilder& F32(float v);
  RecordBuilder& Rect(const TRect& r);
  RecordBuilder& Point(int32_t x, int32_t y) { return I32(x).I32(y); }
  RecordBuilder& Bytes(const uint8_t* data, size_t n);
  RecordBuilder& Pad4();
  size_t Size() const { return bytes_.size(); }
  // The finished record: size field set, padded to a multiple of 4.
  std::vector<uint8_t> Finish();

 private:
  std::vector<uint8_t> bytes_;
};

// What the header says about the device the picture was recorded against.
struct HeaderDevice {
  TSize PixelSize;      // the picture's size in pixels (gives the frame)
  int32_t HorzRes = 0;  // reference device, pixels
  int32_t VertRes = 0;
  int32_t HorzSize = 0;  // reference device, millimetres
  int32_t VertSize = 0;
};

class EmfWriter {
 public:
  EmfWriter();

  void Add(std::vector<uint8_t> record);
  void Add(RecordBuilder& rec) { Add(rec.Finish()); }

  // Widens the bounds (device pixels, inclusive) by a rectangle given inclusive.
  void AddBounds(int32_t left, int32_t top, int32_t right, int32_t bottom);
  bool HasBounds() const { return hasBounds_; }
  TRect Bounds() const;

  // The records added so far (after the header), for tests and for splicing.
  size_t RecordCount() const { return records_; }

  // Appends EMR_EOF, writes the header in front and returns the complete EMF.
  // `handles` is the object table's size, entry 0 included.
  std::vector<uint8_t> Finish(const HeaderDevice& device, uint16_t handles);

  // Record helpers for the common layouts.
  void Simple(uint32_t type);                       // just type and size
  void OneU32(uint32_t type, uint32_t v);           // e.g. SETBKMODE, SELECTOBJECT
  void RectRecord(uint32_t type, const TRect& r);   // RECTANGLE, ELLIPSE, INTERSECTCLIPRECT
  void PointRecord(uint32_t type, int32_t x, int32_t y);  // MOVETOEX, LINETO

 private:
  std::vector<uint8_t> body_;
  uint32_t records_ = 0;
  bool hasBounds_ = false;
  TRect bounds_;
};

// Layout pieces shared with tests.
constexpr uint32_t kExtTextOutWFixed = 76;  // up to and including offDx
constexpr uint32_t kExtLogFontWSize = 320;  // LOGFONTW, full name, style, version fields, panose
constexpr uint32_t kEofSize = 20;

}  // namespace emf
