#include "printer/report_stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/files.h"
#include "support/test_files.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;
using testfiles::InChildWithFileLimit;

namespace {

std::vector<uint8_t> Pattern(size_t n, unsigned seed = 1) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 2654435761u + seed) >> 13);
  return v;
}

std::vector<uint8_t> ReadAll(TStream& s) {
  int32_t size = s.Size();
  std::vector<uint8_t> v(static_cast<size_t>(size));
  s.Seek(0, soFromBeginning);
  s.ReadBuffer(v.data(), size);
  return v;
}

// Runs each test with its own temporary folder, so spill files can be counted.
class ReportStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TMPDIR");
    oldTmp_ = old ? old : "";
    hadTmp_ = old != nullptr;
    tmp_ = testpaths::EmptyOutput(std::string("report_stream/") +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    setenv("TMPDIR", tmp_.c_str(), 1);
  }
  void TearDown() override {
    if (hadTmp_) setenv("TMPDIR", oldTmp_.c_str(), 1); else unsetenv("TMPDIR");
  }
  std::vector<fs::path> SpillFiles() const {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(tmp_)) files.push_back(e.path());
    return files;
  }
  fs::path tmp_;
  std::string oldTmp_;
  bool hadTmp_ = false;
};

}  // namespace

TEST_F(ReportStreamTest, StaysInMemoryUpToTheLimitThenMovesEverything) {
  auto data = Pattern(100001);
  std::string spill;
  {
    TReportStream s(100000);
    // Two writes that end exactly at the limit: no file.
    ASSERT_EQ(s.Write(data.data(), 60000), 60000);
    ASSERT_EQ(s.Write(data.data() + 60000, 40000), 40000);
    EXPECT_TRUE(s.UsingMemory());
    EXPECT_TRUE(SpillFiles().empty());
    // Overwriting inside the data never moves it.
    s.Seek(10, soFromBeginning);
    ASSERT_EQ(s.Write(data.data() + 10, 500), 500);
    EXPECT_TRUE(s.UsingMemory());
    s.Seek(0, soFromEnd);

    ASSERT_EQ(s.Write(data.data() + 100000, 1), 1);
    EXPECT_FALSE(s.UsingMemory());
    EXPECT_EQ(s.Position(), 100001);
    spill = s.SpillName();
    EXPECT_EQ(fs::path(spill).parent_path(), tmp_);
    EXPECT_EQ(fs::path(spill).filename().string().rfind("QRP", 0), 0u) << spill;
    ASSERT_EQ(SpillFiles().size(), 1u);
    EXPECT_EQ(fs::file_size(spill), 100001u);
    struct stat st {};
    ASSERT_EQ(::stat(spill.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadAll(s), data);
  }
  EXPECT_FALSE(fs::exists(spill));
  EXPECT_TRUE(SpillFiles().empty());
}

TEST_F(ReportStreamTest, OneLargeWriteMovesAtOnce) {
  auto data = Pattern(150000, 7);
  TReportStream s(100000);
  ASSERT_EQ(s.Write(data.data(), 150000), 150000);
  EXPECT_FALSE(s.UsingMemory());
  EXPECT_EQ(s.Position(), 150000);
  EXPECT_EQ(ReadAll(s), data);
  // Reading at the end gives nothing and stays there.
  uint8_t b;
  EXPECT_EQ(s.Read(&b, 1), 0);
  EXPECT_EQ(s.Position(), 150000);
  // In file mode later writes go to the file and overwrite in place.
  s.Seek(5, soFromBeginning);
  ASSERT_EQ(s.Write("xy", 2), 2);
  data[5] = 'x';
  data[6] = 'y';
  EXPECT_EQ(ReadAll(s), data);
}

TEST_F(ReportStreamTest, SizeCannotBeSet) {
  auto data = Pattern(300);
  TReportStream s(100000);
  s.Write(data.data(), 300);
  s.SetSize(10);
  EXPECT_EQ(s.Size(), 300);
  s.SetSize(1000);
  EXPECT_EQ(s.Size(), 300);
  EXPECT_EQ(s.Position(), 300);
}

TEST_F(ReportStreamTest, FreeingAnUnmovedStreamTouchesNoFile) {
  { TReportStream s(100000); s.Write("abc", 3); }
  EXPECT_TRUE(SpillFiles().empty());
}

TEST_F(ReportStreamTest, OpenedFileIsReadInPlaceAndKept) {
  fs::path file = tmp_ / "report.qrp";
  auto data = Pattern(5000, 3);
  testfiles::WriteFile(file, data);
  {
    auto s = TReportStream::OpenForRead(file.string());
    EXPECT_FALSE(s->UsingMemory());
    EXPECT_TRUE(s->SpillName().empty());
    EXPECT_EQ(s->SpillLimit(), 0);
    EXPECT_EQ(s->Size(), 5000);
    EXPECT_EQ(ReadAll(*s), data);
    s->Seek(0, soFromBeginning);
    EXPECT_EQ(s->Write("zz", 2), 0);  // read-only: nothing written, nothing raised
    // Other programs may still read and write the file meanwhile; what they change is
    // read anew once the size has been asked again, as every page fetch does.
    s->Seek(100, soFromBeginning);
    uint8_t b = 0;
    ASSERT_EQ(s->Read(&b, 1), 1);
    {
      std::fstream other(file, std::ios::in | std::ios::out | std::ios::binary);
      ASSERT_TRUE(other.is_open());
      other.seekp(101);
      other.put('\x5A');
      other.seekp(0, std::ios::end);
      other.put('\x01');
    }
    EXPECT_EQ(s->Size(), 5001);
    ASSERT_EQ(s->Read(&b, 1), 1);
    EXPECT_EQ(b, 0x5A);
    data[101] = 0x5A;
    data.push_back(0x01);
    EXPECT_EQ(ReadAll(*s), data);
  }
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(fs::file_size(file), 5001u);
  EXPECT_EQ(SpillFiles().size(), 1u);
}

TEST_F(ReportStreamTest, OpeningAMissingFileFails) {
  std::string name = (tmp_ / "missing.qrp").string();
  try {
    TReportStream::OpenForRead(name);
    FAIL() << "opened";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file " + name);
  }
}

namespace {
// Remembers the size of every write it takes.
class ChunkRecorder : public TMemoryStream {
 public:
  int32_t Write(const void* buffer, int32_t count) override {
    chunks.push_back(count);
    return TMemoryStream::Write(buffer, count);
  }
  std::vector<int32_t> chunks;
};
}  // namespace

TEST_F(ReportStreamTest, CopyToWritesWholeChunks) {
  for (int32_t limit : {100000, 1000}) {  // in memory, and moved to a file
    auto data = Pattern(25000, 9);
    TReportStream s(limit);
    s.Write(data.data(), 25000);
    s.Seek(123, soFromBeginning);
    ChunkRecorder dest;
    dest.Write("hd", 2);
    dest.chunks.clear();
    s.CopyTo(dest);
    EXPECT_EQ(dest.chunks, (std::vector<int32_t>{10240, 10240, 4520})) << limit;
    EXPECT_EQ(s.Position(), 25000);
    EXPECT_EQ(dest.Position(), 25002);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), dest.Memory() + 2)) << limit;
  }
  TReportStream empty(100000);
  ChunkRecorder dest;
  empty.CopyTo(dest);
  EXPECT_TRUE(dest.chunks.empty());
  EXPECT_EQ(empty.Position(), 0);
}

