#include "printer/report_page_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/checked.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "support/test_files.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;
using testfiles::Bytes;
using testfiles::InChildWithFileLimit;
using testfiles::ReadFile;
using testfiles::WriteFile;

namespace {

int32_t I32(const Bytes& b, size_t at) { return static_cast<int32_t>(checked::LoadU32(b.data() + at)); }
void PutI32(Bytes& b, size_t at, int32_t v) { checked::StoreU32(b.data() + at, static_cast<uint32_t>(v)); }

Bytes StreamBytes(TReportStream& s) {
  int32_t pos = s.Position();
  Bytes b(static_cast<size_t>(s.Size()));
  s.Seek(0, soFromBeginning);
  s.ReadBuffer(b.data(), static_cast<int32_t>(b.size()));
  s.Seek(pos, soFromBeginning);
  return b;
}

// Seven small pages of different programs, each a distinct EMF.
const std::vector<TMetafile>& CorpusPages() {
  static const std::vector<TMetafile> pages = [] {
    std::vector<TMetafile> v;
    for (const char* name : {"page-030.emf", "page-152.emf", "page-092.emf", "page-124.emf", "page-154.emf",
                             "page-028.emf", "page-166.emf"}) {
      TMetafile m;
      m.LoadFromBytes(ReadFile(testpaths::Corpus("real") / name));
      v.push_back(std::move(m));
    }
    return v;
  }();
  return pages;
}

// A store recording pages as a job does, with its own stream.
struct JobStore {
  explicit JobStore(bool compress, int32_t limit = 100000) {
    store.FCompressPages = compress;
    store.TakeStream(new TReportStream(limit));
  }
  void Append(size_t n) {
    for (size_t i = 0; i < n; ++i) store.AppendPage(CorpusPages()[i % CorpusPages().size()]);
  }
  TReportPageList store;
};

// A store over the given file bytes, as an opened file would be.
std::unique_ptr<TReportPageList> StoreOver(const Bytes& file) {
  auto store = std::make_unique<TReportPageList>();
  auto* s = new TReportStream(INT32_MAX);
  s->Write(file.data(), static_cast<int32_t>(file.size()));
  store->TakeStream(s);
  store->ReadHeader();
  return store;
}

// Offsets of every record start, found by walking the forward links of sound bytes.
std::vector<int32_t> RecordStarts(const Bytes& file) {
  std::vector<int32_t> starts;
  for (int32_t at = 128; at < static_cast<int32_t>(file.size()); at = I32(file, at + 4)) starts.push_back(at);
  return starts;
}

class TempDir {
 public:
  TempDir()
      : path_(testpaths::EmptyOutput(std::string("report_page_list/") +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name())) {}
  fs::path operator/(const std::string& n) const { return path_ / n; }

 private:
  fs::path path_;
};

}  // namespace

TEST(ReportPageList, OneRawPageLayout) {
  const TMetafile& page = CorpusPages()[1];
  const int32_t L = static_cast<int32_t>(page.Bytes().size());
  JobStore job(false);
  job.store.AppendPage(page);
  EXPECT_EQ(job.store.FData->Position(), 140 + L);
  job.store.FinishFile();
  EXPECT_EQ(job.store.FData->Position(), 128);
  Bytes f = StreamBytes(*job.store.FData);
  ASSERT_EQ(f.size(), static_cast<size_t>(140 + L));
  EXPECT_EQ(Bytes(f.begin(), f.begin() + 4), (Bytes{0x03, 0x00, 0x31, 0x01}));
  EXPECT_EQ(I32(f, 8), 1);
  EXPECT_EQ(f[25], 0);
  EXPECT_EQ(I32(f, 128), 1);
  EXPECT_EQ(I32(f, 132), 140 + L);
  EXPECT_TRUE(std::equal(page.Bytes().begin(), page.Bytes().end(), f.begin() + 136));
  EXPECT_EQ(I32(f, 136 + L), 128);
  // Every reserved header byte is zero.
  for (int i : {4, 5, 6, 7, 12, 13, 14, 15, 24}) EXPECT_EQ(f[i], 0) << i;
  for (int i = 26; i < 128; ++i) ASSERT_EQ(f[i], 0) << i;
}

