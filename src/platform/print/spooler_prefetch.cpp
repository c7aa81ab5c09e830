#include "platform/print/spooler_prefetch.h"

#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <unistd.h>

#include <cups/ppd.h>

namespace {
// Longer than a spooler on this machine or the local network takes to answer, short
// enough that a spooler that hangs does not hold the window back much.
constexpr auto kPatience = std::chrono::milliseconds(1500);

struct TWorker {
  std::mutex Lock;
  std::thread Thread;
  std::future<std::unique_ptr<TSpoolerPrefetch>> Answers;
  bool Started = false;
};

TWorker& Worker() {
  static TWorker* worker = new TWorker;  // outlives a worker left behind at exit
  return *worker;
}

std::string Option(const cups_dest_t& d, const char* name) {
  const char* v = cupsGetOption(name, d.num_options, d.options);
  return v ? v : "";
}

// libcups marks its PPD calls as old; the toolkit still opens queues by their PPD, so
// the same test is made here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
// Whether the toolkit can open the queue: it needs the queue's PPD, and lists a queue
// without one with no make and model.
bool HasPpd(const char* queue) {
  const char* file = cupsGetPPD2(CUPS_HTTP_DEFAULT, queue);
  if (file == nullptr) return false;
  ppd_file_t* ppd = ppdOpenFile(file);
  unlink(file);
  if (ppd == nullptr) return false;
  ppdClose(ppd);
  return true;
}
#pragma GCC diagnostic pop
}  // namespace

TSpoolerPrefetch::~TSpoolerPrefetch() {
  if (Info) cupsFreeDestInfo(Info);
  if (Dest) cupsFreeDests(1, Dest);
}

std::unique_ptr<TSpoolerPrefetch> AskSpoolerAhead() {
  auto answers = std::make_unique<TSpoolerPrefetch>();
  cups_dest_t* dests = nullptr;
  int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  for (int i = 0; i < count; ++i) {
    const cups_dest_t& d = dests[i];
    TPrinterEntry e;
    e.Device = d.name;
    if (d.instance) e.Device += std::string("/") + d.instance;
    if (HasPpd(d.name)) e.Driver = Option(d, "printer-make-and-model");
    e.Port = Option(d, "device-uri");
    if (e.Port.empty()) e.Port = Option(d, "printer-uri-supported");
    if (d.is_default && answers->DefaultPrinter < 0) answers->DefaultPrinter = i;
    answers->Printers.push_back(std::move(e));
  }
  if (count > 0) {
    const cups_dest_t& first = dests[answers->DefaultPrinter >= 0 ? answers->DefaultPrinter : 0];
    answers->Device = answers->Printers[answers->DefaultPrinter >= 0 ? answers->DefaultPrinter : 0].Device;
    answers->Dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, first.name, first.instance);
    if (answers->Dest) answers->Info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, answers->Dest);
  }
  cupsFreeDests(count, dests);
  return answers;
}

void StartSpoolerPrefetch() {
  TWorker& w = Worker();
  std::lock_guard<std::mutex> hold(w.Lock);
  if (w.Started) return;
  std::packaged_task<std::unique_ptr<TSpoolerPrefetch>()> task(AskSpoolerAhead);
  w.Answers = task.get_future();
  w.Thread = std::thread(std::move(task));
  w.Started = true;
}

std::unique_ptr<TSpoolerPrefetch> TakeSpoolerPrefetch() {
  TWorker& w = Worker();
  std::lock_guard<std::mutex> hold(w.Lock);
  if (!w.Started) return nullptr;
  w.Started = false;
  if (w.Answers.wait_for(kPatience) != std::future_status::ready) {
    // Left to finish on its own; its answers are dropped with the future.
    w.Thread.detach();
    w.Answers = {};
    return nullptr;
  }
  w.Thread.join();
  return w.Answers.get();
}
