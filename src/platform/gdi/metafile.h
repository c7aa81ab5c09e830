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

#include "platform/streams.h"

struct TRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  int32_t Width() const { return Right - Left; }
  int32_t Height() const { return Bottom - Top; }
  bool operator==(const TRect&) const = default;
};

struct TPoint {
  int32_t X = 0, Y = 0;
  bool operator==(const TPoint&) const = default;
};

struct TSize {
  int32_t cx = 0, cy = 0;
  bool operator==(const TSize&) const = default;
};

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

class TMetafile {
 public:
  static constexpr uint32_t kSignature = 0x464D4520;  // " EMF"
  static constexpr uint32_t kMinHeaderSize = 88;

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
