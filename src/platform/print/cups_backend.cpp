// The print backend on CUPS, through Qt Print Support for the queues, their papers and
// their printable areas, and libcups for what Qt does not tell (the queue's device
// address, its default resolution and paper sources) and for submitting documents.
//
// A document is drawn by a QPrinter into a private PDF file laid out exactly as the
// queue's page (paper, orientation, printable area, resolution); EndDoc hands that file
// to the queue with the job options the DEVMODE asks for, and Abort deletes it, so an
// abandoned document never reaches the spooler.
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>

#include <cups/cups.h>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/print/pdf_page_metrics.h"
#include "platform/print/print_backend.h"
#include "platform/print/spooler_prefetch.h"
#include "platform/strings.h"

namespace {
constexpr int32_t kFallbackDpi = 300;

// "queue/instance" as Qt and CUPS name instances.
std::pair<std::string, std::string> SplitName(const std::string& device) {
  auto slash = device.find('/');
  if (slash == std::string::npos) return {device, {}};
  return {device.substr(0, slash), device.substr(slash + 1)};
}

// One queue as libcups sees it, freed when done; or as it was asked ahead, lent by
// the prefetch that owns it.
class CupsDest {
 public:
  explicit CupsDest(const std::string& device, const TSpoolerPrefetch* ahead = nullptr) {
    if (ahead != nullptr && ahead->Dest != nullptr && ahead->Device == device) {
      dest_ = ahead->Dest;
      info_ = ahead->Info;
      lentDest_ = true;
      lentInfo_ = info_ != nullptr;
      return;
    }
    auto [queue, instance] = SplitName(device);
    dest_ = cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.c_str(), instance.empty() ? nullptr : instance.c_str());
  }
  ~CupsDest() {
    if (info_ && !lentInfo_) cupsFreeDestInfo(info_);
    if (dest_ && !lentDest_) cupsFreeDests(1, dest_);
  }
  CupsDest(const CupsDest&) = delete;
  CupsDest& operator=(const CupsDest&) = delete;

  cups_dest_t* Dest() const { return dest_; }
  std::string Option(const char* name) const {
    if (!dest_) return {};
    const char* v = cupsGetOption(name, dest_->num_options, dest_->options);
    return v ? v : "";
  }
  cups_dinfo_t* Info() {
    if (!info_ && dest_) info_ = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest_);
    return info_;
  }
  ipp_attribute_t* Default(const char* attr) {
    return Info() ? cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest_, info_, attr) : nullptr;
  }
  ipp_attribute_t* Supported(const char* attr) {
    return Info() ? cupsFindDestSupported(CUPS_HTTP_DEFAULT, dest_, info_, attr) : nullptr;
  }
  std::vector<std::string> Keywords(const char* attr) {
    std::vector<std::string> list;
    if (ipp_attribute_t* a = Supported(attr))
      for (int i = 0; i < ippGetCount(a); ++i)
        if (const char* s = ippGetString(a, i, nullptr)) list.emplace_back(s);
    return list;
  }

 private:
  cups_dest_t* dest_ = nullptr;
  cups_dinfo_t* info_ = nullptr;
  bool lentDest_ = false;
  bool lentInfo_ = false;
};

// Paper sources by their IPP keywords; a source the table does not know gets a
// driver's own number from DMBIN_USER on, in the queue's order.
struct SourceName {
  const char* keyword;
  int16_t bin;
};
constexpr SourceName kSources[] = {
    {"auto", DMBIN_AUTO},         {"main", DMBIN_UPPER},          {"top", DMBIN_UPPER},
    {"tray-1", DMBIN_UPPER},      {"bottom", DMBIN_LOWER},        {"tray-2", DMBIN_LOWER},
    {"middle", DMBIN_MIDDLE},     {"tray-3", DMBIN_MIDDLE},       {"manual", DMBIN_MANUAL},
    {"by-pass-tray", DMBIN_MANUAL}, {"envelope", DMBIN_ENVELOPE}, {"main-roll", DMBIN_TRACTOR},
    {"large-capacity", DMBIN_LARGECAPACITY},
};