TEST(ReportPageList, HeaderCountsOnePageUntilTheFileIsFinished) {
  JobStore job(false);
  job.Append(3);
  Bytes f = StreamBytes(*job.store.FData);
  EXPECT_EQ(I32(f, 8), 1);
  EXPECT_EQ(job.store.FCount, 3);
  double before = reportfile::DateTimeNow();
  job.store.FinishFile();
  double after = reportfile::DateTimeNow();
  f = StreamBytes(*job.store.FData);
  EXPECT_EQ(I32(f, 8), 3);
  double created;
  std::memcpy(&created, f.data() + 16, 8);
  EXPECT_GE(created, before);
  EXPECT_LE(created, after);
  // Local time in days since 1899-12-30: some day of this century.
  EXPECT_GT(created, 36526.0);
  EXPECT_LT(created, 73051.0);
}

TEST(ReportPageList, EmptyReportRoundTrip) {
  TempDir dir;
  JobStore job(false);
  job.store.FinishFile();
  ASSERT_EQ(job.store.FData->Size(), 128);
  job.store.SaveAs((dir / "empty.qrp").string());
  TReportPageList opened;
  opened.OpenFile((dir / "empty.qrp").string());
  EXPECT_EQ(opened.FCount, 0);
  EXPECT_EQ(opened.FetchPage(1), nullptr);
}

TEST(ReportPageList, FetchBeyondTheCountTouchesNothing) {
  JobStore job(false);
  job.Append(2);
  job.store.FData->Seek(128, soFromBeginning);
  EXPECT_EQ(job.store.FetchPage(3), nullptr);
  EXPECT_EQ(job.store.FData->Position(), 128);
}

TEST(ReportPageList, SevenPagesInAnyOrder) {
  struct Case { bool compress; int32_t limit; } cases[] = {{false, 100000}, {true, 100000}, {false, 2000}, {true, 2000}};
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << "compress " << c.compress << " limit " << c.limit);
    JobStore job(c.compress, c.limit);
    job.Append(7);
    job.store.FinishFile();
    EXPECT_EQ(job.store.FData->UsingMemory(), c.limit == 100000);
    Bytes f = StreamBytes(*job.store.FData);
    auto starts = RecordStarts(f);
    ASSERT_EQ(starts.size(), 7u);
    for (int32_t k : {5, 1, 4, 2, 3, 7, 6}) {
      auto page = job.store.FetchPage(k);
      ASSERT_NE(page, nullptr);
      EXPECT_EQ(page->Bytes(), CorpusPages()[k - 1].Bytes()) << k;
      int32_t expected = k < 7 ? starts[k] : static_cast<int32_t>(f.size());
      EXPECT_EQ(job.store.FData->Position(), expected) << k;
    }
    // Backwards one at a time, as paging back does.
    for (int32_t k = 7; k >= 1; --k) ASSERT_EQ(job.store.FetchPage(k)->Bytes(), CorpusPages()[k - 1].Bytes()) << k;
  }
}

