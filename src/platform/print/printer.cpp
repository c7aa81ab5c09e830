#include "platform/print/printer.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <cstring>

#include "platform/errors.h"
#include "platform/screen.h"
#include "platform/strings.h"

namespace {
// A scratch surface needs some resolution before any device was asked: the usual
// office printer's.
constexpr int32_t kFallbackDpi = 300;

// While a document is spooled the application keeps answering its windows, so that a
// cancel or close can reach the job between pages.
void PumpMessages() {
  if (QCoreApplication::instance() != nullptr) QCoreApplication::processEvents();
}
}  // namespace

TPrinter::TPrinter() = default;

TPrinter::~TPrinter() {
  *alive_ = false;
  // A document left open is abandoned, never sent half-done. The canvas lets go of
  // its painter either way: the scratch painter goes before the canvas does.
  if (std::unique_ptr<TPrintJob> job = LeaveDocument()) job->Abort();
  FreeDeviceContext();
  ReplaceDevMode(0);
}

void TPrinter::LoadPrinters() {
  if (loaded_) return;
  entries_ = PrintBackend().Printers();
  names_.clear();
  for (const auto& e : entries_) names_.push_back(e.Device);
  loaded_ = true;
}

const std::vector<std::string>& TPrinter::Printers() {
  LoadPrinters();
  return names_;
}

const std::vector<TPrinterEntry>& TPrinter::PrinterEntries() {
  LoadPrinters();
  return entries_;
}

void TPrinter::Refresh() {
  CheckPrinting(false);
  FreeDeviceContext();
  ReplaceDevMode(0);
  index_ = -1;
  loaded_ = false;
  LoadPrinters();
}

void TPrinter::CheckPrinting(bool wanted) const {
  if (Printing() == wanted) return;
  throw EPrinter(wanted ? strings::SNotPrinting : strings::SPrinting);
}

void TPrinter::SelectDefault() {
  LoadPrinters();
  if (entries_.empty()) throw EPrinter(strings::SNoDefaultPrinter);
  int32_t d = PrintBackend().DefaultPrinter();
  // A spooler may have queues and name none of them the default; the first one then
  // serves, rather than leaving every printer unusable.
  if (d < 0 || d >= static_cast<int32_t>(entries_.size())) d = 0;
  const TPrinterEntry e = entries_[d];
  SetPrinter(e.Device, e.Driver, e.Port, 0);
}

int32_t TPrinter::PrinterIndex() {
  LoadPrinters();
  if (index_ < 0) SelectDefault();
  return index_;
}

void TPrinter::SetPrinterIndex(int32_t value) {
  CheckPrinting(false);
  LoadPrinters();
  if (value == -1) {
    SelectDefault();
    return;
  }
  if (value < 0 || value >= static_cast<int32_t>(entries_.size()))
    throw EPrinter(strings::SPrinterIndexError);
  if (value == index_) return;
  // Another printer's settings mean nothing to this one: start from its defaults.
  const TPrinterEntry e = entries_[value];
  SetPrinter(e.Device, e.Driver, e.Port, 0);
}

void TPrinter::GetPrinter(std::string& device, std::string& driver, std::string& port, HGLOBAL& devMode) {
  int32_t i = PrinterIndex();
  device = entries_[i].Device;
  driver = entries_[i].Driver;
  port = entries_[i].Port;
  devMode = devMode_;
}

void TPrinter::SetPrinter(const std::string& device, const std::string& driver, const std::string& port,
                          HGLOBAL devMode) {
  CheckPrinting(false);
  LoadPrinters();
  int32_t found = -1;
  for (size_t i = 0; i < entries_.size(); ++i) {
    const auto& e = entries_[i];
    if (e.Device == device && (e.Port.empty() || e.Port == port)) {
      found = static_cast<int32_t>(i);
      break;
    }
  }
  if (found < 0) {
    entries_.push_back({device, driver, port});
    names_.push_back(device);
    found = static_cast<int32_t>(entries_.size()) - 1;
  }
  index_ = found;
  FreeDeviceContext();
  if (devMode != 0) {
    ReplaceDevMode(devMode);
    return;
  }
  ReplaceDevMode(0);
  DEVMODEA dm{};
  if (!PrintBackend().DefaultDevMode(device, dm)) return;  // cannot open it: no DEVMODE
  HGLOBAL h = GlobalAlloc(GHND, sizeof(DEVMODEA));
  if (h == 0) return;
  if (void* p = GlobalLock(h)) {
    std::memcpy(p, &dm, sizeof dm);
    GlobalUnlock(h);
  }
  devMode_ = h;
}