int16_t BinForSource(const std::vector<std::string>& sources, const std::string& keyword) {
  for (const auto& s : kSources)
    if (keyword == s.keyword) return s.bin;
  auto it = std::find(sources.begin(), sources.end(), keyword);
  if (it == sources.end()) return 0;
  return static_cast<int16_t>(DMBIN_USER + (it - sources.begin()));
}

std::string SourceForBin(const std::vector<std::string>& sources, int16_t bin) {
  if (bin >= DMBIN_USER) {
    size_t i = static_cast<size_t>(bin - DMBIN_USER);
    return i < sources.size() ? sources[i] : std::string();
  }
  for (const auto& s : kSources)
    if (s.bin == bin && std::find(sources.begin(), sources.end(), s.keyword) != sources.end()) return s.keyword;
  return {};
}

int32_t DefaultResolution(CupsDest& dest) {
  if (ipp_attribute_t* a = dest.Default("printer-resolution")) {
    ipp_res_t units;
    int y = 0;
    int x = ippGetResolution(a, 0, &y, &units);
    if (x > 0) return units == IPP_RES_PER_CM ? static_cast<int32_t>(std::lround(x * 2.54)) : x;
  }
  return kFallbackDpi;
}

int16_t Tenths(qreal mm) { return static_cast<int16_t>(std::lround(mm * 10.0)); }

// The paper a DEVMODE asks for: its code when Qt knows it, its width and length when
// it is a size of its own, else the queue's default.
QPageSize PageSizeFor(const QPrinterInfo& info, const DEVMODEA* dm) {
  if (dm != nullptr) {
    if ((dm->dmFields & DM_PAPERSIZE) && dm->dmPaperSize > 0 && dm->dmPaperSize != DMPAPER_USER) {
      QPageSize::PageSizeId id = QPageSize::id(dm->dmPaperSize);
      if (id != QPageSize::Custom) return QPageSize(id);
    }
    if ((dm->dmFields & (DM_PAPERWIDTH | DM_PAPERLENGTH)) == (DM_PAPERWIDTH | DM_PAPERLENGTH) &&
        dm->dmPaperWidth > 0 && dm->dmPaperLength > 0)
      return QPageSize(QSizeF(dm->dmPaperWidth / 10.0, dm->dmPaperLength / 10.0), QPageSize::Millimeter,
                       QStringLiteral("Custom"), QPageSize::ExactMatch);
  }
  QPageSize def = info.defaultPageSize();
  return def.isValid() ? def : QPageSize(QPageSize::A4);
}

QPageLayout::Orientation OrientationFor(const DEVMODEA* dm) {
  return dm != nullptr && (dm->dmFields & DM_ORIENTATION) && dm->dmOrientation == DMORIENT_LANDSCAPE
             ? QPageLayout::Landscape
             : QPageLayout::Portrait;
}

// Qt's printers are square-pixelled: the across resolution serves for both.
int32_t ResolutionFor(CupsDest& dest, const DEVMODEA* dm) {
  if (dm != nullptr && (dm->dmFields & DM_PRINTQUALITY) && dm->dmPrintQuality > 0) return dm->dmPrintQuality;
  if (dm != nullptr && (dm->dmFields & DM_YRESOLUTION) && dm->dmYResolution > 0) return dm->dmYResolution;
  return DefaultResolution(dest);
}

// Where a document with these settings goes: the page layout with the queue's
// printable area for that paper and orientation, at the given resolution.
struct Setup {
  QPageLayout layout;
  int32_t dpi = kFallbackDpi;
};