TEST(ReportPageList, FetchBetweenAppends) {
  for (bool compress : {false, true}) {
    JobStore job(compress);
    job.Append(3);
    EXPECT_EQ(job.store.FetchPage(2)->Bytes(), CorpusPages()[1].Bytes());
    job.store.AppendPage(CorpusPages()[3]);
    EXPECT_EQ(job.store.FetchPage(3)->Bytes(), CorpusPages()[2].Bytes());
    job.store.AppendPage(CorpusPages()[4]);
    job.store.AppendPage(CorpusPages()[5]);
    EXPECT_EQ(job.store.FetchPage(4)->Bytes(), CorpusPages()[3].Bytes());
    EXPECT_EQ(job.store.FetchPage(6)->Bytes(), CorpusPages()[5].Bytes());
    job.store.FinishFile();
    // The records are exactly those of a job that never fetched.
    JobStore plain(compress);
    plain.Append(6);
    plain.store.FinishFile();
    Bytes a = StreamBytes(*job.store.FData), b = StreamBytes(*plain.store.FData);
    std::fill(a.begin() + 16, a.begin() + 24, 0);
    std::fill(b.begin() + 16, b.begin() + 24, 0);
    EXPECT_EQ(a, b) << compress;
  }
}

TEST(ReportPageList, CompressedRecordsHoldLengthAndCode) {
  const TMetafile& page = CorpusPages()[2];
  JobStore job(true);
  job.store.AppendPage(page);
  job.store.AppendPage(page);
  job.store.FinishFile();
  Bytes f = StreamBytes(*job.store.FData);
  EXPECT_EQ(f[25], 1);
  // The code of the page, made on its own.
  TMemoryStream code;
  {
    TReportCompress coder(&code, true);
    for (uint8_t b : page.Bytes()) coder.EncodeSymbol(b);
    coder.Finish();
  }
  const int32_t C = code.DataSize();
  int32_t s = 128;
  for (int32_t k = 1; k <= 2; ++k) {
    EXPECT_EQ(I32(f, s), k);
    EXPECT_EQ(I32(f, s + 4), s + 16 + C);
    EXPECT_EQ(I32(f, s + 8), static_cast<int32_t>(page.Bytes().size()));
    EXPECT_TRUE(std::equal(code.Memory(), code.Memory() + C, f.begin() + s + 12));
    EXPECT_EQ(I32(f, s + 12 + C), s);
    s += 16 + C;
  }
  EXPECT_EQ(static_cast<size_t>(s), f.size());
}

TEST(ReportPageList, SavedFilesOpenToTheSameBytes) {
  TempDir dir;
  for (bool compress : {false, true}) {
    std::string name = (dir / (compress ? "c.qrp" : "r.qrp")).string();
    std::string copy = name + ".copy";
    {
      // Big pages too, so that the job's stream moves to its file.
      JobStore job(compress);
      for (const char* n : {"page-000.emf", "page-002.emf", "page-004.emf"}) {
        TMetafile m;
        m.LoadFromBytes(ReadFile(testpaths::Corpus("real") / n));
        job.store.AppendPage(m);
      }
      job.Append(4);
      job.store.FinishFile();
      job.store.SaveAs(name);
      EXPECT_EQ(ReadFile(name), StreamBytes(*job.store.FData));
    }
    TReportPageList opened;
    opened.OpenFile(name);
    EXPECT_EQ(opened.FCount, 7);
    EXPECT_EQ(opened.FCompressPages, compress);
    EXPECT_EQ(opened.FetchPage(1)->Bytes(), ReadFile(testpaths::Corpus("real") / "page-000.emf"));
    for (int k = 4; k <= 7; ++k) EXPECT_EQ(opened.FetchPage(k)->Bytes(), CorpusPages()[k - 4].Bytes());
    opened.SaveAs(copy);
    EXPECT_EQ(ReadFile(copy), ReadFile(name));
  }
}