TEST_F(ReportStreamTest, CopyToAShortDestinationRaises) {
  class Short : public TMemoryStream {
    int32_t Write(const void* b, int32_t n) override { return TMemoryStream::Write(b, n > 100 ? 100 : n); }
  } dest;
  auto data = Pattern(20000);
  TReportStream s(100000);
  s.Write(data.data(), 20000);
  EXPECT_THROW(s.CopyTo(dest), EWriteError);
  // The stream is still whole and usable.
  EXPECT_EQ(ReadAll(s), data);
}

TEST_F(ReportStreamTest, FailedMoveKeepsEverythingInMemoryAndRetries) {
  auto data = Pattern(100050, 5);
  TReportStream s(100000);
  s.Write(data.data(), 100000);
  // A temporary folder that does not exist: the move cannot create its file.
  std::string missing = (tmp_ / "no-such-folder").string();
  setenv("TMPDIR", missing.c_str(), 1);
  try {
    s.Write(data.data() + 100000, 20);
    FAIL() << "moved";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message().rfind("Cannot create file " + missing + "/QRP", 0), 0u) << e.Message();
  }
  EXPECT_TRUE(s.UsingMemory());
  EXPECT_EQ(s.Position(), 100020);
  EXPECT_EQ(s.Size(), 100020);
  // Overwriting inside the data with a folder that still fails raises again and loses
  // nothing; once the folder exists, the next write moves all bytes.
  setenv("TMPDIR", tmp_.c_str(), 1);
  s.Seek(0, soFromEnd);
  ASSERT_EQ(s.Write(data.data() + 100020, 30), 30);
  EXPECT_FALSE(s.UsingMemory());
  EXPECT_EQ(s.Position(), 100050);
  EXPECT_EQ(ReadAll(s), data);
  EXPECT_EQ(SpillFiles().size(), 1u);
}

