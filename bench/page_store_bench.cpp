// Page code and page store figures: compress and expand throughput on the real pages of
// the corpus (through the page stream, one one-byte call per coded byte, as the store
// uses it), compressed appends in memory and in the temporary file, and opening,
// fetching and paging forwards and backwards in a store of 10,000 pages, in memory,
// spilled to its temporary file and opened from a saved report.
#include <benchmark/benchmark.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/gdi/metafile.h"
#include "printer/report_compress.h"
#include "printer/report_page_list.h"
#include "printer/report_stream.h"
#include "support/test_files.h"

namespace fs = std::filesystem;
using testfiles::Bytes;
using testfiles::ReadFile;

namespace {

const std::vector<Bytes>& CorpusPages() {
  static const std::vector<Bytes> pages = [] {
    std::vector<Bytes> v;
    for (const auto& e : fs::directory_iterator(fs::path(QRP_CORPUS_DIR) / "real")) v.push_back(ReadFile(e.path()));
    return v;
  }();
  return pages;
}

size_t CorpusBytes() {
  size_t n = 0;
  for (const auto& p : CorpusPages()) n += p.size();
  return n;
}

// Every corpus page coded onto `out`, one coder per page as the store does.
void CompressCorpus(TReportStream& out) {
  for (const auto& page : CorpusPages()) {
    TReportCompress coder(&out, true);
    for (uint8_t b : page) coder.EncodeSymbol(b);
    coder.Finish();
  }
}

void BM_Compress(benchmark::State& state) {
  for (auto _ : state) {
    TReportStream out(INT32_MAX);
    CompressCorpus(out);
    benchmark::DoNotOptimize(out.Position());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * CorpusBytes()));
}
BENCHMARK(BM_Compress)->Unit(benchmark::kMillisecond);

void BM_Expand(benchmark::State& state) {
  TReportStream coded(INT32_MAX);
  CompressCorpus(coded);
  state.counters["ratio"] = static_cast<double>(CorpusBytes()) / coded.Position();
  Bytes out(CorpusBytes());
  for (auto _ : state) {
    coded.Seek(0, soFromBeginning);
    uint8_t* p = out.data();
    for (const auto& page : CorpusPages()) {
      TReportCompress coder(&coded, false);
      for (size_t i = 0; i < page.size(); ++i) *p++ = coder.DecodeSymbol();
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * CorpusBytes()));
}
BENCHMARK(BM_Expand)->Unit(benchmark::kMillisecond);

// `pages` copies of a small real page, in a stream that stays in memory up to
// `memoryLimit` bytes.
void FillStore(TReportPageList& store, int32_t pages, bool compress, int32_t memoryLimit) {
  TMetafile page;
  page.LoadFromBytes(ReadFile(fs::path(QRP_CORPUS_DIR) / "real" / "page-152.emf"));
  store.FCompressPages = compress;
  store.TakeStream(new TReportStream(memoryLimit));
  for (int32_t i = 0; i < pages; ++i) store.AppendPage(page);
  store.FinishFile();
}

// A saved report of `pages` copies of a small real page.
std::string ReportFile(int32_t pages, bool compress) {
  static std::string names[2][2];
  std::string& name = names[pages > 1][compress];
  if (!name.empty()) return name;
  TReportPageList store;
  FillStore(store, pages, compress, 100000);
  name = MakeTempFileName();
  store.SaveAs(name);
  static bool cleanup = (std::atexit([] {
    for (auto& row : names)
      for (auto& n : row)
        if (!n.empty()) DeleteFile(n);
  }), true);
  (void)cleanup;
  return name;
}

void BM_Open(benchmark::State& state) {
  std::string name = ReportFile(static_cast<int32_t>(state.range(0)), false);
  for (auto _ : state) {
    TReportPageList store;
    store.OpenFile(name);
    benchmark::DoNotOptimize(store.FCount);
  }
}
BENCHMARK(BM_Open)->Arg(1)->Arg(10000)->Unit(benchmark::kMicrosecond);

enum Where { kMemory, kSpilled, kOpened };

