/*
 * Answers a print backend's questions from a list of printers in memory and paints print jobs onto
 * images. The backend and its jobs share one State through a shared_ptr, so a job can still store
 * pages and log calls after the backend is gone. Each query logs itself before it can fail, and
 * those that name a device look it up by exact name. StartDoc appends a document record and
 * returns a job that refers to it by index; the job's NewPage, EndDoc and Abort then put the
 * finished page images into that record.
 */
#include "platform/print/scripted_backend.h"

#include <QPainter>
#include <algorithm>
#include <cstring>

#include "platform/errors.h"

struct TScriptedBackend::State {
  std::vector<TScriptedPrinter> printers;
  int32_t defaultIndex = 0;
  std::vector<std::string> calls;
  // Entries are only ever appended, so the index a job holds stays valid. A reference would not,
  // since push_back may move the records.
  std::vector<TScriptedDocument> documents;
};

DEVMODEA TScriptedPrinter::DefaultDevMode() {
  DEVMODEA dm{};
  dm.dmSpecVersion = DM_SPECVERSION;
  dm.dmSize = sizeof(DEVMODEA);
  // dmFields says which members count: Metrics ignores dmOrientation unless DM_ORIENTATION is set
  // here.
  dm.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_DEFAULTSOURCE | DM_DUPLEX;
  dm.dmOrientation = DMORIENT_PORTRAIT;
  dm.dmPaperSize = DMPAPER_A4;
  dm.dmCopies = 1;
  dm.dmDefaultSource = DMBIN_UPPER;
  dm.dmDuplex = DMDUP_SIMPLEX;
  return dm;
}

namespace {
// One document: a white image per page, of the printable area at the device's resolution.
class ScriptedJob : public TPrintJob {
 public:
  ScriptedJob(std::shared_ptr<TScriptedBackend::State> state, size_t doc, TDeviceMetrics metrics,
              bool endFails)
      : state_(std::move(state)), doc_(doc), metrics_(metrics), endFails_(endFails) {
    // The first page opens with the job, so a document ended without any NewPage still has one
    // page.
    StartPage();
  }
  ~ScriptedJob() override {
    // A job dropped without EndDoc or Abort loses its open page: the painter is closed, but no
    // image is stored and neither flag is set.
    if (painter_.isActive()) painter_.end();
  }

  QPainter* Painter() override { return &painter_; }

  void NewPage() override {
    state_->calls.push_back("NewPage");
    EndPage();
    StartPage();
  }

  void EndDoc() override {
    state_->calls.push_back("EndDoc");
    EndPage();
    // Thrown after the page is stored, so a refused document keeps its pages while Ended stays
    // false.
    if (endFails_) throw EPrinter("The scripted printer refused the document");
    Doc().Ended = true;
  }

  void Abort() override {
    state_->calls.push_back("Abort");
    EndPage();
    Doc().Aborted = true;
  }

 private:
  TScriptedDocument& Doc() { return state_->documents[doc_]; }

  void StartPage() {
    // At least one pixel each way, because a QImage with a zero side is null and cannot be painted
    // on.
    QImage page(std::max(1, metrics_.Printable.cx), std::max(1, metrics_.Printable.cy),
                QImage::Format_RGB32);
    page.fill(Qt::white);
    // Dots per inch become dots per metre, rounded to nearest: 300 / 0.0254 is about 11811.02,
    // which gives 11811.
    page.setDotsPerMeterX(static_cast<int>(metrics_.DpiX / 0.0254 + 0.5));
    page.setDotsPerMeterY(static_cast<int>(metrics_.DpiY / 0.0254 + 0.5));
    current_ = std::move(page);
    // Begun only once the image sits in current_, since the painter keeps pointing at the device
    // it was given.
    painter_.begin(&current_);
  }

  void EndPage() {
    // Makes a second close do nothing: Abort after a failed EndDoc adds no duplicate page.
    if (!painter_.isActive()) return;
    painter_.end();
    Doc().Pages.push_back(current_);
  }

  std::shared_ptr<TScriptedBackend::State> state_;
  size_t doc_;
  TDeviceMetrics metrics_;
  bool endFails_;
  QImage current_;
  QPainter painter_;
};
}  // namespace

TScriptedBackend::TScriptedBackend(std::vector<TScriptedPrinter> printers, int32_t defaultPrinter)
    : state_(std::make_shared<State>()) {
  state_->printers = std::move(printers);
  state_->defaultIndex = defaultPrinter;
}

TScriptedBackend::~TScriptedBackend() = default;

