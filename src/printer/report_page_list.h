#pragma once
// TReportPageList: the page store of one report printer. Every finished page is kept as
// an enhanced metafile in one TReportStream whose bytes are exactly a report file
// (".qrp"), so saving is a byte copy and opening reads the header of the file in place.
//
// Report file layout (little-endian, offsets absolute from the first byte):
//   header, 128 bytes: 0 u16 FormatMarker = 3, 2 u16 FormatVersion = 305, 8 i32
//     PageCount, 16 double CreatedAt (days since 1899-12-30, local time), 25 u8
//     CompressedFlag (not 0 = compressed); every other byte 0. Only PageCount and
//     CompressedFlag are read back.
//   page records, pages 1..N in order from offset 128, no gaps:
//     0 i32 RecordPageNumber, 4 i32 NextRecordOffset (the byte after this record),
//     8 payload, then i32 RecordOffset (this record's own start). The 4 bytes before a
//     record are the previous record's start; the file's last 4 bytes are the last
//     record's start.
//   payload: raw, the complete EMF (its length is the EMF header's nBytes); or
//     compressed, i32 DataLength (the EMF's length) followed by the EMF coded by
//     TReportCompress from a fresh tree.
//
// Ownership of the stream: the store owns the stream in `FData` and deletes it in its
// destructor if it still holds one. The report printer keeps a second, non-owning
// reference to the same stream; when it frees the stream through that reference it must
// set `FData` to nullptr (or take the stream back first with ReleaseStream()). That is
// why `FData` is a raw owning pointer rather than a unique_ptr: two parties may end its
// life, and whoever does clears the store's field. TakeStream() hands the store a new
// stream, freeing the one it held.
//
// Damaged files: the format carries no check of its own beyond the EMF signature, so
// the reader bounds every step itself and raises the platform's errors:
//   - a file shorter than the 128-byte header: OpenFile raises "Stream read error" and
//     the store keeps no stream and no pages (an empty-looking store would hide the
//     damage); a negative PageCount counts as 0;
//   - a PageCount that the file cannot hold, each page taking at least kMinRawRecord
//     (kMinCompressedRecord when compressed) bytes after the header: OpenFile raises
//     "Stream read error" in the same way, judged from the header and the file's size
//     alone. A count that fits but exceeds the records present opens, and the pages
//     that are missing fail one by one;
//   - every link followed must point at a record start inside the stream (at or after
//     offset 128, with room for the 12 bytes of an empty record) and move the walk
//     towards the wanted page; a walk takes at most FCount steps; the record reached
//     must carry the wanted page number (page 1 and the last page included);
//   - when the walk from where the stream stands fails, the walk forwards from the
//     first record and the one backwards from the last record are tried before the
//     fetch fails, so the pages a damaged file gives do not depend on the order they
//     are asked for;
//   - a record's payload is read through a window that ends at its NextRecordOffset less
//     4, so an EMF size that runs past the record raises "Stream read error" and the
//     expanding coder never reads another record's bytes; a DataLength that is negative
//     or larger than 8 symbols per coded byte (no code is shorter than one bit) raises
//     "Stream read error" before any buffer is allocated; a page whose DataLength
//     symbols need code bits beyond the window has lost bytes and raises "Stream read
//     error" too (the writer puts every bit of a page inside its record);
//   - a fetch that fails leaves the stream at offset 128 (a record start, or the end of
//     an empty store), so the next walk never starts inside a record, and every other
//     page stays readable;
//   - a fetch that succeeds moves to the NextRecordOffset it checked, which for a sound
//     file is where reading past RecordOffset ends.
// The errors are "Stream read error" for broken structure or a short EMF and "Metafile
// is not valid" for a payload that is no acceptable EMF.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/gdi/emf_format.h"
#include "platform/gdi/metafile.h"
#include "platform/sync.h"
#include "printer/report_compress.h"
#include "printer/report_stream.h"

