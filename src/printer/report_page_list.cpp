#include "printer/report_page_list.h"

#include <sys/time.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iterator>

#include "platform/checked.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/strings.h"

namespace reportfile {

namespace {
// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}
}  // namespace

double DateTimeNow() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  time_t secs = tv.tv_sec;
  tm local{};
  localtime_r(&secs, &local);
  int64_t days = DaysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) -
                 DaysFromCivil(1899, 12, 30);
  int64_t ms = ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000 + tv.tv_usec / 1000;
  return static_cast<double>(days) + static_cast<double>(ms) / 86400000.0;
}

}  // namespace reportfile

namespace {

using namespace reportfile;

[[noreturn]] void ReadError() { throw EReadError(strings::SReadError); }

// A view of [base, end) of another stream. Reads stop at the view's end, so a payload
// can never take bytes of the next record. It moves the underlying stream's position
// along with its own and never seeks it on a read: the expanding coder reads one byte at
// a time and must cost one call on the page stream per coded byte.
class TStreamWindow : public TStream {
 public:
  TStreamWindow(TStream& inner, int32_t base, int32_t end) : inner_(inner), base_(base), end_(end) {
    inner_.Seek(base_, soFromBeginning);
  }
  int32_t Read(void* buffer, int32_t count) override {
    if (count <= 0) return 0;
    int64_t avail = static_cast<int64_t>(end_) - base_ - pos_;
    int32_t n = avail <= 0 ? 0 : inner_.Read(buffer, static_cast<int32_t>(std::min<int64_t>(count, avail)));
    if (n > 0) pos_ += n;
    if (n < count) overran_ = true;
    return n;
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  int32_t Seek(int32_t offset, uint16_t origin) override {
    int64_t len = static_cast<int64_t>(end_) - base_;
    int64_t p = origin == soFromCurrent ? pos_ + int64_t{offset} : origin == soFromEnd ? len + offset : offset;
    p = std::clamp<int64_t>(p, 0, len);
    pos_ = static_cast<int32_t>(p);
    inner_.Seek(base_ + pos_, soFromBeginning);
    return pos_;
  }
  // Bytes left in the view.
  int32_t Left() const { return end_ - base_ - pos_; }
  // Whether a read asked for more than the view holds.
  bool Overran() const { return overran_; }

 private:
  TStream& inner_;
  int32_t base_, end_;
  int32_t pos_ = 0;
  bool overran_ = false;
};

}  // namespace

TReportPageList::~TReportPageList() {
  FCoder.reset();
  delete FData;
}

TReportStream& TReportPageList::Data() {
  if (FData == nullptr) ReadError();
  return *FData;
}

void TReportPageList::WriteInt32(int32_t value) {
  uint8_t b[4];
  checked::StoreU32(b, static_cast<uint32_t>(value));
  FData->WriteBuffer(b, 4);
}

bool TReportPageList::TryReadInt32At(int32_t offset, int32_t& value) {
  uint8_t b[4];
  if (offset < 0 || FData->Seek(offset, soFromBeginning) != offset || FData->Read(b, 4) != 4) return false;
  value = static_cast<int32_t>(checked::LoadU32(b));
  return true;
}

int32_t TReportPageList::ReadInt32At(int32_t offset) {
  int32_t value = 0;
  if (!TryReadInt32At(offset, value)) ReadError();
  return value;
}

bool TReportPageList::IsRecordStart(int64_t offset, int32_t size) const {
  return offset >= kHeaderSize && offset + kRecordOverhead <= size;
}

void TReportPageList::WriteHeader() {
  uint8_t h[kHeaderSize] = {};
  checked::StoreU16(h, kFormatMarker);
  checked::StoreU16(h + 2, kFormatVersion);
  checked::StoreU32(h + kPageCountOffset, static_cast<uint32_t>(FCount));
  double now = DateTimeNow();
  std::memcpy(h + kCreatedAtOffset, &now, sizeof now);
  h[kCompressedFlagOffset] = FCompressPages ? 1 : 0;
  TReportStream& s = Data();
  s.Seek(0, soFromBeginning);
  s.WriteBuffer(h, kHeaderSize);
}

void TReportPageList::ReadHeader() {
  uint8_t h[kHeaderSize];
  TReportStream& s = Data();
  s.Seek(0, soFromBeginning);
  // Only bytes the file holds may become header fields: a shorter file is no report.
  if (s.Read(h, kHeaderSize) != kHeaderSize) {
    s.Seek(0, soFromBeginning);
    ReadError();
  }
  FCount = std::max<int32_t>(0, static_cast<int32_t>(checked::LoadU32(h + kPageCountOffset)));
  FCompressPages = h[kCompressedFlagOffset] != 0;
}

void TReportPageList::BeginRecord() {
  FRecordStart = FData->Seek(0, soFromEnd);
  WriteInt32(FCount);
  FLinkPos = FData->Seek(0, soFromCurrent);
  WriteInt32(FLinkPos);  // provisional, until the record's end is known
}

void TReportPageList::EndRecord() {
  WriteInt32(FRecordStart);
  int32_t recordEnd = FData->Seek(0, soFromCurrent);
  FData->Seek(FLinkPos, soFromBeginning);
  WriteInt32(recordEnd);
  FData->Seek(recordEnd, soFromBeginning);
}

void TReportPageList::AppendPage(const TMetafile& page) {
  TLockGuard lock(FGuard);
  if (FData == nullptr) throw EWriteError(strings::SWriteError);
  TReportStream& s = *FData;
  // No stream holds this many records; the count must not wrap.
  if (FCount == INT32_MAX) throw EWriteError(strings::SWriteError);
  ++FCount;
  try {
    if (FCount == 1) WriteHeader();
    if (!FCompressPages) {
      BeginRecord();
      page.SaveToStream(s);
      EndRecord();
      return;
    }
    TMemoryStream buffer;
    page.SaveToStream(buffer);
    BeginRecord();
    FCoder = std::make_unique<TReportCompress>(&s, true);
    WriteInt32(buffer.DataSize());
    const uint8_t* p = buffer.Memory();
    for (int32_t i = 0, n = buffer.DataSize(); i < n; ++i) FCoder->EncodeSymbol(p[i]);
    FCoder->Finish();
    FCoder.reset();
    EndRecord();
  } catch (...) {
    // The record is left half-written; the next walk must not start inside it.
    FCoder.reset();
    s.Seek(kHeaderSize, soFromBeginning);
    throw;
  }
}

void TReportPageList::PositionAtFirst() { Data().Seek(kHeaderSize, soFromBeginning); }

void TReportPageList::PositionAtLast() {
  TReportStream& s = Data();
  int32_t last = LastRecordStart(s.Size());
  if (last < 0) ReadError();
  s.Seek(last, soFromBeginning);
}

int32_t TReportPageList::LastRecordStart(int32_t size) {
  int32_t last = 0;
  if (size < kHeaderSize + kRecordOverhead || !TryReadInt32At(size - 4, last) || !IsRecordStart(last, size))
    return -1;
  return last;
}

int32_t TReportPageList::WalkFrom(int32_t start, int32_t pageNum, int32_t size) {
  int32_t pos = start, number = 0;
  if (!IsRecordStart(pos, size) || !TryReadInt32At(pos, number)) return -1;
  int32_t steps = 0;
  if (pageNum > number) {
    while (number != pageNum) {
      if (number > pageNum || steps >= FCount) return -1;
      ++steps;
      int32_t next = 0;
      if (!TryReadInt32At(pos + 4, next) || next <= pos || !IsRecordStart(next, size)) return -1;
      pos = next;
      if (!TryReadInt32At(pos, number)) return -1;
    }
  } else {
    while (number != pageNum) {
      if (number < pageNum || steps >= FCount || pos - 4 < kHeaderSize) return -1;
      ++steps;
      int32_t prev = 0;
      if (!TryReadInt32At(pos - 4, prev) || !IsRecordStart(prev, size) || prev > pos - kRecordOverhead) return -1;
      pos = prev;
      if (!TryReadInt32At(pos, number)) return -1;
    }
  }
  return pos;
}

void TReportPageList::PositionAtPage(int32_t pageNum) {
  TReportStream& s = Data();
  int32_t size = s.Size();
  int32_t here = s.Seek(0, soFromCurrent);
  int32_t last = LastRecordStart(size);
  int32_t natural;
  if (pageNum == 1) {
    natural = kHeaderSize;
  } else if (pageNum == FCount || here == size) {
    natural = last;
  } else {
    // Only the store moves the stream, and it leaves it at record starts; anything
    // else starts again from the first record.
    natural = IsRecordStart(here, size) ? here : kHeaderSize;
  }
  // A broken link on the way from one end need not hide the page: the walk from the
  // first record forwards and the one from the last record backwards are tried too, so
  // which pages of a damaged file read never depends on the order they are asked for.
  const int32_t starts[] = {natural, kHeaderSize, last};
  for (size_t i = 0; i < std::size(starts); ++i) {
    int32_t from = starts[i];
    if (from < 0 || std::find(starts, starts + i, from) != starts + i) continue;
    int32_t pos = WalkFrom(from, pageNum, size);
    if (pos >= 0) {
      s.Seek(pos, soFromBeginning);
      return;
    }
  }
  ReadError();
}

std::unique_ptr<TMetafile> TReportPageList::FetchPage(int32_t pageNum) {
  if (pageNum > FCount) return nullptr;
  TLockGuard lock(FGuard);
  TReportStream& s = Data();
  try {
    if (pageNum < 1) ReadError();
    PositionAtPage(pageNum);
    int32_t start = s.Seek(0, soFromCurrent);
    int32_t size = s.Size();
    int32_t next = ReadInt32At(start + 4);
    if (next < start + kRecordOverhead || next > size) ReadError();
    // The payload lies between the two leading fields and the trailing RecordOffset.
    TStreamWindow payload(s, start + 8, next - 4);
    auto page = std::make_unique<TMetafile>();
    if (FCompressPages) {
      uint8_t b[4];
      if (payload.Read(b, 4) != 4) ReadError();
      int32_t length = static_cast<int32_t>(checked::LoadU32(b));
      // Every symbol costs at least one code bit, which bounds what a lying length may
      // make us allocate.
      if (length < 0 || static_cast<int64_t>(length) > int64_t{8} * payload.Left()) ReadError();
      TMemoryStream expanded;
      expanded.SetSize(length);
      uint8_t* out = expanded.Memory();
      FCoder = std::make_unique<TReportCompress>(&payload, false);
      for (int32_t i = 0; i < length; ++i) out[i] = FCoder->DecodeSymbol();
      FCoder.reset();
      // The writer puts every code bit inside the record: a page whose symbols need
      // bits beyond it has lost bytes, and its last bytes would come out wrong.
      if (payload.Overran()) ReadError();
      expanded.Seek(0, soFromBeginning);
      page->LoadFromStream(expanded);
    } else {
      page->LoadFromStream(payload);
    }
    s.Seek(next, soFromBeginning);
    return page;
  } catch (...) {
    FCoder.reset();
    s.Seek(kHeaderSize, soFromBeginning);
    throw;
  }
}

void TReportPageList::OpenFile(const std::string& fileName) {
  delete FData;
  FData = nullptr;
  FCount = 0;
  FCompressPages = false;
  auto stream = TReportStream::OpenForRead(fileName);
  FData = stream.release();
  try {
    ReadHeader();
    // A count that the file has no room for is a damaged header; deciding it from the
    // size alone keeps opening free of any walk through the pages.
    const int32_t smallest = FCompressPages ? kMinCompressedRecord : kMinRawRecord;
    if (FCount > (static_cast<int64_t>(FData->Size()) - kHeaderSize) / smallest) ReadError();
  } catch (...) {
    delete FData;
    FData = nullptr;
    FCount = 0;
    throw;
  }
  FData->Seek(kHeaderSize, soFromBeginning);
}

void TReportPageList::SaveAs(const std::string& fileName) {
  TReportStream& s = Data();
  // A file that a stream of ours holds (the opened report, a job's temporary file)
  // stays as it is.
  if (TFileStream::HeldOpen(fileName)) throw EFCreateError(strings::Format(strings::SFCreateError, fileName));
  // Through a link the file it names is replaced, not the link.
  std::string target = fileName;
  std::error_code ec;
  if (std::filesystem::is_symlink(fileName, ec)) {
    std::filesystem::path real = std::filesystem::canonical(fileName, ec);
    if (!ec) target = real.string();
  }
  // The new report is written beside the old one and takes its place only once every
  // byte is on the disk: a save that fails half-way leaves the old file as it was.
  std::string part = CreateSiblingFile(target);
  try {
    {
      TFileStream file(part, fmCreate);
      s.CopyTo(file);
      if (!file.Flush()) throw EWriteError(strings::SWriteError);
    }
    if (!ReplaceFile(part, target)) throw EFCreateError(strings::Format(strings::SFCreateError, fileName));
  } catch (...) {
    DeleteFile(part);
    throw;
  }
}