TEST(ReportPageList, SavingAnOpenedFileCopiesItAsItNowStandsOnDisk) {
  // Another program may rewrite an opened report in place after pages were shown; a
  // save copies the file as it is then, never bytes read before mixed with new ones.
  TempDir dir;
  std::string name = (dir / "shared.qrp").string(), copy = (dir / "copy.qrp").string();
  {
    JobStore job(false);
    job.Append(70);
    job.store.FinishFile();
    job.store.SaveAs(name);
  }
  const Bytes original = ReadFile(name);
  ASSERT_GT(original.size(), 4u * TReportStream::kCopyChunk);
  Bytes rewritten = original;
  for (size_t i = 128; i < rewritten.size(); ++i) rewritten[i] ^= 0xA5;
  auto writeInPlace = [&](const Bytes& b) {
    std::fstream f(name, std::ios::in | std::ios::out | std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  };
  TReportPageList opened;
  opened.OpenFile(name);
  // Every page leaves the stream's read-ahead somewhere else in the file.
  for (int32_t k = 1; k <= opened.FCount; ++k) {
    writeInPlace(original);
    ASSERT_EQ(opened.FetchPage(k)->Bytes(), CorpusPages()[(k - 1) % 7].Bytes()) << k;
    writeInPlace(rewritten);
    opened.SaveAs(copy);
    ASSERT_EQ(ReadFile(copy), rewritten) << "after page " << k;
  }
}

TEST(ReportPageList, OpensWhateverTheFormatMarkerSays) {
  TempDir dir;
  JobStore job(false);
  job.Append(2);
  job.store.FinishFile();
  Bytes f = StreamBytes(*job.store.FData);
  f[0] = 0xAB; f[1] = 0xCD; f[2] = 0; f[3] = 0; f[4] = 0x55; f[100] = 0x77;
  f[25] = 0;
  WriteFile(dir / "odd.qrp", f);
  TReportPageList opened;
  opened.OpenFile((dir / "odd.qrp").string());
  EXPECT_EQ(opened.FCount, 2);
  EXPECT_EQ(opened.FetchPage(2)->Bytes(), CorpusPages()[1].Bytes());
  // Any flag value but 0 means compressed.
  f[25] = 0x80;
  EXPECT_TRUE(StoreOver(f)->FCompressPages);
  // A negative count is no count.
  PutI32(f, 8, -3);
  EXPECT_EQ(StoreOver(f)->FCount, 0);
}

TEST(ReportPageList, SavingOntoTheOpenFileFailsAndKeepsIt) {
  TempDir dir;
  std::string name = (dir / "open.qrp").string();
  {
    JobStore job(false);
    job.Append(3);
    job.store.FinishFile();
    job.store.SaveAs(name);
  }
  Bytes before = ReadFile(name);
  TReportPageList opened;
  opened.OpenFile(name);
  try {
    opened.SaveAs(name);
    FAIL() << "saved over the open file";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), "Cannot create file " + name);
  }
  EXPECT_EQ(ReadFile(name), before);
  EXPECT_EQ(opened.FetchPage(3)->Bytes(), CorpusPages()[2].Bytes());
  // A folder that does not exist names the file asked for.
  std::string nowhere = (dir / "missing" / "x.qrp").string();
  try {
    opened.SaveAs(nowhere);
    FAIL() << "saved into a missing folder";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), "Cannot create file " + nowhere);
  }
  // The same rule guards a job's own temporary file.
  JobStore job(false, 1000);
  job.Append(2);
  std::string spill = job.store.FData->SpillName();
  ASSERT_FALSE(spill.empty());
  Bytes spillBytes = ReadFile(spill);
  EXPECT_THROW(job.store.SaveAs(spill), EFCreateError);
  EXPECT_EQ(ReadFile(spill), spillBytes);
}

TEST(ReportPageList, OpenFailuresLeaveNoStream) {
  TempDir dir;
  TReportPageList store;
  EXPECT_THROW(store.OpenFile((dir / "missing.qrp").string()), EFOpenError);
  EXPECT_EQ(store.FData, nullptr);
  for (size_t n : {0, 10, 127}) {
    WriteFile(dir / "short.qrp", Bytes(n, 0x01));
    try {
      store.OpenFile((dir / "short.qrp").string());
      FAIL() << n;
    } catch (const EReadError& e) {
      EXPECT_EQ(e.Message(), "Stream read error");
    }
    EXPECT_EQ(store.FData, nullptr);
    EXPECT_EQ(store.FCount, 0);
    EXPECT_EQ(store.FetchPage(1), nullptr);
  }
}