void TPrinter::ReplaceDevMode(HGLOBAL devMode) {
  if (devMode_ != 0 && devMode_ != devMode) GlobalFree(devMode_);
  devMode_ = devMode;
}

void TPrinter::FreeDeviceContext() {
  if (dc_ != 0) DeleteDC(dc_);
  dc_ = 0;
}

DEVMODEA* TPrinter::LockedDevMode() {
  if (devMode_ == 0) return nullptr;
  // A block too small to be a DEVMODE is treated as none rather than read past its end.
  if (GlobalSize(devMode_) < sizeof(DEVMODEA)) return nullptr;
  return static_cast<DEVMODEA*>(GlobalLock(devMode_));
}

bool TPrinter::CopyDevMode(DEVMODEA& out) {
  DEVMODEA* dm = LockedDevMode();
  if (dm == nullptr) return false;
  out = *dm;
  GlobalUnlock(devMode_);
  return true;
}

DEVMODEA TPrinter::SelectedDevMode() {
  PrinterIndex();
  DEVMODEA dm{};
  if (!CopyDevMode(dm)) throw EPrinter(strings::SInvalidPrinterOp);
  return dm;
}

void TPrinter::ChangeDevMode(const std::function<void(DEVMODEA&)>& change) {
  CheckPrinting(false);
  PrinterIndex();
  DEVMODEA* dm = LockedDevMode();
  if (dm == nullptr) throw EPrinter(strings::SInvalidPrinterOp);
  change(*dm);
  GlobalUnlock(devMode_);
  FreeDeviceContext();  // made with the old settings
}

TDeviceMetrics TPrinter::CurrentMetrics() {
  int32_t i = PrinterIndex();
  DEVMODEA copy{};
  const DEVMODEA* dm = CopyDevMode(copy) ? &copy : nullptr;
  TDeviceMetrics m;
  if (!PrintBackend().Metrics(entries_[i].Device, dm, m)) throw EPrinter(strings::SInvalidPrinter);
  return m;
}

HDC TPrinter::Handle() {
  if (job_) return jobDc_;
  if (dc_ == 0) dc_ = CreateDeviceContext(CurrentMetrics());
  return dc_;
}

void TPrinter::AttachCanvas() {
  if (!canvas_) canvas_ = std::make_unique<TQtCanvas>(nullptr);
  if (job_) {
    TDeviceMetrics m;
    DeviceContextMetrics(jobDc_, m);
    canvas_->SetPainter(job_->Painter());
    canvas_->Font.PixelsPerInch = m.DpiY;
    canvas_->Refresh();
    return;
  }
  if (!scratchPainter_) {
    int32_t dpi = kFallbackDpi;
    try {
      TDeviceMetrics m;
      if (DeviceContextMetrics(Handle(), m) && m.DpiY > 0) dpi = m.DpiY;
    } catch (const Exception&) {
      // No printer to ask: text is measured at the fallback resolution.
    }
    scratch_ = std::make_unique<QImage>(8, 8, QImage::Format_RGB32);
    scratch_->setDotsPerMeterX(static_cast<int>(dpi / 0.0254 + 0.5));
    scratch_->setDotsPerMeterY(static_cast<int>(dpi / 0.0254 + 0.5));
    scratchPainter_ = std::make_unique<QPainter>(scratch_.get());
    canvas_->Font.PixelsPerInch = dpi;
  }
  canvas_->SetPainter(scratchPainter_.get());
  canvas_->Refresh();
}

