// Opens any bytes as a report file and fetches every page: forwards, backwards and in
// jumps, so that every walk, every payload window and the expanding coder see damaged
// links, lengths and codes. Errors are the expected outcome; crashes, reads outside the
// stream, hangs and leaks are the faults.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/streams.h"
#include "printer/report_page_list.h"

namespace {

void Fetch(TReportPageList& store, int32_t k) {
  try {
    auto page = store.FetchPage(k);
    if (page && page->Bytes().size() != page->Header().Bytes) std::abort();
  } catch (const Exception&) {
  }
}

void FetchAll(TReportPageList& store, int32_t size) {
  // No more records fit than 12-byte empty ones; pages past those all fail the same way.
  const int32_t most = std::min<int32_t>(store.FCount, (size > 128 ? (size - 128) / 12 : 0) + 2);
  for (int32_t k = 1; k <= most; ++k) Fetch(store, k);
  for (int32_t k = most; k >= 1; --k) Fetch(store, k);
  for (int32_t k : {store.FCount, store.FCount - 1, most / 2 + 1, 1, store.FCount + 1}) Fetch(store, k);
}

// A name of our own for the file each input becomes. The file is removed as soon as
// the store has it open, so a fuzzing run that ends abruptly leaves nothing behind.
const std::string& FileName() {
  static const std::string name = [] {
    std::string n = MakeTempFileName();
    DeleteFile(n);
    return n;
  }();
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 22)) return 0;
  const int32_t n = static_cast<int32_t>(size);
  {
    // The store over a job's stream in memory, as the report printer fills it.
    TReportPageList store;
    auto* stream = new TReportStream(INT32_MAX);
    stream->Write(data, n);
    store.TakeStream(stream);
    try {
      store.ReadHeader();
    } catch (const Exception&) {
      return 0;
    }
    FetchAll(store, n);
  }
  {
    // The same bytes as a file opened from disk, read in place.
    {
      TFileStream file(FileName(), fmCreate);
      if (file.Write(data, n) != n) return 0;
    }
    TReportPageList store;
    try {
      store.OpenFile(FileName());
    } catch (const Exception&) {
      DeleteFile(FileName());
      return 0;
    }
    DeleteFile(FileName());
    Fetch(store, 1);
    Fetch(store, store.FCount);
    Fetch(store, 2);
  }
  return 0;
}