TEST(ReportPageList, RunningOutOfSpace) {
  TempDir dir;
  std::string name = (dir / "full.qrp").string();
  // A save that runs out of space raises "Stream write error" and leaves the file it was
  // to replace exactly as it was, and no other file behind; a save where there was no
  // file leaves none.
  Bytes old(60000);
  for (size_t i = 0; i < old.size(); ++i) old[i] = static_cast<uint8_t>(i * 7);
  WriteFile(name, old);
  fs::permissions(name, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  int code = InChildWithFileLimit(20000, [&] {
    JobStore job(false);
    job.Append(7);
    for (int i = 0; i < 20; ++i) job.store.AppendPage(CorpusPages()[6]);
    job.store.FinishFile();
    if (job.store.FData->Size() <= 20000 || !job.store.FData->UsingMemory()) return 1;
    for (const std::string& target : {name, (dir / "new.qrp").string()}) {
      try {
        job.store.SaveAs(target);
        return 2;
      } catch (const EWriteError& e) {
        if (e.Message() != "Stream write error") return 3;
      }
    }
    return 0;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadFile(name), old);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir / "")) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"full.qrp"});
  // Given the room, the same save replaces the file, which keeps its permissions.
  JobStore job(false);
  job.Append(7);
  job.store.FinishFile();
  job.store.SaveAs(name);
  EXPECT_EQ(ReadFile(name), StreamBytes(*job.store.FData));
  EXPECT_EQ(fs::status(name).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // An append whose temporary file cannot grow raises the same; the page is counted.
  code = InChildWithFileLimit(8000, [&] {
    JobStore job(true, 1000);
    try {
      for (int i = 0; i < 40; ++i) job.store.AppendPage(CorpusPages()[i % 7]);
      return 1;
    } catch (const EWriteError&) {
    }
    // The pages before the failed one still read.
    int32_t failed = job.store.FCount;
    if (failed < 2) return 2;
    for (int32_t k = failed - 1; k >= 1; --k) {
      if (job.store.FetchPage(k)->Bytes() != CorpusPages()[(k - 1) % 7].Bytes()) return 3;
    }
    return 0;
  });
  EXPECT_EQ(code, 0);
}

TEST(ReportPageList, StreamCanBeFreedByItsOtherHolder) {
  JobStore job(false);
  job.Append(1);
  // The printer frees the stream through its own reference and clears the store's.
  TReportStream* printerRef = job.store.FData;
  delete printerRef;
  job.store.FData = nullptr;
  job.store.ResetCount();
  EXPECT_EQ(job.store.FCount, 0);
  EXPECT_EQ(job.store.FetchPage(1), nullptr);
  std::unique_ptr<TReportStream> taken(JobStore(false).store.ReleaseStream());
  EXPECT_NE(taken, nullptr);
}

// ---- damaged report files ----

namespace {

// A sound file of `pages` pages to damage.
Bytes SoundFile(bool compress, size_t pages = 5) {
  JobStore job(compress);
  job.Append(pages);
  job.store.FinishFile();
  return StreamBytes(*job.store.FData);
}

// What fetching page k must give, whatever page was fetched before: its own bytes, or
// an error.
enum class Want { Page, ReadError, Invalid };

}  // namespace