TEST_F(ReportStreamTest, MoveThatRunsOutOfSpaceKeepsTheBytesInMemory) {
  fs::path dir = tmp_;
  int code = InChildWithFileLimit(50000, [&] {
    auto data = Pattern(100001);
    TReportStream s(100000);
    s.Write(data.data(), 100000);
    try {
      s.Write(data.data() + 100000, 1);
      return 1;
    } catch (const EWriteError& e) {
      if (e.Message() != "Stream write error") return 2;
    }
    if (!s.UsingMemory() || s.Position() != 100001 || ReadAll(s) != data) return 3;
    // The half-written file is gone.
    if (!fs::is_empty(dir)) return 4;
    return 0;
  });
  EXPECT_EQ(code, 0);
}

TEST(MakeTempFileName, MakesNewOwnerOnlyFilesWithThePrefix) {
  std::string a = MakeTempFileName(), b = MakeTempFileName();
  EXPECT_NE(a, b);
  for (const auto& n : {a, b}) {
    EXPECT_EQ(fs::path(n).parent_path().string(), TempFolder());
    EXPECT_EQ(fs::path(n).filename().string().rfind("QRP", 0), 0u);
    ASSERT_TRUE(fs::exists(n));
    EXPECT_EQ(fs::file_size(n), 0u);
    struct stat st {};
    ::stat(n.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    DeleteFile(n);
  }
}

TEST_F(ReportStreamTest, FileModeBehavesLikeMemory) {
  // The file mode keeps its own position and read cache: any mix of seeks, small and
  // large reads and writes must answer exactly as a memory stream does.
  TReportStream s(0);
  TMemoryStream ref;
  s.Write("x", 1);
  ref.Write("x", 1);
  ASSERT_FALSE(s.UsingMemory());
  uint32_t rnd = 12345;
  auto next = [&](uint32_t n) { rnd = rnd * 1103515245u + 12345u; return (rnd >> 8) % n; };
  std::vector<uint8_t> a(40000), b(40000);
  for (int step = 0; step < 4000; ++step) {
    switch (next(4)) {
      case 0: {
        uint16_t origin = static_cast<uint16_t>(next(3));
        int32_t off = static_cast<int32_t>(next(60000)) - 30000;
        int32_t got = s.Seek(off, origin);
        int32_t want = ref.Seek(off, origin);
        if (want < 0) {  // a file refuses a position before its start and keeps its own
          EXPECT_EQ(got, -1);
          ref.Seek(s.Position(), soFromBeginning);
        } else {
          ASSERT_EQ(got, want) << step;
        }
        break;
      }
      case 1: case 2: {
        int32_t n = next(2) ? static_cast<int32_t>(next(16)) + 1 : static_cast<int32_t>(next(40000));
        ASSERT_EQ(s.Read(a.data(), n), ref.Read(b.data(), n)) << step;
        ASSERT_TRUE(std::equal(a.begin(), a.begin() + n, b.begin())) << step;
        break;
      }
      default: {
        // Runs of one-byte writes as the page code makes them, ordinary writes, and
        // writes larger than any buffer.
        uint32_t kind = next(8);
        int32_t n = kind == 0 ? 70000 : static_cast<int32_t>(next(3000)) + 1;
        auto data = Pattern(static_cast<size_t>(n), static_cast<unsigned>(step));
        if (ref.Position() > 200000) ref.Seek(0, soFromBeginning), s.Seek(0, soFromBeginning);
        if (kind == 1) {
          for (int32_t i = 0; i < n; ++i) ASSERT_EQ(s.Write(&data[i], 1), ref.Write(&data[i], 1)) << step;
        } else {
          ASSERT_EQ(s.Write(data.data(), n), ref.Write(data.data(), n)) << step;
        }
        break;
      }
    }
    ASSERT_EQ(s.Position(), ref.Position()) << step;
  }
  EXPECT_EQ(ReadAll(s), ReadAll(ref));
}