class PdfJob : public TPrintJob {
 public:
  PdfJob(std::string device, std::string file, std::string title, std::vector<std::pair<std::string, std::string>> options,
         const Setup& setup)
      : device_(std::move(device)), file_(std::move(file)), title_(std::move(title)), options_(std::move(options)) {
    printer_.setOutputFormat(QPrinter::PdfFormat);
    printer_.setOutputFileName(QString::fromStdString(file_));
    printer_.setResolution(setup.dpi);
    printer_.setPageLayout(setup.layout);
    printer_.setFullPage(false);
    printer_.setDocName(QString::fromStdString(title_));
    printer_.setCreator(QStringLiteral("vistrel"));
    if (!painter_.begin(&printer_)) {
      DeleteFile(file_);
      throw EPrinter(strings::Format(strings::SCannotStartDoc, device_));
    }
  }
  ~PdfJob() override {
    if (!done_) Abort();
  }

  QPainter* Painter() override { return &painter_; }
  void NewPage() override { printer_.newPage(); }

  void EndDoc() override {
    done_ = true;
    painter_.end();
    auto [queue, instance] = SplitName(device_);
    int n = 0;
    cups_option_t* opts = nullptr;
    for (const auto& [k, v] : options_) n = cupsAddOption(k.c_str(), v.c_str(), n, &opts);
    int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, queue.c_str(), file_.c_str(), title_.c_str(), n, opts);
    std::string error = cupsLastErrorString() ? cupsLastErrorString() : "";
    cupsFreeOptions(n, opts);
    DeleteFile(file_);  // the spooler holds its own copy once the job is accepted
    if (job == 0) throw EPrinter(strings::Format(strings::SCannotStartDoc, device_) + ": " + error);
  }

  void Abort() override {
    done_ = true;
    if (painter_.isActive()) painter_.end();
    DeleteFile(file_);
  }

 private:
  std::string device_, file_, title_;
  std::vector<std::pair<std::string, std::string>> options_;
  QPrinter printer_{QPrinter::HighResolution};
  QPainter painter_;
  bool done_ = false;
};

class CupsBackend : public TPrintBackend {
 public:
  // The answers asked ahead at start-up, if any, serve the first stretch of work.
  CupsBackend() : ahead_(TakeSpoolerPrefetch()) {}

  void Forget() override {
    ahead_.reset();
    infos_.clear();
  }

  std::vector<TPrinterEntry> Printers() override {
    if (ahead_) return ahead_->Printers;
    std::vector<TPrinterEntry> list;
    for (const QPrinterInfo& info : QPrinterInfo::availablePrinters()) {
      TPrinterEntry e;
      e.Device = info.printerName().toStdString();
      e.Driver = info.makeAndModel().toStdString();
      CupsDest dest(e.Device);
      e.Port = dest.Option("device-uri");
      if (e.Port.empty()) e.Port = dest.Option("printer-uri-supported");
      list.push_back(std::move(e));
    }
    return list;
  }

  int32_t DefaultPrinter() override {
    if (ahead_) return ahead_->DefaultPrinter;
    QString name = QPrinterInfo::defaultPrinterName();
    if (name.isEmpty()) return -1;
    QStringList names = QPrinterInfo::availablePrinterNames();
    return static_cast<int32_t>(names.indexOf(name));
  }