TEST(ReportPageList, DamagedFilesFailPageByPage) {
  struct Case {
    const char* what;
    bool compress;
    std::function<void(Bytes&, const std::vector<int32_t>&)> damage;
    std::vector<Want> want;  // pages 1..5, fetched in this order, then 5..1, then mixed
  };
  using W = Want;
  const Case cases[] = {
      {"PageCount beyond the records", false, [](Bytes& f, auto&) { PutI32(f, 8, 8); },
       {W::Page, W::Page, W::Page, W::Page, W::Page, W::ReadError, W::ReadError, W::ReadError}},
      {"PageCount huge", true, [](Bytes& f, auto&) { PutI32(f, 8, INT32_MAX); },
       {W::Page, W::Page, W::Page, W::Page, W::Page, W::ReadError}},
      {"forward link outside the stream", false, [](Bytes& f, auto& r) { PutI32(f, r[1] + 4, 0x7FFFFFF0); },
       {W::Page, W::ReadError, W::Page, W::Page, W::Page}},
      {"forward link into the header", false, [](Bytes& f, auto& r) { PutI32(f, r[1] + 4, 16); },
       {W::Page, W::ReadError, W::Page, W::Page, W::Page}},
      {"forward link to itself", false, [](Bytes& f, auto& r) { PutI32(f, r[1] + 4, r[1]); },
       {W::Page, W::ReadError, W::Page, W::Page, W::Page}},
      {"forward link back to page 1", true, [](Bytes& f, auto& r) { PutI32(f, r[2] + 4, r[0]); },
       {W::Page, W::Page, W::ReadError, W::Page, W::Page}},
      {"backward link in a loop", false, [](Bytes& f, auto& r) { PutI32(f, r[3] - 4, r[3]); },
       {W::Page, W::Page, W::Page, W::Page, W::Page}},
      {"backward link outside", true, [](Bytes& f, auto& r) { PutI32(f, r[4] - 4, -1000); },
       {W::Page, W::Page, W::Page, W::Page, W::Page}},
      {"last record link broken", false, [](Bytes& f, auto&) { PutI32(f, f.size() - 4, 5); },
       {W::Page, W::Page, W::Page, W::Page, W::Page}},
      {"last record link and a forward link broken", false,
       [](Bytes& f, auto& r) { PutI32(f, f.size() - 4, 5); PutI32(f, r[2] + 4, 16); },
       {W::Page, W::Page, W::ReadError, W::ReadError, W::ReadError}},
      {"page numbers out of order", false, [](Bytes& f, auto& r) { PutI32(f, r[2], 9); },
       {W::Page, W::Page, W::ReadError, W::Page, W::Page}},
      // A record whose end is one byte short loses the last coded byte: the page may
      // not come back with its last bytes made up.
      {"compressed record one byte short", true, [](Bytes& f, auto& r) { PutI32(f, r[1] + 4, r[2] - 1); },
       {W::Page, W::ReadError, W::Page, W::Page, W::Page}},
      {"compressed record two bytes short", true, [](Bytes& f, auto& r) { PutI32(f, r[3] + 4, r[4] - 2); },
       {W::Page, W::Page, W::Page, W::ReadError, W::Page}},
      {"raw record one byte short", false, [](Bytes& f, auto& r) { PutI32(f, r[1] + 4, r[2] - 1); },
       {W::Page, W::ReadError, W::Page, W::Page, W::Page}},
      {"DataLength more than the code holds", true,
       [](Bytes& f, auto& r) { PutI32(f, r[2] + 8, I32(f, r[2] + 8) + 64); },
       {W::Page, W::Page, W::ReadError, W::Page, W::Page}},
      {"EMF size past its record", false,
       [](Bytes& f, auto& r) { PutI32(f, r[1] + 8 + 48, I32(f, r[1] + 8 + 48) + 8); },
       {W::Page, W::ReadError, W::Page, W::Page, W::Page}},
      {"EMF size huge", false, [](Bytes& f, auto& r) { PutI32(f, r[2] + 8 + 48, -1); },
       {W::Page, W::Page, W::ReadError, W::Page, W::Page}},
      {"EMF signature gone", false, [](Bytes& f, auto& r) { f[r[1] + 8 + 40] = 'X'; },
       {W::Page, W::Invalid, W::Page, W::Page, W::Page}},
      {"DataLength negative", true, [](Bytes& f, auto& r) { PutI32(f, r[1] + 8, -4); },
       {W::Page, W::ReadError, W::Page, W::Page, W::Page}},
      {"DataLength beyond the record", true, [](Bytes& f, auto& r) { PutI32(f, r[3] + 8, 0x40000000); },
       {W::Page, W::Page, W::Page, W::ReadError, W::Page}},
      {"coded bytes garbled", true,
       [](Bytes& f, auto& r) { for (int i = 0; i < 40; ++i) f[r[1] + 12 + i] ^= 0x5A; },
       {W::Page, W::Invalid, W::Page, W::Page, W::Page}},
      {"record end before its start", true, [](Bytes& f, auto& r) { PutI32(f, r[4] + 4, r[4] + 3); },
       {W::Page, W::Page, W::Page, W::Page, W::ReadError}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes f = SoundFile(c.compress);
    c.damage(f, RecordStarts(f));
    auto store = StoreOver(f);
    auto check = [&](int32_t k) {
      SCOPED_TRACE(testing::Message() << "page " << k);
      Want w = c.want[k - 1];
      try {
        auto page = store->FetchPage(k);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(w, Want::Page);
        EXPECT_EQ(page->Bytes(), CorpusPages()[k - 1].Bytes());
      } catch (const EReadError& e) {
        EXPECT_EQ(w, Want::ReadError) << e.what();
        // A failed fetch leaves the stream at a record start.
        EXPECT_EQ(store->FData->Position(), 128);
      } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(w, Want::Invalid) << e.what();
        EXPECT_EQ(store->FData->Position(), 128);
      }
    };
    int32_t n = static_cast<int32_t>(c.want.size());
    for (int32_t k = 1; k <= n; ++k) check(k);
    for (int32_t k = n; k >= 1; --k) check(k);
    for (int32_t k : {3, 1, 4, 2, 5}) if (k <= n) check(k);
  }
}

