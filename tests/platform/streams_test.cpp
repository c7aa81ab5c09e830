/*
 * Tests file and memory streams: sharing rules between streams of one process, positions and
 * sizes, and the exceptions raised on failure. The file tests start from a file with known content
 * in the output directory and open several TFileStream objects on it, using nested blocks to
 * decide when each one lets go. The memory tests run on a single stream whose content and position
 * carry over from step to step, so their order matters.
 */
#include "platform/streams.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "support/test_files.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;
using testfiles::ReadFile;

namespace {

// The temporary ofstream closes at the end of its statement, so nothing holds the file when the
// caller opens it.
fs::path Fresh(const std::string& name, const std::string& content) {
  fs::path dir = testpaths::Output("streams");
  fs::path p = dir / name;
  std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
  return p;
}

}  // namespace

TEST(Streams, CreateOverAFileThisProcessHoldsFailsAndKeepsIt) {
  // Whatever way the file is held, a create must neither succeed nor empty it.
  struct Case { const char* what; uint16_t mode; } cases[] = {
      {"read, deny none", fmOpenRead | fmShareDenyNone},
      {"read, deny write", fmOpenRead | fmShareDenyWrite},
      {"read and write, exclusive", fmOpenReadWrite | fmShareExclusive},
      {"created", fmCreate},
  };
  for (const auto& c : cases) {
    fs::path p = Fresh("held.qrp", "precious bytes");
    {
      TFileStream holder(p.string(), c.mode);
      // Opening with fmCreate has just emptied the file; writing the 14 bytes again lets the size
      // check below serve all four cases.
      if (c.mode == fmCreate) holder.Write("precious bytes", 14);
      try {
        TFileStream create(p.string(), fmCreate);
        ADD_FAILURE() << c.what << ": created";
      } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), "Cannot create file " + p.string()) << c.what;
      }
      // Checked while the holder is still open: the refused create must fail before it truncates
      // anything.
      EXPECT_EQ(fs::file_size(p), 14u) << c.what;
    }
    // Once the holder is gone, creating empties the file as it should.
    { TFileStream create(p.string(), fmCreate); }
    EXPECT_EQ(fs::file_size(p), 0u) << c.what;
  }
}

TEST(Streams, ShareModesBetweenStreamsOfThisProcess) {
  fs::path p = Fresh("share.bin", "0123456789");
  {
    TFileStream a(p.string(), fmOpenRead | fmShareDenyNone);
    TFileStream b(p.string(), fmOpenRead | fmShareDenyNone);   // readers share
    TFileStream w(p.string(), fmOpenWrite | fmShareDenyNone);  // deny none lets a writer in
    char c = 0;
    EXPECT_EQ(b.Read(&c, 1), 1);
    EXPECT_EQ(a.Write("x", 1), 0);  // opened for reading: nothing written, nothing raised
  }
  {
    TFileStream created(p.string(), fmCreate);  // shared with nobody
    EXPECT_THROW(TFileStream(p.string(), fmOpenRead | fmShareDenyNone), EFOpenError);
  }
  {
    TFileStream denyWrite(p.string(), fmOpenRead | fmShareDenyWrite);
    // Asking to deny nothing does not help here, because the stream already open forbids writers;
    // the plain reader on the next line fits.
    EXPECT_THROW(TFileStream(p.string(), fmOpenReadWrite | fmShareDenyNone), EFOpenError);
    TFileStream reader(p.string(), fmOpenRead | fmShareDenyNone);
  }
  try {
    TFileStream missing((testpaths::Output("streams") / "missing.bin").string(), fmOpenRead | fmShareDenyNone);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file " + (testpaths::Output("streams") / "missing.bin").string());
  }
}

TEST(Streams, FileStreamReadWriteSeek) {
  fs::path p = Fresh("rw.bin", "");
  TFileStream f(p.string(), fmCreate);
  EXPECT_EQ(f.Write("hello world", 11), 11);
  EXPECT_EQ(f.Size(), 11);
  EXPECT_EQ(f.Position(), 11);
  // 11 - 5 = 6, which leaves five bytes for the read of 16 below; the zeroed buffer terminates the
  // string.
  EXPECT_EQ(f.Seek(-5, soFromEnd), 6);
  char buf[16] = {};
  EXPECT_EQ(f.Read(buf, 16), 5);
  EXPECT_STREQ(buf, "world");
  EXPECT_EQ(f.Read(buf, 1), 0);  // at the end: nothing, position kept
  EXPECT_EQ(f.Position(), 11);
  EXPECT_EQ(f.Seek(-3, soFromCurrent), 8);
  // Reads the file while f is still open, so the writes must already have reached it.
  EXPECT_EQ(ReadFile(p).size(), 11u);
}

TEST(Streams, MemoryStream) {
  TMemoryStream m;
  EXPECT_EQ(m.Write("abcdef", 6), 6);
  m.Seek(2, soFromBeginning);
  EXPECT_EQ(m.Write("XY", 2), 2);
  EXPECT_EQ(m.Size(), 6);
  m.Seek(10, soFromBeginning);  // writing past the end fills the gap
  EXPECT_EQ(m.Write("z", 1), 1);
  // The write at position 10 adds one byte after a gap of four (6 to 9), hence 11.
  EXPECT_EQ(m.Size(), 11);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.Memory()), 4), "abXY");
  char c;
  m.Seek(0, soFromEnd);
  EXPECT_EQ(m.Read(&c, 1), 0);
  // Where Read reports a short count, ReadBuffer raises.
  EXPECT_THROW(m.ReadBuffer(&c, 1), EReadError);

  // SaveToStream hands over everything in one write, whatever the position.
  struct Recorder : TMemoryStream {
    int32_t Write(const void* b, int32_t n) override { writes.push_back(n); return TMemoryStream::Write(b, n); }
    std::vector<int32_t> writes;
  } dest;
  m.Seek(3, soFromBeginning);
  m.SaveToStream(dest);
  EXPECT_EQ(dest.writes, std::vector<int32_t>{11});
  struct Short : TMemoryStream {
    // Takes 5 of the 11 bytes offered, so SaveToStream sees a short write and must raise.
    int32_t Write(const void* b, int32_t n) override { return TMemoryStream::Write(b, n / 2); }
  } shortDest;
  try {
    m.SaveToStream(shortDest);
    FAIL();
  } catch (const EWriteError& e) {
    EXPECT_EQ(e.Message(), "Stream write error");
  }
  // Growing past what a 32-bit stream can hold fails like memory that cannot grow.
  m.Seek(INT32_MAX - 2, soFromBeginning);
  try {
    // Four bytes from INT32_MAX - 2 would end at INT32_MAX + 2.
    m.Write("abcd", 4);
    FAIL();
  } catch (const EOutOfMemory& e) {
    EXPECT_EQ(e.Message(), "Out of memory while expanding memory stream");
  }
  // The failed write leaves the size as it was.
  EXPECT_EQ(m.DataSize(), 11);
}
