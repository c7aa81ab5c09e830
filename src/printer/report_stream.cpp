#include "printer/report_stream.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/strings.h"

std::string MakeTempFileName() { return CreateTempFile(TempFolder(), "QRP"); }

TReportStream::TReportStream(int32_t limit)
    : FMemBuffer(std::make_unique<TMemoryStream>()), FUsingMemory(true), FSpillLimit(limit) {}

std::unique_ptr<TReportStream> TReportStream::OpenForRead(const std::string& fileName) {
  // The file is opened before the stream exists, so a failure leaves nothing behind.
  auto file = std::make_unique<TFileStream>(fileName, fmOpenRead | fmShareDenyNone);
  std::unique_ptr<TReportStream> s(new TReportStream(OpenTag{}));
  s->FDiskFile = std::move(file);
  s->FDiskPos = 0;
  s->FReadOnly = true;
  return s;
}

TReportStream::~TReportStream() {
  TLockGuard lock(FGuard);
  FMemBuffer.reset();
  if (FDiskFile) FlushWrites();
  FDiskFile.reset();  // closes the file before it is deleted
  if (!FSpillName.empty()) DeleteFile(FSpillName);
}

int32_t TReportStream::Read(void* buffer, int32_t count) {
  TLockGuard lock(FGuard);
  return FUsingMemory ? FMemBuffer->Read(buffer, count) : FileRead(buffer, count);
}

int32_t TReportStream::Write(const void* buffer, int32_t count) {
  TLockGuard lock(FGuard);
  if (!FUsingMemory) return FileWrite(buffer, count);
  int32_t written = FMemBuffer->Write(buffer, count);
  if (FMemBuffer->DataSize() > FSpillLimit) MoveToFile();
  return written;
}

int32_t TReportStream::Seek(int32_t offset, uint16_t origin) {
  TLockGuard lock(FGuard);
  return FUsingMemory ? FMemBuffer->Seek(offset, origin) : FileSeek(offset, origin);
}

bool TReportStream::SeekDisk(int64_t to) {
  if (FDiskPos == to) return true;
  if (to > INT32_MAX || FDiskFile->Seek(static_cast<int32_t>(to), soFromBeginning) != to) {
    FDiskPos = -1;
    return false;
  }
  FDiskPos = to;
  return true;
}

bool TReportStream::FlushWrites() {
  if (FWriteLen == 0) return true;
  int32_t len = FWriteLen;
  FWriteLen = 0;
  int32_t n = SeekDisk(FWriteStart) ? FDiskFile->Write(FWriteBuffer.data(), len) : 0;
  if (n == len) {
    FDiskPos += n;
    return true;
  }
  FDiskPos = -1;
  FWriteFailed = true;
  return false;
}

int32_t TReportStream::FileRead(void* buffer, int32_t count) {
  if (count <= 0) return 0;
  if (FWriteLen > 0) FlushWrites();
  auto* out = static_cast<uint8_t*>(buffer);
  if (FPos >= FCacheStart && FPos + count <= FCacheStart + FCacheLen) {
    std::memcpy(out, FCache.data() + (FPos - FCacheStart), static_cast<size_t>(count));
    FPos += count;
    return count;
  }
  if (count >= kCacheSize / 4) {
    // Large reads (whole pages, copy chunks) go straight to the caller.
    if (!SeekDisk(FPos)) return 0;
    int32_t n = FDiskFile->Read(out, count);
    FDiskPos = n > 0 ? FDiskPos + n : -1;
    if (n > 0) FPos += n;
    return n > 0 ? n : 0;
  }
  // Reading before the cached bytes means walking backwards: the bytes that end here
  // are the ones the next reads want.
  int64_t start = FPos;
  if (FPos < FCacheStart) start = std::max<int64_t>(0, FPos + count - kCacheSize);
  if (!SeekDisk(start)) return 0;
  FCache.resize(kCacheSize);
  int32_t got = FDiskFile->Read(FCache.data(), kCacheSize);
  FCacheStart = start;
  FCacheLen = got > 0 ? got : 0;
  FDiskPos = got > 0 ? FDiskPos + got : -1;
  int64_t avail = FCacheStart + FCacheLen - FPos;
  int32_t n = static_cast<int32_t>(std::clamp<int64_t>(avail, 0, count));
  std::memcpy(out, FCache.data() + (FPos - FCacheStart), static_cast<size_t>(n));
  FPos += n;
  return n;
}