TEST(ReportPageList, EveryTruncationFailsCleanly) {
  // Cut anywhere, a file never makes a fetch read outside it or hang; what is left
  // whole still reads.
  for (bool compress : {false, true}) {
    Bytes full = SoundFile(compress, 3);
    auto starts = RecordStarts(full);
    for (size_t len = 128; len < full.size(); len += 3) {
      Bytes f(full.begin(), full.begin() + len);
      auto store = StoreOver(f);
      for (int32_t k : {1, 2, 3, 2, 1, 3}) {
        try {
          auto page = store->FetchPage(k);
          ASSERT_NE(page, nullptr);
          ASSERT_EQ(page->Bytes(), CorpusPages()[k - 1].Bytes()) << len << " " << k;
        } catch (const EStreamError&) {
        } catch (const EInvalidGraphic&) {
        }
      }
      // Page 1 is whole once its record is.
      if (len >= static_cast<size_t>(starts[1])) {
        ASSERT_NO_THROW(store->FetchPage(1)) << len;
      }
    }
  }
}

namespace {

// The smallest page the EMF format allows: a header record of the 88 bytes every
// header has, and the 20-byte end-of-file record, nothing drawn.
TMetafile SmallestPage() {
  Bytes b(108, 0);
  PutI32(b, 0, 1);      // EMR_HEADER
  PutI32(b, 4, 88);     // its size
  PutI32(b, 40, 0x464D4520);  // " EMF"
  PutI32(b, 44, 0x10000);
  PutI32(b, 48, 108);   // nBytes
  PutI32(b, 52, 2);     // nRecords
  PutI32(b, 72, 100);   // szlDevice
  PutI32(b, 76, 100);
  PutI32(b, 80, 26);    // szlMillimeters
  PutI32(b, 84, 26);
  PutI32(b, 88, 14);    // EMR_EOF
  PutI32(b, 92, 20);
  PutI32(b, 100, 16);   // offPalEntries
  PutI32(b, 104, 20);   // nSizeLast
  TMetafile m;
  m.LoadFromBytes(b);
  return m;
}

}  // namespace