  bool DefaultDevMode(const std::string& device, DEVMODEA& dm) override {
    QPrinterInfo info = Info(device);
    if (info.isNull()) return false;
    CupsDest dest(device, ahead_.get());
    dm = DEVMODEA{};
    std::memcpy(dm.dmDeviceName, device.data(), std::min(device.size(), sizeof dm.dmDeviceName - 1));
    dm.dmSpecVersion = DM_SPECVERSION;
    dm.dmSize = sizeof(DEVMODEA);
    dm.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_COPIES | DM_COLLATE |
                  DM_PRINTQUALITY | DM_YRESOLUTION | DM_FORMNAME | DM_COLOR;

    QPageSize page = PageSizeFor(info, nullptr);
    int code = page.windowsId();
    dm.dmPaperSize = static_cast<int16_t>(code > 0 && code < DMPAPER_USER ? code : DMPAPER_USER);
    QSizeF mm = page.size(QPageSize::Millimeter);
    dm.dmPaperWidth = Tenths(mm.width());
    dm.dmPaperLength = Tenths(mm.height());
    QByteArray key = page.key().toLatin1();
    std::memcpy(dm.dmFormName, key.constData(), std::min<size_t>(key.size(), sizeof dm.dmFormName - 1));

    dm.dmOrientation = DMORIENT_PORTRAIT;
    if (ipp_attribute_t* a = dest.Default("orientation-requested"))
      if (ippGetValueTag(a) == IPP_TAG_ENUM && ippGetInteger(a, 0) == IPP_ORIENT_LANDSCAPE)
        dm.dmOrientation = DMORIENT_LANDSCAPE;

    dm.dmCopies = 1;
    if (ipp_attribute_t* a = dest.Default("copies"))
      if (ippGetInteger(a, 0) > 0) dm.dmCopies = static_cast<int16_t>(std::min(ippGetInteger(a, 0), 32767));
    // The queue's own way with copies; CUPS leaves them uncollated unless told.
    dm.dmCollate = DMCOLLATE_FALSE;
    if (ipp_attribute_t* a = dest.Default("multiple-document-handling"))
      if (const char* v = ippGetString(a, 0, nullptr); v && std::strcmp(v, "separate-documents-collated-copies") == 0)
        dm.dmCollate = DMCOLLATE_TRUE;
    dm.dmScale = 100;

    int32_t dpi = DefaultResolution(dest);
    dm.dmPrintQuality = static_cast<int16_t>(dpi);
    dm.dmYResolution = static_cast<int16_t>(dpi);

    dm.dmColor = DMCOLOR_COLOR;
    if (ipp_attribute_t* a = dest.Default("print-color-mode"))
      if (const char* s = ippGetString(a, 0, nullptr); s && std::strcmp(s, "monochrome") == 0)
        dm.dmColor = DMCOLOR_MONOCHROME;

    QList<QPrinter::DuplexMode> duplex = info.supportedDuplexModes();
    bool twoSided = std::any_of(duplex.begin(), duplex.end(), [](QPrinter::DuplexMode m) {
      return m == QPrinter::DuplexLongSide || m == QPrinter::DuplexShortSide;
    });
    if (twoSided) {
      dm.dmFields |= DM_DUPLEX;
      switch (info.defaultDuplexMode()) {
        case QPrinter::DuplexLongSide: dm.dmDuplex = DMDUP_VERTICAL; break;
        case QPrinter::DuplexShortSide: dm.dmDuplex = DMDUP_HORIZONTAL; break;
        default: dm.dmDuplex = DMDUP_SIMPLEX; break;
      }
    } else {
      dm.dmDuplex = DMDUP_SIMPLEX;
    }

    std::vector<std::string> sources = dest.Keywords("media-source");
    if (!sources.empty()) {
      dm.dmFields |= DM_DEFAULTSOURCE;
      std::string def;
      if (ipp_attribute_t* a = dest.Default("media-source"))
        if (const char* s = ippGetString(a, 0, nullptr)) def = s;
      int16_t bin = def.empty() ? 0 : BinForSource(sources, def);
      dm.dmDefaultSource = bin != 0 ? bin : DMBIN_AUTO;
    }
    return true;
  }

  bool Metrics(const std::string& device, const DEVMODEA* dm, TDeviceMetrics& out) override {
    Setup setup;
    if (!Configure(device, dm, setup)) return false;
    // The PDF printer a job draws into answers these from its layout; making one only
    // to ask would cost a look-up of the default queue.
    out = PdfPageMetrics(setup.layout, setup.dpi);
    return true;
  }

