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

// Page k, if the store gives it; false when it refuses (an error, or past the count).
// Page numbers beside both ends of the int32_t range are asked for as well: they are
// worked out in 64 bits, and those that no int32_t holds are left out.
bool Fetch(TReportPageList& store, int64_t k) {
  if (k < INT32_MIN || k > INT32_MAX) return false;
  try {
    auto page = store.FetchPage(static_cast<int32_t>(k));
    if (page && page->Bytes().size() != page->Header().Bytes) std::abort();
    return page != nullptr;
  } catch (const Exception&) {
    return false;
  }
}

void FetchAll(TReportPageList& store, int32_t size) {
  // No more records fit than 12-byte empty ones; pages past those all fail the same way.
  const int64_t count = store.FCount;
  const int64_t most = std::min<int64_t>(count, (size > 128 ? (size - 128) / 12 : 0) + 2);
  // Past a page that failed, a walk fails the same way again, each time from the first
  // record on: a walk ends at its first failure, and the other direction comes from
  // the far end.
  for (int64_t k = 1; k <= most && Fetch(store, k); ++k) {
  }
  for (int64_t k = most; k >= 1 && Fetch(store, k); --k) {
  }
  // Jumps: from the first page to the middle, and past the stated count (which may be
  // the largest there is). Each fetch expands its page again, so no page the walks
  // reached is asked for once more.
  if (most > 3) Fetch(store, most / 2 + 1);
  Fetch(store, count + 1);
}

// A name of our own for the file each input becomes, in memory when the system has a
// folder there (a file system on disk spends more on creating and dropping the file than
// the store spends reading it). The file is removed as soon as the store has it open, so
// a fuzzing run that ends abruptly leaves nothing behind.
const std::string& FileName() {
  static const std::string name = [] {
    std::string n = access("/dev/shm", W_OK) == 0 ? CreateTempFile("/dev/shm", "QRP") : MakeTempFileName();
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
    // The walks are the same over either stream; here the file's reads and seeks are
    // what is new, and the last page reaches them all.
    Fetch(store, store.FCount);
  }
  return 0;
}