// Fetch page `which` (0 first, 1 middle walked from the start, 2 last) of 10,000.
void BM_Fetch(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const Where where = static_cast<Where>(state.range(1));
  const bool compress = state.range(2) != 0;
  TReportPageList store;
  if (where == kOpened) {
    store.OpenFile(ReportFile(10000, compress));
  } else {
    FillStore(store, 10000, compress, where == kMemory ? INT32_MAX : 100000);
  }
  const int32_t n = which == 0 ? 1 : which == 1 ? 5000 : 10000;
  for (auto _ : state) {
    store.PositionAtFirst();
    auto page = store.FetchPage(n);
    benchmark::DoNotOptimize(page.get());
  }
  static const char* names[] = {"first", "middle", "last"};
  static const char* wheres[] = {"memory", "spilled", "opened"};
  state.SetLabel(std::string(names[which]) + " " + wheres[where] + (compress ? " compressed" : " raw"));
}
BENCHMARK(BM_Fetch)
    ->ArgsProduct({{0, 1, 2}, {kMemory, kSpilled, kOpened}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// The corpus pages that are metafiles the store takes, and their bytes.
const std::vector<TMetafile>& CorpusMetafiles(size_t* bytes = nullptr) {
  static size_t total = 0;
  static const std::vector<TMetafile> pages = [] {
    std::vector<TMetafile> v;
    for (const auto& b : CorpusPages()) {
      try {
        TMetafile m;
        m.LoadFromBytes(b);
        total += m.Bytes().size();
        v.push_back(std::move(m));
      } catch (const EInvalidGraphic&) {
      }
    }
    return v;
  }();
  if (bytes != nullptr) *bytes = total;
  return pages;
}

// Appending every corpus page compressed, as a job does: in a stream that never leaves
// memory, and in one that moves to its temporary file at the job's limit.
void BM_AppendCompressed(benchmark::State& state) {
  const bool spilled = state.range(0) != 0;
  size_t bytes = 0;
  const auto& pages = CorpusMetafiles(&bytes);
  for (auto _ : state) {
    TReportPageList store;
    store.FCompressPages = true;
    store.TakeStream(new TReportStream(spilled ? 100000 : INT32_MAX));
    for (const auto& page : pages) store.AppendPage(page);
    store.FinishFile();
    benchmark::DoNotOptimize(store.FCount);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.SetLabel(spilled ? "temporary file" : "memory");
}
BENCHMARK(BM_AppendCompressed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Paging through a whole store one step at a time, forwards and backwards: 10,000
// copies of a small page, or every corpus page once (pages of all sizes).
void BM_Walk(benchmark::State& state) {
  const bool backward = state.range(0) != 0;
  const Where where = static_cast<Where>(state.range(1));
  const bool compress = state.range(2) != 0;
  const bool corpus = state.range(3) != 0;
  TReportPageList store;
  std::string saved;
  if (corpus) {
    store.FCompressPages = compress;
    store.TakeStream(new TReportStream(where == kMemory ? INT32_MAX : 100000));
    for (const auto& page : CorpusMetafiles()) store.AppendPage(page);
    store.FinishFile();
    if (where == kOpened) {
      saved = MakeTempFileName();
      store.SaveAs(saved);
      store.OpenFile(saved);
    }
  } else if (where == kOpened) {
    store.OpenFile(ReportFile(10000, compress));
  } else {
    FillStore(store, 10000, compress, where == kMemory ? INT32_MAX : 100000);
  }
  const int32_t n = store.FCount;
  for (auto _ : state) {
    for (int32_t i = 1; i <= n; ++i) {
      auto page = store.FetchPage(backward ? n + 1 - i : i);
      benchmark::DoNotOptimize(page.get());
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
  static const char* wheres[] = {"memory", "spilled", "opened"};
  state.SetLabel(std::string(backward ? "backward " : "forward ") + wheres[where] +
                 (compress ? " compressed" : " raw") + (corpus ? " corpus" : " small"));
  if (!saved.empty()) {
    store.TakeStream(nullptr);
    DeleteFile(saved);
  }
}
BENCHMARK(BM_Walk)
    ->ArgsProduct({{0, 1}, {kMemory, kSpilled, kOpened}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