  int32_t PaperCodes(const std::string& device, const std::string&, const DEVMODEA*,
                     std::vector<uint16_t>& out) override {
    QPrinterInfo info = Info(device);
    if (info.isNull()) return -1;
    out.clear();
    for (const QPageSize& s : info.supportedPageSizes()) {
      int code = s.windowsId();
      // Sizes Windows has no code for answer 0 or DMPAPER_USER; they have no place here.
      if (code <= 0 || code >= DMPAPER_USER) continue;
      if (std::find(out.begin(), out.end(), code) == out.end()) out.push_back(static_cast<uint16_t>(code));
    }
    return static_cast<int32_t>(out.size());
  }

  std::unique_ptr<TPrintJob> StartDoc(const std::string& device, const DEVMODEA* dm, const std::string& title,
                                      const TJobOptions& choices, const TDeviceMetrics&) override {
    Setup setup;
    if (!Configure(device, dm, setup)) throw EPrinter(strings::Format(strings::SCannotStartDoc, device));
    std::string file = CreateTempFile(TempFolder(), "QRPPRN");
    std::vector<std::pair<std::string, std::string>> options = JobOptions(device, dm, setup);
    AddChoices(choices, options);
    return std::make_unique<PdfJob>(device, file, title, std::move(options), setup);
  }

 private:
  // The toolkit's view of a queue; kept, like the answers asked ahead, only for the
  // first stretch of work.
  QPrinterInfo Info(const std::string& device) {
    if (!ahead_) return QPrinterInfo::printerInfo(QString::fromStdString(device));
    auto it = infos_.find(device);
    if (it == infos_.end()) it = infos_.emplace(device, QPrinterInfo::printerInfo(QString::fromStdString(device))).first;
    return it->second;
  }

  bool Configure(const std::string& device, const DEVMODEA* dm, Setup& setup) {
    QPrinterInfo info = Info(device);
    if (info.isNull()) return false;
    QPageSize size = PageSizeFor(info, dm);
    QPageLayout::Orientation orientation = OrientationFor(dm);
    auto key = std::make_tuple(device, size.key().toStdString(), size.size(QPageSize::Millimeter).width(),
                               size.size(QPageSize::Millimeter).height(), static_cast<int>(orientation));
    auto it = layouts_.find(key);
    if (it == layouts_.end()) {
      // The queue's own printer reports the printable area it has for this paper.
      QPrinter native(info, QPrinter::HighResolution);
      native.setPageSize(size);
      native.setPageOrientation(orientation);
      QPageLayout layout = native.pageLayout();
      layout.setMinimumMargins(QMarginsF());
      it = layouts_.emplace(key, layout).first;
    }
    setup.layout = it->second;
    CupsDest dest(device, ahead_.get());
    setup.dpi = ResolutionFor(dest, dm);
    return true;
  }

