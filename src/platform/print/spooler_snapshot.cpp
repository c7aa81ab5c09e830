/*
 * Keeps the answers of another print backend and uses Qt's event queue to decide when to drop
 * them. Each query first calls Keeping, which makes sure one forget event is waiting; its delivery
 * clears all that was kept. Without an application, or off its thread, the query goes straight to
 * the backend behind. Failed answers are kept like good ones, while StartDoc is passed on each
 * time.
 */
#include "platform/print/spooler_snapshot.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <cstring>

namespace {
// The settings block as part of a key: its bytes, or a mark for none.
std::string Key(const std::string& device, const DEVMODEA* devMode, const std::string& more = {}) {
  std::string key = device;
  // The zero bytes keep the parts apart, so that "ab" with "c" and "a" with "bc" make different
  // keys.
  key += '\0';
  key += more;
  key += '\0';
  if (devMode == nullptr) return key + 'n';
  key += 'd';
  // Compares raw bytes: blocks that differ in any byte, even an undeclared member, are asked about
  // separately.
  key.append(reinterpret_cast<const char*>(devMode), sizeof(DEVMODEA));
  return key;
}

constexpr QEvent::Type kForgetEvent = QEvent::Type(QEvent::User + 0x51);
}  // namespace

// Receives the event posted when the first answer is kept: the application handles
// it at its next turn of event handling, and that ends the stretch.
class TSpoolerSnapshot::TForgetter : public QObject {
 public:
  explicit TForgetter(TSpoolerSnapshot& owner) : owner_(owner) {}
  bool event(QEvent* e) override {
    if (e->type() != kForgetEvent) return QObject::event(e);
    // Lets the next query post a new event; otherwise answers kept from then on would not be
    // dropped by one.
    owner_.forgetPosted_ = false;
    owner_.Forget();
    return true;
  }

 private:
  TSpoolerSnapshot& owner_;
};

TSpoolerSnapshot::TSpoolerSnapshot(std::unique_ptr<TPrintBackend> spooler) : spooler_(std::move(spooler)) {}

// Defined here because unique_ptr needs the complete TForgetter to delete it. Its QObject
// destructor also removes an event still queued for it.
TSpoolerSnapshot::~TSpoolerSnapshot() = default;

void TSpoolerSnapshot::Forget() {
  printers_.reset();
  defaultPrinter_.reset();
  devModes_.clear();
  metrics_.clear();
  papers_.clear();
  spooler_->Forget();
}

bool TSpoolerSnapshot::Keeping() {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || app->thread() != QThread::currentThread()) {
    Forget();
    return false;
  }
  if (!forgetPosted_) {
    // Made on first use, after the thread check, so that it belongs to the application's thread
    // and gets its events there.
    if (!forgetter_) forgetter_ = std::make_unique<TForgetter>(*this);
    QCoreApplication::postEvent(forgetter_.get(), new QEvent(kForgetEvent));
    forgetPosted_ = true;
  }
  return true;
}

std::vector<TPrinterEntry> TSpoolerSnapshot::Printers() {
  if (!Keeping()) return spooler_->Printers();
  if (!printers_) printers_ = spooler_->Printers();
  return *printers_;
}

int32_t TSpoolerSnapshot::DefaultPrinter() {
  if (!Keeping()) return spooler_->DefaultPrinter();
  if (!defaultPrinter_) defaultPrinter_ = spooler_->DefaultPrinter();
  return *defaultPrinter_;
}

bool TSpoolerSnapshot::DefaultDevMode(const std::string& device, DEVMODEA& out) {
  if (!Keeping()) return spooler_->DefaultDevMode(device, out);
  auto [it, fresh] = devModes_.try_emplace(device);
  // Only a new key reaches the spooler. A refusal is remembered too, and out is then left as it
  // was.
  if (fresh) it->second.Ok = spooler_->DefaultDevMode(device, it->second.DevMode);
  if (it->second.Ok) out = it->second.DevMode;
  return it->second.Ok;
}

bool TSpoolerSnapshot::Metrics(const std::string& device, const DEVMODEA* devMode, TDeviceMetrics& out) {
  if (!Keeping()) return spooler_->Metrics(device, devMode, out);
  auto [it, fresh] = metrics_.try_emplace(Key(device, devMode));
  if (fresh) it->second.Ok = spooler_->Metrics(device, devMode, it->second.Metrics);
  if (it->second.Ok) out = it->second.Metrics;
  return it->second.Ok;
}

int32_t TSpoolerSnapshot::PaperCodes(const std::string& device, const std::string& port, const DEVMODEA* devMode,
                                     std::vector<uint16_t>& out) {
  if (!Keeping()) return spooler_->PaperCodes(device, port, devMode, out);
  // The port is part of the key here, since it is passed on with the question.
  auto [it, fresh] = papers_.try_emplace(Key(device, devMode, port));
  if (fresh) it->second.Count = spooler_->PaperCodes(device, port, devMode, it->second.Codes);
  if (it->second.Count >= 0) out = it->second.Codes;
  return it->second.Count;
}

std::unique_ptr<TPrintJob> TSpoolerSnapshot::StartDoc(const std::string& device, const DEVMODEA* devMode,
                                                      const std::string& title, const TJobOptions& options,
                                                      const TDeviceMetrics& metrics) {
  return spooler_->StartDoc(device, devMode, title, options, metrics);
}
