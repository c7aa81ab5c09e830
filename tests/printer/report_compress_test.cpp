#include "printer/report_compress.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "support/test_files.h"
#include "support/test_paths.h"

namespace {

using testfiles::Bytes;
using testfiles::ReadFile;

Bytes Encode(const Bytes& plain) {
  TMemoryStream out;
  TReportCompress coder(&out, true);
  for (uint8_t b : plain) coder.EncodeSymbol(b);
  coder.Finish();
  return Bytes(out.Memory(), out.Memory() + out.DataSize());
}

// Expands `count` symbols and reports how many coded bytes that took.
Bytes Decode(const Bytes& coded, size_t count, int32_t* consumed = nullptr) {
  TMemoryStream in;
  in.Write(coded.data(), static_cast<int32_t>(coded.size()));
  in.Seek(0, soFromBeginning);
  TReportCompress coder(&in, false);
  Bytes plain;
  for (size_t i = 0; i < count; ++i) plain.push_back(coder.DecodeSymbol());
  if (consumed) *consumed = in.Position();
  return plain;
}

Bytes Of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Counts the one-byte writes a coder makes.
class CountingStream : public TMemoryStream {
 public:
  int32_t Write(const void* buffer, int32_t count) override {
    ++calls;
    if (count != 1) ++wideCalls;
    return TMemoryStream::Write(buffer, count);
  }
  int calls = 0, wideCalls = 0;
};

}  // namespace

TEST(ReportCompress, WorkedExamples) {
  struct Case { std::string plain; Bytes coded; } cases[] = {
      {"abc", {0x46, 0x3D, 0x01}},
      {"a", {0x46}},
      {"aaaa", {0x46, 0x45}},
      {"abcabc", {0x46, 0x3D, 0x79, 0x3F}},
      {"", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Encode(Of(c.plain)), c.coded) << c.plain;
    int32_t consumed = -1;
    EXPECT_EQ(Decode(c.coded, c.plain.size(), &consumed), Of(c.plain)) << c.plain;
    // The expander reads exactly the bytes the encoder wrote, no look-ahead.
    EXPECT_EQ(consumed, static_cast<int32_t>(c.coded.size())) << c.plain;
  }
}

TEST(ReportCompress, InitialCodesFollowHeapOrder) {
  // Byte s < 255 starts as the 8 bits of s + 1, most significant first, packed from bit 0.
  auto reversed = [](unsigned v) {
    unsigned r = 0;
    for (int i = 0; i < 8; ++i) r |= ((v >> (7 - i)) & 1) << i;
    return static_cast<uint8_t>(r);
  };
  for (unsigned s : {0u, 1u, 0x61u, 200u, 254u}) {
    EXPECT_EQ(Encode({static_cast<uint8_t>(s)}), Bytes{reversed(s + 1)}) << s;
  }
  // Byte 255 takes nine 0 bits: two bytes, the second from Finish.
  EXPECT_EQ(Encode({255}), (Bytes{0x00, 0x00}));
  // The coded byte 0 walks nine left children down to byte 255.
  EXPECT_EQ(Decode({0x00, 0x00}, 1), Bytes{255});
}

TEST(ReportCompress, WholeBytesGetNoExtraByte) {
  // Eight bits exactly (a) and, after it, one byte whose code is 8 bits again.
  EXPECT_EQ(Encode(Of("a")).size(), 1u);
  TMemoryStream out;
  TReportCompress coder(&out, true);
  coder.EncodeSymbol('a');
  coder.Finish();
  coder.Finish();
  EXPECT_EQ(out.DataSize(), 1);
}

TEST(ReportCompress, TruncatedOrGarbageInputStillEndsEverySymbol) {
  // No bytes at all: every symbol decodes from 0 bits; the count is what stops it.
  EXPECT_EQ(Decode({}, 5).size(), 5u);
  Bytes noise;
  for (int i = 0; i < 4096; ++i) noise.push_back(static_cast<uint8_t>(i * 131 + 7));
  EXPECT_EQ(Decode(noise, 20000).size(), 20000u);
}

TEST(ReportCompress, CorpusPagesRoundTripOneByteCallPerCodedByte) {
  int pages = 0;
  for (const auto& entry : std::filesystem::directory_iterator(testpaths::Corpus("real"))) {
    Bytes page = ReadFile(entry.path());
    CountingStream out;
    {
      TReportCompress coder(&out, true);
      for (uint8_t b : page) coder.EncodeSymbol(b);
      coder.Finish();
    }
    ASSERT_EQ(out.wideCalls, 0);
    ASSERT_EQ(out.calls, out.DataSize());
    Bytes coded(out.Memory(), out.Memory() + out.DataSize());
    int32_t consumed = 0;
    ASSERT_EQ(Decode(coded, page.size(), &consumed), page) << entry.path();
    ASSERT_EQ(consumed, static_cast<int32_t>(coded.size())) << entry.path();
    ++pages;
  }
  EXPECT_GT(pages, 50);
}

TEST(ReportCompress, EveryByteValueAndLongRunsRoundTrip) {
  // Long runs drive a leaf to depth 1 and others deep; byte 255 and the unused leaf 512
  // move with them.
  Bytes plain;
  for (int round = 0; round < 3; ++round) {
    for (int v = 0; v < 256; ++v) plain.push_back(static_cast<uint8_t>(v));
    plain.insert(plain.end(), 5000, static_cast<uint8_t>(round * 100));
    for (int v = 255; v >= 0; --v) plain.insert(plain.end(), v % 7 + 1, static_cast<uint8_t>(v));
  }
  EXPECT_EQ(Decode(Encode(plain), plain.size()), plain);
}

TEST(ReportCompress, WriteErrorsReachTheCaller) {
  // A stream that takes one byte and then nothing.
  class OneByte : public TMemoryStream {
    int32_t Write(const void* b, int32_t n) override { return DataSize() < 1 ? TMemoryStream::Write(b, n) : 0; }
  };
  OneByte a;
  TReportCompress coder(&a, true);
  coder.EncodeSymbol(255);  // nine bits: the first byte is written, one bit pends
  EXPECT_THROW(coder.Finish(), EWriteError);
  OneByte b;
  TReportCompress second(&b, true);
  second.EncodeSymbol('a');
  EXPECT_THROW(second.EncodeSymbol(0), EWriteError);
}