  std::vector<std::pair<std::string, std::string>> JobOptions(const std::string& device, const DEVMODEA* dm,
                                                              const Setup& setup) {
    std::vector<std::pair<std::string, std::string>> o;
    CupsDest dest(device);
    if (dest.Dest())
      for (int i = 0; i < dest.Dest()->num_options; ++i) {
        // An instance's saved options come first; the DEVMODE's choices override them.
        const cups_option_t& opt = dest.Dest()->options[i];
        if (std::strncmp(opt.name, "printer-", 8) == 0 || std::strcmp(opt.name, "device-uri") == 0) continue;
        if (!SplitName(device).second.empty()) o.emplace_back(opt.name, opt.value);
      }
    QPageSize size = setup.layout.pageSize();
    if (size.id() == QPageSize::Custom) {
      QSizeF mm = size.size(QPageSize::Millimeter);
      o.emplace_back("media", "Custom." + std::to_string(std::lround(mm.width())) + "x" +
                                  std::to_string(std::lround(mm.height())) + "mm");
    } else {
      o.emplace_back("media", size.key().toStdString());
    }
    if (dm == nullptr) return o;
    // Collation is left to the queue unless the job's options ask for it: every
    // DEVMODE declares it, so it cannot tell a choice from a default.
    if ((dm->dmFields & DM_COPIES) && dm->dmCopies > 1) o.emplace_back("copies", std::to_string(dm->dmCopies));
    std::vector<std::string> sides = dest.Keywords("sides");
    if ((dm->dmFields & DM_DUPLEX) && sides.size() > 1) {
      const char* s = dm->dmDuplex == DMDUP_VERTICAL     ? "two-sided-long-edge"
                      : dm->dmDuplex == DMDUP_HORIZONTAL ? "two-sided-short-edge"
                                                         : "one-sided";
      if (std::find(sides.begin(), sides.end(), s) != sides.end()) o.emplace_back("sides", s);
    }
    if (dm->dmFields & DM_DEFAULTSOURCE) {
      // The 0x0100 bit marks a driver's own source; the rest names a standard one.
      std::vector<std::string> sources = dest.Keywords("media-source");
      std::string s = SourceForBin(sources, dm->dmDefaultSource);
      if (s.empty() && dm->dmDefaultSource >= DMBIN_USER)
        s = SourceForBin(sources, static_cast<int16_t>(dm->dmDefaultSource & 0xFF));
      if (!s.empty()) o.emplace_back("media-source", s);
    }
    if ((dm->dmFields & DM_COLOR) && dm->dmColor == DMCOLOR_MONOCHROME) o.emplace_back("print-color-mode", "monochrome");
    if (ipp_attribute_t* a = dest.Supported("printer-resolution")) {
      for (int i = 0; i < ippGetCount(a); ++i) {
        ipp_res_t units;
        int y = 0;
        if (ippGetResolution(a, i, &y, &units) == setup.dpi && units == IPP_RES_PER_INCH) {
          o.emplace_back("printer-resolution", std::to_string(setup.dpi) + "dpi");
          break;
        }
      }
    }
    return o;
  }

  // The person's choices about the job, each as the option the spooler knows it by; a
  // choice overrides what the DEVMODE gave for the same option.
  static void AddChoices(const TJobOptions& c, std::vector<std::pair<std::string, std::string>>& o) {
    auto set = [&o](const char* name, std::string value) {
      o.erase(std::remove_if(o.begin(), o.end(), [&](const auto& kv) { return kv.first == name; }), o.end());
      o.emplace_back(name, std::move(value));
    };
    if (c.Collate != TChoice::Default)
      set("multiple-document-handling", c.Collate == TChoice::On ? "separate-documents-collated-copies"
                                                                 : "separate-documents-uncollated-copies");
    switch (c.Sides) {
      case TSides::OneSided: set("sides", "one-sided"); break;
      case TSides::LongEdge: set("sides", "two-sided-long-edge"); break;
      case TSides::ShortEdge: set("sides", "two-sided-short-edge"); break;
      case TSides::Default: break;
    }
    if (c.Reverse) set("outputorder", "reverse");
    if (c.PageSet == TPageSet::Odd) set("page-set", "odd");
    if (c.PageSet == TPageSet::Even) set("page-set", "even");
    if (c.NumberUp > 1) {
      set("number-up", std::to_string(c.NumberUp));
      if (!c.NumberUpLayout.empty()) set("number-up-layout", c.NumberUpLayout);
    }
    if (c.Color != TColorChoice::Default)
      set("print-color-mode", c.Color == TColorChoice::Monochrome ? "monochrome" : "color");
  }

  std::map<std::tuple<std::string, std::string, qreal, qreal, int>, QPageLayout> layouts_;
  std::unique_ptr<TSpoolerPrefetch> ahead_;
  std::map<std::string, QPrinterInfo> infos_;
};
}  // namespace

std::unique_ptr<TPrintBackend> CreateCupsBackend() { return std::make_unique<CupsBackend>(); }