TCanvas& TPrinter::Canvas() {
  if (!canvas_ || (!job_ && canvas_->Painter() == nullptr)) AttachCanvas();
  return *canvas_;
}

void TPrinter::BeginDoc() {
  CheckPrinting(false);
  int32_t i = PrinterIndex();
  TDeviceMetrics m = CurrentMetrics();
  DEVMODEA copy{};
  const DEVMODEA* dm = CopyDevMode(copy) ? &copy : nullptr;
  job_ = PrintBackend().StartDoc(entries_[i].Device, dm, Title, JobOptions, m);
  jobDc_ = CreateDeviceContext(m);
  aborted_ = false;
  pageNumber_ = 1;
  AttachCanvas();
}

void TPrinter::NewPage() {
  CheckPrinting(true);
  std::shared_ptr<bool> alive = alive_;
  PumpMessages();
  if (!*alive) return;  // freed while messages were handled
  if (!job_) return;    // the document was abandoned while messages were handled
  if (AbortQuery && AbortQuery()) {
    Abort();
    return;
  }
  job_->NewPage();
  ++pageNumber_;
  canvas_->SetPainter(job_->Painter());
  canvas_->Refresh();
}

void TPrinter::EndDoc() {
  CheckPrinting(true);
  std::shared_ptr<bool> alive = alive_;
  PumpMessages();
  if (!*alive || !job_) return;
  if (AbortQuery && AbortQuery()) {
    Abort();
    return;
  }
  // The printer is back to idle whatever the spooler says, so that a refused
  // document does not leave it printing for ever.
  std::unique_ptr<TPrintJob> job = LeaveDocument();
  bool aborted = aborted_;
  aborted_ = false;
  if (!aborted) job->EndDoc();
}

void TPrinter::Abort() {
  CheckPrinting(true);
  std::unique_ptr<TPrintJob> job = LeaveDocument();
  aborted_ = true;
  job->Abort();
}

std::unique_ptr<TPrintJob> TPrinter::LeaveDocument() {
  std::unique_ptr<TPrintJob> job = std::move(job_);
  if (canvas_) canvas_->SetPainter(nullptr);
  DeleteDC(jobDc_);
  jobDc_ = 0;
  pageNumber_ = 0;
  return job;
}

int32_t TPrinter::PageWidth() { return GetDeviceCaps(Handle(), HORZRES); }
int32_t TPrinter::PageHeight() { return GetDeviceCaps(Handle(), VERTRES); }

int32_t TPrinter::Copies() { return SelectedDevMode().dmCopies; }

void TPrinter::SetCopies(int32_t value) {
  ChangeDevMode([&](DEVMODEA& dm) {
    dm.dmFields |= DM_COPIES;
    dm.dmCopies = static_cast<int16_t>(value);
  });
}

TPrinterOrientation TPrinter::Orientation() {
  return SelectedDevMode().dmOrientation == DMORIENT_LANDSCAPE ? poLandscape : poPortrait;
}

void TPrinter::SetOrientation(TPrinterOrientation value) {
  ChangeDevMode([&](DEVMODEA& dm) {
    dm.dmFields |= DM_ORIENTATION;
    dm.dmOrientation = value == poLandscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
  });
}

namespace {
std::unique_ptr<TPrinter>& GlobalPrinter() {
  static std::unique_ptr<TPrinter> printer;
  return printer;
}

// The application-wide printer paints and measures with Qt's fonts, which go with the
// application object: it is freed when the application object goes, not at exit.
void FreeGlobalPrinter() { GlobalPrinter().reset(); }
}  // namespace

TPrinter& Printer() {
  auto& p = GlobalPrinter();
  if (!p) {
    p = std::make_unique<TPrinter>();
    static bool registered = false;
    if (!registered && QCoreApplication::instance() != nullptr) {
      qAddPostRoutine(FreeGlobalPrinter);
      registered = true;
    }
  }
  return *p;
}

std::unique_ptr<TPrinter> SetGlobalPrinter(std::unique_ptr<TPrinter> printer) {
  auto old = std::move(GlobalPrinter());
  GlobalPrinter() = std::move(printer);
  return old;
}
