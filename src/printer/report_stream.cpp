#include "printer/report_stream.h"

#include <vector>

#include "platform/files.h"

std::string MakeTempFileName() { return CreateTempFile(TempFolder(), "QRP"); }

TReportStream::TReportStream(int32_t limit)
    : FMemBuffer(std::make_unique<TMemoryStream>()), FUsingMemory(true), FSpillLimit(limit) {}

std::unique_ptr<TReportStream> TReportStream::OpenForRead(const std::string& fileName) {
  // The file is opened before the stream exists, so a failure leaves nothing behind.
  auto file = std::make_unique<TFileStream>(fileName, fmOpenRead | fmShareDenyNone);
  std::unique_ptr<TReportStream> s(new TReportStream(OpenTag{}));
  s->FDiskFile = std::move(file);
  return s;
}

TReportStream::~TReportStream() {
  TLockGuard lock(FGuard);
  FMemBuffer.reset();
  FDiskFile.reset();  // closes the file before it is deleted
  if (!FSpillName.empty()) DeleteFile(FSpillName);
}

int32_t TReportStream::Read(void* buffer, int32_t count) {
  TLockGuard lock(FGuard);
  return FUsingMemory ? FMemBuffer->Read(buffer, count) : FDiskFile->Read(buffer, count);
}

int32_t TReportStream::Write(const void* buffer, int32_t count) {
  TLockGuard lock(FGuard);
  if (!FUsingMemory) return FDiskFile->Write(buffer, count);
  int32_t written = FMemBuffer->Write(buffer, count);
  if (FMemBuffer->DataSize() > FSpillLimit) MoveToFile();
  return written;
}

int32_t TReportStream::Seek(int32_t offset, uint16_t origin) {
  TLockGuard lock(FGuard);
  return FUsingMemory ? FMemBuffer->Seek(offset, origin) : FDiskFile->Seek(offset, origin);
}

void TReportStream::MoveToFile() {
  std::string name = MakeTempFileName();
  try {
    auto file = std::make_unique<TFileStream>(name, fmCreate);
    FMemBuffer->SaveToStream(*file);
    file->Seek(FMemBuffer->Seek(0, soFromCurrent), soFromBeginning);
    FDiskFile = std::move(file);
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
  std::vector<uint8_t> chunk(kCopyChunk);
  Seek(0, soFromBeginning);
  for (;;) {
    int32_t n = Read(chunk.data(), kCopyChunk);
    if (n <= 0) break;
    dest.WriteBuffer(chunk.data(), n);
  }
}
