#pragma once
// TReportStream: the byte stream that holds a page store's report-file image.
//
// A stream made for a job keeps its bytes in memory until a write leaves more than
// `FSpillLimit` bytes there; that write moves all of them, once and for good, into a new
// temporary file ("QRP…" in the user's temporary folder), which the stream deletes when
// it is freed. A stream opened on an existing report file reads it in place, never
// writes it and never deletes it.
//
// Every operation runs under the stream's own re-entrant lock (`FGuard`). The size
// cannot be set: TStream's SetSize is deliberately not overridden.
//
// Choices made here:
//   - A move that fails (no temporary name, the file cannot be created, or it takes
//     fewer bytes than offered) removes the temporary file it may already have made,
//     raises the error to the writer, and leaves the stream in memory with all its
//     bytes and its position; the next write that leaves memory beyond the limit tries
//     again under a new name.
//   - After a move the file's position is set to the position the memory buffer had, so
//     the move is invisible to readers even when it follows an overwrite inside the data.
//   - In file mode the stream keeps its own position, a small read cache and a small
//     write buffer: the page code reads and writes one byte per call, and a call to the
//     system per byte would make a compressed page in the temporary file several times
//     slower than in memory. Every write drops the cache, and so does every seek from
//     the end, which every size query and so every page fetch starts with, and every
//     copy: bytes that another program changed in an opened file are read anew at the
//     next fetch, and a copy is the file as it stands on disk. A read that lands before
//     the cached bytes (a walk backwards through the pages) fills the cache with the
//     bytes that end at it rather than those that start there.
//   - Buffered writes go to the file before any seek, size query, read, copy or close.
//     A write that the file does not take then is reported by the next Write, which
//     answers 0 bytes, and by CopyTo, which raises "Stream write error": a copy of a
//     stream that lost bytes would be a damaged file reported as saved.
//   - A stream opened on an existing file takes no writes: Write answers 0.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/streams.h"
#include "platform/sync.h"

// The full path of a new empty file in the user's temporary folder ($TMPDIR, else
// /tmp) whose name begins with "QRP": unique, created atomically, readable by the owner
// only. Raises "Cannot create file %s" when the folder does not take it.
std::string MakeTempFileName();

class TReportStream : public TStream {
 public:
  // An empty stream in memory that moves to a temporary file once it holds more than
  // `limit` bytes.
  explicit TReportStream(int32_t limit);
  // A stream on an existing file, for reading only, while other programs may still
  // read and write the file. Raises "Cannot open file %s".
  static std::unique_ptr<TReportStream> OpenForRead(const std::string& fileName);
  ~TReportStream() override;

  TReportStream(const TReportStream&) = delete;
  TReportStream& operator=(const TReportStream&) = delete;

  int32_t Read(void* buffer, int32_t count) override;
  // May move the bytes to the temporary file; a move that fails raises its error
  // ("Cannot create file %s", "Stream write error") after the bytes were written to
  // memory.
  int32_t Write(const void* buffer, int32_t count) override;
  int32_t Seek(int32_t offset, uint16_t origin) override;

  // Copies every byte, from offset 0 to the end, to `dest`'s position in 10240-byte
  // chunks. Leaves this stream at its end. A chunk that `dest` does not take whole
  // raises "Stream write error".
  void CopyTo(TStream& dest);

  void Lock() { FGuard.Enter(); }
  void Unlock() { FGuard.Leave(); }

  bool UsingMemory() const { return FUsingMemory; }
  // The temporary file's path once the bytes have moved there; empty otherwise.
  const std::string& SpillName() const { return FSpillName; }
  int32_t SpillLimit() const { return FSpillLimit; }

  static constexpr int32_t kCopyChunk = 10240;

 private:
  struct OpenTag {};
  explicit TReportStream(OpenTag) {}
  void MoveToFile();
  int32_t FileRead(void* buffer, int32_t count);
  int32_t FileWrite(const void* buffer, int32_t count);
  int32_t FileSeek(int32_t offset, uint16_t origin);
  // Moves the file's own position to `to` unless it is there already.
  bool SeekDisk(int64_t to);
  // Writes the buffered bytes to the file; false (and FWriteFailed) when it took fewer.
  bool FlushWrites();

  TCriticalSection FGuard;
  std::unique_ptr<TMemoryStream> FMemBuffer;
  std::string FSpillName;
  std::unique_ptr<TFileStream> FDiskFile;
  bool FUsingMemory = false;
  int32_t FSpillLimit = 0;

  // File mode: the stream's position, the file's own position (-1 when unknown), the
  // cached bytes [FCacheStart, FCacheStart + FCacheLen) (FCacheStart stays when the cache
  // is dropped: it tells which way the reads go), and the buffered writes
  // [FWriteStart, FWriteStart + FWriteLen).
  static constexpr int32_t kCacheSize = 16384;
  static constexpr int32_t kWriteBufferSize = 65536;
  bool FReadOnly = false;
  int64_t FPos = 0;
  int64_t FDiskPos = -1;
  std::vector<uint8_t> FCache;
  int64_t FCacheStart = 0;
  int32_t FCacheLen = 0;
  std::vector<uint8_t> FWriteBuffer;
  int64_t FWriteStart = 0;
  int32_t FWriteLen = 0;
  bool FWriteFailed = false;
};
