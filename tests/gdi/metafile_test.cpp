/*
 * Tests how TMetafile loads an EMF from a stream and writes it back: which bytes it takes, where
 * it leaves the stream and which error it raises. Corpus files and a hand-built minimal EMF become
 * byte vectors, go into a rewound memory stream and pass through LoadFromStream, after which
 * Bytes() is compared with the input. The expectations depend on what the corpus folders hold, so
 * adding or removing files there can mean changing the file count or the table of rejections.
 */
#include "platform/gdi/metafile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/checked.h"
#include "platform/gdi/emf_format.h"
#include "platform/errors.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// A file that cannot be opened comes back as an empty vector, not as an error.
Bytes ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

std::vector<fs::path> Files(const std::string& folder) {
  std::vector<fs::path> v;
  for (const auto& e : fs::directory_iterator(testpaths::Corpus(folder))) v.push_back(e.path());
  // Directory iteration has no specified order; sorting keeps the order of failures the same
  // between runs.
  std::sort(v.begin(), v.end());
  return v;
}

TMemoryStream StreamOf(const Bytes& b) {
  TMemoryStream s;
  s.Write(b.data(), static_cast<int32_t>(b.size()));
  // Writing leaves the position at the end, so without the rewind a load would find nothing to
  // read.
  s.Seek(0, soFromBeginning);
  return s;
}

// The smallest sound EMF: a header of 88 bytes and EMR_EOF.
Bytes TinyEmf() {
  // 88 header bytes plus a 20-byte EMR_EOF make the 108 stored as nBytes at offset 48. Fields not
  // set below stay zero.
  Bytes b(108, 0);
  checked::StoreU32(&b[0], 1);
  checked::StoreU32(&b[4], 88);
  checked::StoreU32(&b[40], emf::kEmfSignature);
  checked::StoreU32(&b[44], 0x10000);
  checked::StoreU32(&b[48], 108);
  checked::StoreU32(&b[52], 2);
  checked::StoreU32(&b[88], 14);
  checked::StoreU32(&b[92], 20);
  return b;
}

}  // namespace

TEST(Metafile, EveryRealAndMappingFileIsAccepted) {
  int files = 0;
  for (const char* folder : {"real", "mapping"}) {
    for (const auto& p : Files(folder)) {
      Bytes b = ReadFile(p);
      // The EMF is what its header's nBytes says; one real file carries 11240 bytes of
      // something else after it. A page inside a report file is followed by other bytes too.
      size_t total = checked::LoadU32(b.data() + 48);
      // Guards the iterator range below, which would run past the buffer if nBytes exceeded the
      // file.
      ASSERT_LE(total, b.size()) << p;
      Bytes emf(b.begin(), b.begin() + total);
      // Added after emf was copied, so every stream has bytes beyond the picture and the position
      // check shows that loading stops at nBytes.
      b.insert(b.end(), {1, 2, 3, 4, 5, 6, 7, 8});
      TMemoryStream s = StreamOf(b);
      TMetafile m;
      ASSERT_NO_THROW(m.LoadFromStream(s)) << p;
      EXPECT_EQ(m.Bytes(), emf) << p;
      EXPECT_EQ(s.Position(), static_cast<int32_t>(total)) << p;
      TMemoryStream out;
      m.SaveToStream(out);
      EXPECT_EQ(out.DataSize(), static_cast<int32_t>(total)) << p;
      ++files;
    }
  }
  // Also keeps the test from passing on empty folders.
  EXPECT_EQ(files, 94 + 9);
}