TEST(ReportPageList, ACountTheFileCannotHoldIsRefusedAtOpen) {
  TempDir dir;
  auto header = [](int32_t pages, bool compressed) {
    Bytes b(128, 0);
    b[0] = 3;
    b[2] = 0x31;
    b[3] = 1;
    PutI32(b, 8, pages);
    b[25] = compressed ? 1 : 0;
    return b;
  };
  // Files as dense as files get: nothing but the smallest pages, every one accounted for.
  auto densest = [](bool compressed, size_t pages) {
    JobStore job(compressed);
    for (size_t i = 0; i < pages; ++i) job.store.AppendPage(SmallestPage());
    job.store.FinishFile();
    return StreamBytes(*job.store.FData);
  };
  Bytes tooMany = header(1000000000, false);
  tooMany.resize(160 * 1024, 0x5A);
  Bytes soundClaimingMax = SoundFile(false);
  PutI32(soundClaimingMax, 8, INT32_MAX);
  Bytes soundClaimingMore = SoundFile(true);
  PutI32(soundClaimingMore, 8, 8);

  struct Case {
    const char* what;
    Bytes file;
    int32_t opensWith;  // the count the open gives, or -1: refused
  } cases[] = {
      {"160 KB claiming a thousand million pages", tooMany, -1},
      {"a header alone claiming one raw page", header(1, false), -1},
      {"a header alone claiming one compressed page", header(1, true), -1},
      {"five pages claiming 2^31 - 1", soundClaimingMax, -1},
      {"a header alone claiming none", header(0, false), 0},
      // A count that fits opens; the pages it lacks fail when they are fetched.
      {"five compressed pages claiming eight", soundClaimingMore, 8},
      {"sixty smallest raw pages", densest(false, 60), 60},
      {"sixty smallest compressed pages", densest(true, 60), 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = (dir / "claims.qrp").string();
    WriteFile(name, c.file);
    TReportPageList store;
    if (c.opensWith < 0) {
      try {
        store.OpenFile(name);
        FAIL() << "opened with " << store.FCount << " pages";
      } catch (const EReadError& e) {
        EXPECT_EQ(e.Message(), "Stream read error");
      }
      EXPECT_EQ(store.FData, nullptr);
      EXPECT_EQ(store.FCount, 0);
      EXPECT_TRUE(fs::remove(name));  // not held open
      continue;
    }
    store.OpenFile(name);
    EXPECT_EQ(store.FCount, c.opensWith);
    if (c.opensWith == 60) {
      for (int32_t k : {60, 1, 31}) EXPECT_EQ(store.FetchPage(k)->Bytes(), SmallestPage().Bytes()) << k;
    }
  }
}

TEST(ReportPageList, StoredSampleFilesStillOpen) {
  // Written once by this program and kept: the layout and the compressed bits of a
  // report file may never change, or files carried between computers stop opening.
  for (const char* name : {"three-pages-raw.qrp", "three-pages-compressed.qrp"}) {
    TReportPageList store;
    store.OpenFile(testpaths::Data(name).string());
    EXPECT_EQ(store.FCount, 3) << name;
    EXPECT_EQ(store.FCompressPages, std::string(name).find("compressed") != std::string::npos) << name;
    for (int32_t k : {3, 1, 2}) EXPECT_EQ(store.FetchPage(k)->Bytes(), CorpusPages()[k - 1].Bytes()) << name << k;
    // Written again as a job would, they come out the same but for the creation time.
    JobStore job(store.FCompressPages);
    job.Append(3);
    job.store.FinishFile();
    Bytes again = StreamBytes(*job.store.FData), kept = ReadFile(testpaths::Data(name));
    std::fill(again.begin() + 16, again.begin() + 24, 0);
    std::fill(kept.begin() + 16, kept.begin() + 24, 0);
    EXPECT_EQ(again, kept) << name;
  }
}
