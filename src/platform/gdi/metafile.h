#pragma once
// TMetafile: the bytes of one enhanced metafile (EMF), its header, and its load and
// save through streams.
//
// An EMF is accepted when
//   - its header record has type 1, the " EMF" signature, a size of at least 88 bytes
//     that is a multiple of 4 and lies inside the total size (nBytes), and
//   - its records, from the end of the header on, chain exactly up to nBytes: each at
//     least 8 bytes long, a multiple of 4, inside nBytes, the last one EMR_EOF.
// Anything else is rejected with "Metafile is not valid". The player bounds-checks
// every record again, so bytes that pass here still never make it read outside them.
#include <cstdint>
#include <vector>

#include "platform/gdi/emf_records.h"
#include "platform/streams.h"

class TMetafile {
 public:
  TMetafile() = default;
  // A metafile to be recorded at a size in pixels (see TMetafileCanvas).
  TMetafile(int32_t width, int32_t height) : width_(width), height_(height) {}

  // Reads one EMF from the stream's position (see the rules above) and leaves the
  // stream right after it. Fewer bytes than the header promises raise "Stream read
  // error"; data that is no EMF raises "Metafile is not valid".
  void LoadFromStream(TStream& stream);
  // Writes exactly the EMF bytes; a stream that takes fewer raises "Stream write error".
  void SaveToStream(TStream& stream) const;

  // Takes the bytes of a complete EMF, checked as LoadFromStream checks them.
  void LoadFromBytes(std::vector<uint8_t> bytes);
  // Checks bytes by the rules above without taking them.
  static bool IsValidEmf(const uint8_t* data, size_t size);

  bool Empty() const { return bytes_.empty(); }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  void Clear();

  // The size in pixels of the device that recorded it: the frame (0.01 mm) turned into
  // pixels through the header's device and millimetre sizes, each an integer
  // multiply-divide rounded to nearest. Before anything is recorded, the size given.
  int32_t Width() const;
  int32_t Height() const;
  void SetWidth(int32_t w) { width_ = w; }
  void SetHeight(int32_t h) { height_ = h; }

  // The header, when the metafile holds an EMF.
  const TEmfHeaderInfo& Header() const { return header_; }

 private:
  void TakeBytes(std::vector<uint8_t> bytes);

  std::vector<uint8_t> bytes_;
  TEmfHeaderInfo header_;
  int32_t width_ = 0;
  int32_t height_ = 0;
};