TEST(Metafile, DamagedFilesThatAreRejected) {
  // Every other damaged file is a sound container whose records are damaged inside:
  // that is the player's business, and it loads whole.
  const std::map<std::string, std::string> rejected = {
      {"damaged-01.emf", "Metafile is not valid"},  // header record claims 59296 bytes, nBytes is 1444
      {"damaged-06.emf", "Metafile is not valid"},  // first record is type 115, not a header
      {"damaged-13.emf", "Metafile is not valid"},  // record 35 has size 39, not a multiple of 4
      {"damaged-17.emf", "Stream read error"},      // cut short: 143870 of 144416 bytes
      {"damaged-18.emf", "Stream read error"},      // cut short: 143847 of 144416 bytes
      {"damaged-19.emf", "Stream read error"},      // cut short: 193464 of 201616 bytes
  };
  for (const auto& p : Files("damaged")) {
    Bytes b = ReadFile(p);
    TMemoryStream s = StreamOf(b);
    TMetafile m;
    // Stays "accepted" unless the load throws one of the two types caught below.
    std::string outcome = "accepted";
    try {
      m.LoadFromStream(s);
      EXPECT_EQ(m.Bytes(), b) << p;
    } catch (const EReadError& e) {
      outcome = e.what();
    } catch (const EInvalidGraphic& e) {
      outcome = e.what();
    }
    auto it = rejected.find(p.filename().string());
    EXPECT_EQ(outcome, it == rejected.end() ? "accepted" : it->second) << p;
  }
}

TEST(Metafile, StreamLoadNeedsMoreThan100BytesAndTheSignature) {
  Bytes emf = TinyEmf();
  // Each broken case changes one thing in the sound file. For example, b[92] = 24 makes the last
  // record end at 88 + 24 = 112, past the 108 of nBytes, and type 70 at offset 88 leaves the file
  // without an EMR_EOF.
  struct Case { const char* what; Bytes bytes; int32_t start; const char* error; } cases[] = {
      {"sound", emf, 0, nullptr},
      {"exactly 100 bytes left", Bytes(emf.begin(), emf.begin() + 100), 0, "Metafile is not valid"},
      {"101 bytes left, header promises 108", Bytes(emf.begin(), emf.begin() + 101), 0, "Stream read error"},
      {"107 of 108 bytes", Bytes(emf.begin(), emf.end() - 1), 0, "Stream read error"},
      {"wrong record type", [&] { Bytes b = emf; b[0] = 2; return b; }(), 0, "Metafile is not valid"},
      {"wrong signature", [&] { Bytes b = emf; b[41] = 'X'; return b; }(), 0, "Metafile is not valid"},
      {"no EOF record", [&] { Bytes b = emf; b[88] = 70; return b; }(), 0, "Metafile is not valid"},
      {"record runs past nBytes", [&] { Bytes b = emf; b[92] = 24; return b; }(), 0, "Metafile is not valid"},
      {"header smaller than 88", [&] { Bytes b = emf; b[4] = 84; return b; }(), 0, "Metafile is not valid"},
      {"nBytes below the header", [&] { Bytes b = emf; b[48] = 60; return b; }(), 0, "Metafile is not valid"},
      {"stream positioned after a prefix", [&] { Bytes b(13, 0xEE); b.insert(b.end(), emf.begin(), emf.end()); return b; }(), 13, nullptr},
  };
  for (const auto& c : cases) {
    TMemoryStream s = StreamOf(c.bytes);
    // Replaces the rewind done by StreamOf. With the 13-byte prefix the load starts at 13 and must
    // end at 13 + 108 = 121.
    s.Seek(c.start, soFromBeginning);
    TMetafile m;
    if (c.error == nullptr) {
      ASSERT_NO_THROW(m.LoadFromStream(s)) << c.what;
      EXPECT_EQ(m.Bytes(), emf) << c.what;
      EXPECT_EQ(s.Position(), c.start + 108) << c.what;
      continue;
    }
    try {
      m.LoadFromStream(s);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const EStreamError& e) {
      EXPECT_STREQ(e.what(), c.error) << c.what;
      // The handler catches the base class, so a stream error of another kind with the same text
      // still fails here.
      EXPECT_TRUE(dynamic_cast<const EReadError*>(&e)) << c.what;
    } catch (const EInvalidGraphic& e) {
      EXPECT_STREQ(e.what(), c.error) << c.what;
    }
    // A failed load must leave a metafile that was empty before it still empty.
    EXPECT_TRUE(m.Empty()) << c.what;
  }
}

TEST(Metafile, SaveIntoAShortStreamRaises) {
  class Short : public TMemoryStream {
    // Passes on one byte less than asked, so the count returned falls short and SaveToStream has
    // to notice it.
    int32_t Write(const void* b, int32_t n) override { return TMemoryStream::Write(b, n - 1); }
  } dest;
  TMetafile m;
  m.LoadFromBytes(TinyEmf());
  EXPECT_THROW(m.SaveToStream(dest), EWriteError);
}