std::vector<TScriptedPrinter>& TScriptedBackend::Script() { return state_->printers; }
int32_t& TScriptedBackend::DefaultIndex() { return state_->defaultIndex; }
const std::vector<std::string>& TScriptedBackend::Calls() const { return state_->calls; }
void TScriptedBackend::ClearCalls() { state_->calls.clear(); }
const std::vector<TScriptedDocument>& TScriptedBackend::Documents() const { return state_->documents; }

const TScriptedPrinter* TScriptedBackend::Find(const std::string& device) const {
  // With duplicate names the first printer wins. The pointer holds only until the printer list is
  // changed.
  for (const auto& p : state_->printers)
    if (p.Device == device) return &p;
  return nullptr;
}

std::vector<TPrinterEntry> TScriptedBackend::Printers() {
  state_->calls.push_back("Printers");
  std::vector<TPrinterEntry> list;
  for (const auto& p : state_->printers) list.push_back({p.Device, p.Driver, p.Port});
  return list;
}

int32_t TScriptedBackend::DefaultPrinter() {
  state_->calls.push_back("DefaultPrinter");
  int32_t n = static_cast<int32_t>(state_->printers.size());
  // An index outside the list gives -1, so an empty list has no default even with the index at 0.
  return state_->defaultIndex >= 0 && state_->defaultIndex < n ? state_->defaultIndex : -1;
}

bool TScriptedBackend::DefaultDevMode(const std::string& device, DEVMODEA& out) {
  state_->calls.push_back("DefaultDevMode " + device);
  const TScriptedPrinter* p = Find(device);
  if (p == nullptr || !p->CanOpen) return false;
  out = p->DevMode;
  std::memset(out.dmDeviceName, 0, sizeof out.dmDeviceName);
  // Copies at most one byte less than the field holds, so a long name is cut and the zero
  // terminator survives.
  std::memcpy(out.dmDeviceName, device.data(), std::min(device.size(), sizeof out.dmDeviceName - 1));
  return true;
}

bool TScriptedBackend::Metrics(const std::string& device, const DEVMODEA* devMode, TDeviceMetrics& out) {
  state_->calls.push_back("Metrics " + device);
  const TScriptedPrinter* p = Find(device);
  if (p == nullptr) return false;
  out.DpiX = p->DpiX;
  out.DpiY = p->DpiY;
  out.Sheet = p->Sheet;
  out.Offset = p->Offset;
  out.Printable = p->Printable;
  // Worked out before the turn below, so it turns with the sheet. The default printer gives 2550 -
  // 2 * 75 = 2400 by 3300 - 2 * 75 = 3150, and in landscape 3150 by 2400.
  if (out.Printable == TSize{})
    out.Printable = {p->Sheet.cx - 2 * p->Offset.X, p->Sheet.cy - 2 * p->Offset.Y};
  out.HasPrintingOffset = p->PrintingOffsetEscape;
  out.HasPhysPageSize = p->PhysPageSizeEscape;
  // A landscape page turns the sheet, as a real driver does.
  if (devMode != nullptr && (devMode->dmFields & DM_ORIENTATION) &&
      devMode->dmOrientation == DMORIENT_LANDSCAPE) {
    std::swap(out.DpiX, out.DpiY);
    std::swap(out.Sheet.cx, out.Sheet.cy);
    std::swap(out.Offset.X, out.Offset.Y);
    std::swap(out.Printable.cx, out.Printable.cy);
  }
  return true;
}

int32_t TScriptedBackend::PaperCodes(const std::string& device, const std::string& port,
                                     const DEVMODEA* devMode, std::vector<uint16_t>& out) {
  state_->calls.push_back("PaperCodes " + device);
  const TScriptedPrinter* p = Find(device);
  // Failure leaves out untouched, and differs from an empty paper list, which answers 0.
  if (p == nullptr || p->PaperListFails) return -1;
  out = p->Papers;
  return static_cast<int32_t>(out.size());
}

std::unique_ptr<TPrintJob> TScriptedBackend::StartDoc(const std::string& device, const DEVMODEA* devMode,
                                                      const std::string& title,
                                                      const TJobOptions& options,
                                                      const TDeviceMetrics& metrics) {
  state_->calls.push_back("StartDoc " + device + " " + title);
  const TScriptedPrinter* p = Find(device);
  // Thrown before a record is added, so a failed start shows up in the calls but not in the
  // documents.
  if (p == nullptr || p->StartDocFails) throw EPrinter("The scripted printer cannot start a document");
  TScriptedDocument doc;
  doc.Device = device;
  doc.Title = title;
  if (devMode != nullptr) doc.DevMode = *devMode;
  doc.Options = options;
  state_->documents.push_back(std::move(doc));
  // EndDocFails is copied into the job here; changing the script later does not alter a job
  // already started.
  return std::make_unique<ScriptedJob>(state_, state_->documents.size() - 1, metrics, p->EndDocFails);
}