int32_t TReportStream::FileWrite(const void* buffer, int32_t count) {
  if (count <= 0 || FReadOnly) return 0;
  if (FWriteFailed) {
    // Bytes an earlier write handed over did not reach the file: this write reports it.
    FWriteFailed = false;
    return 0;
  }
  FCacheLen = 0;
  const auto* in = static_cast<const uint8_t*>(buffer);
  if (FWriteLen > 0 && FPos == FWriteStart + FWriteLen && count <= kWriteBufferSize - FWriteLen) {
    std::memcpy(FWriteBuffer.data() + FWriteLen, in, static_cast<size_t>(count));
    FWriteLen += count;
    FPos += count;
    return count;
  }
  if (!FlushWrites()) {
    FWriteFailed = false;
    return 0;
  }
  if (count >= kWriteBufferSize) {
    if (!SeekDisk(FPos)) return 0;
    int32_t n = FDiskFile->Write(buffer, count);
    if (n > 0) {
      FPos += n;
      FDiskPos += n;
    } else {
      FDiskPos = -1;
    }
    return n > 0 ? n : 0;
  }
  FWriteBuffer.resize(kWriteBufferSize);
  std::memcpy(FWriteBuffer.data(), in, static_cast<size_t>(count));
  FWriteStart = FPos;
  FWriteLen = count;
  FPos += count;
  return count;
}

int32_t TReportStream::FileSeek(int32_t offset, uint16_t origin) {
  if (FWriteLen > 0) FlushWrites();
  int64_t base = FPos;
  if (origin == soFromBeginning) {
    base = 0;
  } else if (origin == soFromEnd) {
    FCacheLen = 0;
    FDiskPos = -1;
    base = FDiskFile->Seek(0, soFromEnd);
    if (base < 0) return -1;
  }
  int64_t p = base + offset;
  // Like the file itself, refuse a position before the start and keep the old one.
  if (p < 0) return -1;
  FPos = p;
  return p > INT32_MAX ? INT32_MAX : static_cast<int32_t>(p);
}

void TReportStream::MoveToFile() {
  std::string name = MakeTempFileName();
  try {
    auto file = std::make_unique<TFileStream>(name, fmCreate);
    FMemBuffer->SaveToStream(*file);
    file->Seek(FMemBuffer->Seek(0, soFromCurrent), soFromBeginning);
    FDiskFile = std::move(file);
    FPos = FDiskPos = FMemBuffer->Seek(0, soFromCurrent);
    FCacheLen = 0;
  } catch (...) {
    // The bytes are still in memory; a half-written file would only be litter.
    DeleteFile(name);
    throw;
  }
  FSpillName = name;
  FMemBuffer.reset();
  FUsingMemory = false;
}

void TReportStream::CopyTo(TStream& dest) {
  TLockGuard lock(FGuard);
  if (!FUsingMemory) {
    // The copy is the file as it stands: every byte handed over is in it, and nothing
    // cached from before another program changed it is used.
    bool complete = FlushWrites() && !FWriteFailed;
    FWriteFailed = false;
    FCacheLen = 0;
    if (!complete) throw EWriteError(strings::SWriteError);
  }
  std::vector<uint8_t> chunk(kCopyChunk);
  Seek(0, soFromBeginning);
  for (;;) {
    int32_t n = Read(chunk.data(), kCopyChunk);
    if (n <= 0) break;
    dest.WriteBuffer(chunk.data(), n);
  }
}