namespace reportfile {
inline constexpr int32_t kHeaderSize = 128;
inline constexpr int32_t kFormatMarker = 3;
inline constexpr int32_t kFormatVersion = 305;
inline constexpr int32_t kPageCountOffset = 8;
inline constexpr int32_t kCreatedAtOffset = 16;
inline constexpr int32_t kCompressedFlagOffset = 25;
// RecordPageNumber, NextRecordOffset and RecordOffset around the payload.
inline constexpr int32_t kRecordOverhead = 12;
// The smallest page there is: an EMF of nothing but its header record and an end record.
inline constexpr int32_t kMinEmfSize = static_cast<int32_t>(emf::kMinHeaderRecordSize) + 8;
// The fewest bytes a page's record can take: raw, the links and that EMF; compressed,
// the links, DataLength and at least one code bit for each of its bytes.
inline constexpr int32_t kMinRawRecord = kRecordOverhead + kMinEmfSize;
inline constexpr int32_t kMinCompressedRecord = kRecordOverhead + 4 + (kMinEmfSize + 7) / 8;

// The local date and time as the header stores it: days since 1899-12-30 00:00, the
// fraction being the time of day, to the millisecond.
double DateTimeNow();
}  // namespace reportfile

class TReportPageList {
 public:
  TReportPageList() = default;
  ~TReportPageList();

  TReportPageList(const TReportPageList&) = delete;
  TReportPageList& operator=(const TReportPageList&) = delete;

  // FCount := 0; the stream is the printer's business.
  void ResetCount() { FCount = 0; }
  void LockPages() { FGuard.Enter(); }
  void UnlockPages() { FGuard.Leave(); }

  // Adds the page as the next record at the end of the stream; the first page also
  // writes the header (count 1). FCount counts the page even when the stream fails.
  void AppendPage(const TMetafile& page);
  // Rewrites the header with the final count, the current time and the compression flag.
  void FinishFile() { WriteHeader(); }
  // Page `pageNum` (1-based) as a new metafile, or nullptr when it exceeds FCount (the
  // stream is then not touched).
  std::unique_ptr<TMetafile> FetchPage(int32_t pageNum);
  // The store's stream becomes a read-only stream on the file; then the header is read.
  void OpenFile(const std::string& fileName);
  // Writes the whole stream to the file: into a new file beside it, which replaces the
  // file once every byte is on the disk. Any failure removes the new file and leaves an
  // old one untouched ("Cannot create file %s", "Stream write error"). Saving onto a
  // file that a stream of this process holds open fails with "Cannot create file %s".
  void SaveAs(const std::string& fileName);

  void WriteHeader();
  void ReadHeader();
  void PositionAtFirst();
  void PositionAtLast();
  void PositionAtPage(int32_t pageNum);

  // Gives up the stream without freeing it.
  TReportStream* ReleaseStream() {
    TReportStream* s = FData;
    FData = nullptr;
    return s;
  }
  // Takes ownership of `stream`, freeing the one held before.
  void TakeStream(TReportStream* stream) {
    if (FData != stream) delete FData;
    FData = stream;
  }

  // Set for a job by the printer, taken from the header when a file is opened.
  bool FCompressPages = false;
  // Number of pages in the store.
  int32_t FCount = 0;
  // The stream holding the report-file image; owned (see above), may be nullptr.
  TReportStream* FData = nullptr;

 private:
  void BeginRecord();
  void EndRecord();
  TReportStream& Data();
  int32_t ReadInt32At(int32_t offset);
  bool TryReadInt32At(int32_t offset, int32_t& value);
  // The last record's start as the file's last four bytes give it, or -1.
  int32_t LastRecordStart(int32_t size);
  // The start of page `pageNum`'s record reached through the links from the record at
  // `start` (forwards or backwards, at most FCount steps), or -1.
  int32_t WalkFrom(int32_t start, int32_t pageNum, int32_t size);
  void WriteInt32(int32_t value);
  bool IsRecordStart(int64_t offset, int32_t size) const;

  TCriticalSection FGuard;
  // The coder of the compressed page being appended or fetched; empty between operations.
  std::unique_ptr<TReportCompress> FCoder;
  // Shared by BeginRecord and EndRecord.
  int32_t FRecordStart = 0;
  int32_t FLinkPos = 0;
};
