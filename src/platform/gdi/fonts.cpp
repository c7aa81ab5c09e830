#include "platform/gdi/fonts.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/checked.h"

#if __has_include(<fontconfig/fontconfig.h>)
#include <fontconfig/fontconfig.h>
#define QRP_HAVE_FONTCONFIG 1
#endif

namespace fonts {

// ---------------------------------------------------------------------------------------
// LogFontW

std::u16string LogFontW::Face() const {
  size_t n = 0;
  while (n < FaceName.size() && FaceName[n] != 0) ++n;
  return std::u16string(FaceName.data(), n);
}

void LogFontW::SetFace(std::u16string_view face) {
  FaceName.fill(0);
  size_t n = std::min(face.size(), FaceName.size() - 1);
  std::copy_n(face.begin(), n, FaceName.begin());
}

void LogFontW::SetFaceUtf8(const std::string& face) {
  SetFace(QString::fromUtf8(face.data(), static_cast<qsizetype>(face.size())).toStdU16String());
}

bool LogFontW::Read(const uint8_t* data, size_t size) {
  checked::Reader r(data, size);
  Height = r.I32();
  Width = r.I32();
  Escapement = r.I32();
  Orientation = r.I32();
  Weight = r.I32();
  Italic = r.U8();
  Underline = r.U8();
  StrikeOut = r.U8();
  CharSet = r.U8();
  OutPrecision = r.U8();
  ClipPrecision = r.U8();
  Quality = r.U8();
  PitchAndFamily = r.U8();
  for (auto& c : FaceName) c = static_cast<char16_t>(r.U16());
  return r.Ok();
}

void LogFontW::Write(std::vector<uint8_t>& out) const {
  size_t at = out.size();
  out.resize(at + kSize);
  uint8_t* p = out.data() + at;
  checked::StoreU32(p + 0, static_cast<uint32_t>(Height));
  checked::StoreU32(p + 4, static_cast<uint32_t>(Width));
  checked::StoreU32(p + 8, static_cast<uint32_t>(Escapement));
  checked::StoreU32(p + 12, static_cast<uint32_t>(Orientation));
  checked::StoreU32(p + 16, static_cast<uint32_t>(Weight));
  p[20] = Italic;
  p[21] = Underline;
  p[22] = StrikeOut;
  p[23] = CharSet;
  p[24] = OutPrecision;
  p[25] = ClipPrecision;
  p[26] = Quality;
  p[27] = PitchAndFamily;
  for (size_t i = 0; i < FaceName.size(); ++i) checked::StoreU16(p + 28 + 2 * i, FaceName[i]);
}

// ---------------------------------------------------------------------------------------
// Families

namespace {

constexpr uint8_t kSymbolCharset = 2;

const char* const kSans = "Liberation Sans";
const char* const kSerif = "Liberation Serif";
const char* const kMono = "Liberation Mono";

bool Installed(const QString& family) {
  static const QStringList families = QFontDatabase::families();
  return families.contains(family, Qt::CaseInsensitive);
}

// Faces whose metric-compatible stand-ins we ship with; fontconfig's own aliases do not
// always pick these (Helvetica goes to Nimbus Sans), and the pages were laid out with
// the Windows metrics.
QString MetricStandIn(const QString& face) {
  static const std::pair<const char*, const char*> table[] = {
      {"arial", kSans},
      {"arial mt", kSans},
      {"helvetica", kSans},
      {"ms sans serif", kSans},
      {"microsoft sans serif", kSans},
      {"arial narrow", "Liberation Sans Narrow"},
      {"helvetica narrow", "Liberation Sans Narrow"},
      {"times new roman", kSerif},
      {"times", kSerif},
      {"times roman", kSerif},
      {"tms rmn", kSerif},
      {"ms serif", kSerif},
      {"courier new", kMono},
      {"courier", kMono},
  };
  QString key = face.trimmed().toLower();
  for (const auto& [from, to] : table)
    if (key == QLatin1String(from) && Installed(QString::fromLatin1(to))) return QString::fromLatin1(to);
  return {};
}

bool IsSymbolFace(const QString& face) {
  static const char* const names[] = {"symbol", "wingdings", "wingdings 2", "wingdings 3",
                                      "webdings", "marlett", "ms outlook", "bookshelf symbol 7",
                                      "mt extra"};
  QString key = face.trimmed().toLower();
  for (const char* n : names)
    if (key == QLatin1String(n)) return true;
  return false;
}

#ifdef QRP_HAVE_FONTCONFIG
// What fontconfig picks for a family name, empty when it has nothing better than its
// default face (which means it does not know the name).
QString FontconfigAlias(const QString& face) {
  static std::mutex m;
  std::lock_guard<std::mutex> lock(m);
  auto match = [](const QByteArray* family) -> QString {
    FcPattern* pat = FcPatternCreate();
    if (pat == nullptr) return {};
    if (family != nullptr) FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family->constData()));
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res = FcResultNoMatch;
    FcPattern* found = FcFontMatch(nullptr, pat, &res);
    QString out;
    FcChar8* name = nullptr;
    if (found != nullptr && FcPatternGetString(found, FC_FAMILY, 0, &name) == FcResultMatch)
      out = QString::fromUtf8(reinterpret_cast<const char*>(name));
    if (found != nullptr) FcPatternDestroy(found);
    FcPatternDestroy(pat);
    return out;
  };
  static const QString fallback = match(nullptr);
  QByteArray utf8 = face.toUtf8();
  QString got = match(&utf8);
  if (got.isEmpty() || got.compare(fallback, Qt::CaseInsensitive) == 0) return {};
  return got;
}
#endif

QString ByPitchAndFamily(uint8_t pitchAndFamily) {
  uint8_t pitch = pitchAndFamily & 0x03;
  uint8_t family = pitchAndFamily & 0xF0;
  const char* want = kSans;
  const char* generic = "sans-serif";
  if (pitch == FIXED_PITCH || family == FF_MODERN) {
    want = kMono;
    generic = "monospace";
  } else if (family == FF_ROMAN) {
    want = kSerif;
    generic = "serif";
  }
  QString w = QString::fromLatin1(want);
  return Installed(w) ? w : QString::fromLatin1(generic);
}

}  // namespace

QString ResolveFamily(const std::u16string& face16, uint8_t pitchAndFamily, uint8_t charset) {
  QString face = QString::fromStdU16String(face16).trimmed();
  if (!face.isEmpty()) {
    QString standIn = MetricStandIn(face);
    if (!standIn.isEmpty()) return standIn;
    // Symbol faces map characters to pictures; a text face in their place would show
    // letters, so they keep their names and the font machinery finds what it can.
    if (charset == kSymbolCharset || IsSymbolFace(face)) return face;
    if (Installed(face)) return face;
#ifdef QRP_HAVE_FONTCONFIG
    QString alias = FontconfigAlias(face);
    if (!alias.isEmpty()) return alias;
#endif
  }
  return ByPitchAndFamily(pitchAndFamily);
}

// ---------------------------------------------------------------------------------------
// Resolution and the cache

namespace {

// The em size a logical font of height 0 gets: the size of the usual dialog text.
constexpr int32_t kDefaultPixelSize = 12;
// Heights beyond this are clamped: damaged records carry any number, and the font
// engine has no use for glyphs larger than a page.
constexpr int64_t kMaxPixelSize = 16384;

struct LogFontHash {
  size_t operator()(const LogFontW& lf) const noexcept {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    mix(static_cast<uint32_t>(lf.Height));
    mix(static_cast<uint32_t>(lf.Width));
    mix(static_cast<uint32_t>(lf.Escapement));
    mix(static_cast<uint32_t>(lf.Orientation));
    mix(static_cast<uint32_t>(lf.Weight));
    mix(lf.Italic | (lf.Underline << 8) | (lf.StrikeOut << 16) | (uint64_t{lf.CharSet} << 24) |
        (uint64_t{lf.PitchAndFamily} << 32));
    for (char16_t c : lf.FaceName) mix(c);
    return static_cast<size_t>(h);
  }
};

std::mutex cacheMutex;
std::unordered_map<LogFontW, TResolvedFont, LogFontHash> cache;
constexpr size_t kMaxCache = 4096;

QFont::StyleHint HintFor(uint8_t pitchAndFamily) {
  if ((pitchAndFamily & 0x03) == FIXED_PITCH) return QFont::TypeWriter;
  switch (pitchAndFamily & 0xF0) {
    case FF_ROMAN: return QFont::Serif;
    case FF_SWISS: return QFont::SansSerif;
    case FF_MODERN: return QFont::TypeWriter;
    case FF_SCRIPT: return QFont::Cursive;
    case FF_DECORATIVE: return QFont::Decorative;
    default: return QFont::AnyStyle;
  }
}

}  // namespace

// The average character width Windows reports for a face and divides a logical font's
// width by: the weighted average of the lower-case letters and the space (weights per
// thousand of English text), not the face's own xAvgCharWidth, which newer fonts take
// over every glyph. Taken from the advances of the face that stands in here, which are
// those of the face the page names for the metric-compatible families.
qreal AverageCharWidth(const QFont& font) {
  static constexpr std::pair<char, int> kWeights[] = {
      {'a', 64}, {'b', 14}, {'c', 27}, {'d', 35}, {'e', 100}, {'f', 20}, {'g', 14}, {'h', 42}, {'i', 63},
      {'j', 3},  {'k', 6},  {'l', 35}, {'m', 20}, {'n', 56},  {'o', 56}, {'p', 17}, {'q', 4},  {'r', 49},
      {'s', 56}, {'t', 71}, {'u', 31}, {'v', 10}, {'w', 18},  {'x', 3},  {'y', 18}, {'z', 2},  {' ', 166},
  };
  // Per em, measured once for each family, weight and slant; the advances of unhinted
  // outlines scale with the size.
  static std::mutex m;
  static std::unordered_map<QString, qreal> perEm;
  const QString key = font.family() + QLatin1Char('/') + QString::number(font.weight()) +
                      (font.italic() ? QLatin1String("/i") : QLatin1String(""));
  std::lock_guard<std::mutex> lock(m);
  auto it = perEm.find(key);
  if (it == perEm.end()) {
    QFont probe(font);
    probe.setStretch(QFont::Unstretched);
    probe.setPixelSize(2048);
    const QFontMetricsF metrics(probe);
    qreal sum = 0;
    for (const auto& [c, weight] : kWeights) sum += weight * metrics.horizontalAdvance(QLatin1Char(c));
    it = perEm.emplace(key, sum / 1000 / 2048).first;
  }
  return it->second * font.pixelSize();
}

namespace {

TResolvedFont DoResolve(const LogFontW& lf) {
  TResolvedFont r;
  r.Family = ResolveFamily(lf.Face(), lf.PitchAndFamily, lf.CharSet);
  QFont f(r.Family);
  f.setStyleHint(HintFor(lf.PitchAndFamily));
  // Unhinted outlines: advances scale linearly with the size, so measuring and drawing
  // agree on every device and at every zoom.
  f.setHintingPreference(QFont::PreferNoHinting);
  // Windows draws text without kerning unless asked to; the advances we record and
  // play say where each glyph goes.
  f.setKerning(false);
  int32_t weight = lf.Weight <= 0 ? 400 : std::clamp(lf.Weight, 1, 1000);
  f.setWeight(static_cast<QFont::Weight>(weight));
  f.setItalic(lf.Italic != 0);
  f.setUnderline(lf.Underline != 0);
  f.setStrikeOut(lf.StrikeOut != 0);

  int64_t h = lf.Height;
  int64_t ppem = kDefaultPixelSize;
  if (h < 0) {
    ppem = -h;
  } else if (h > 0) {
    // A cell height: ascent + descent must come to it, so the em is smaller by the
    // face's ratio of em to cell.
    QFont probe(f);
    probe.setPixelSize(1000);
    QFontMetricsF pm(probe);
    qreal cell = pm.ascent() + pm.descent();
    ppem = cell > 0 ? std::llround(static_cast<double>(h) * 1000.0 / cell) : h;
  }
  ppem = std::clamp<int64_t>(ppem, 1, kMaxPixelSize);
  f.setPixelSize(static_cast<int>(ppem));

  if (lf.Width != 0) {
    // An average character width asks for the face compressed or expanded to it.
    const qreal avg = AverageCharWidth(f);
    int64_t w = lf.Width < 0 ? -int64_t{lf.Width} : lf.Width;
    if (avg > 0) {
      long stretch = std::lround(100.0 * static_cast<double>(w) / avg);
      f.setStretch(static_cast<int>(std::clamp<long>(stretch, 1, 4000)));
    }
  }

  QFontMetricsF m(f);
  r.Font = f;
  r.PixelSize = static_cast<int32_t>(ppem);
  r.Ascent = m.ascent();
  r.Descent = m.descent();
  r.Escapement = lf.Escapement;
  r.Orientation = lf.Orientation;
  return r;
}

}  // namespace

TResolvedFont Resolve(const LogFontW& lf) {
  {
    std::lock_guard<std::mutex> lock(cacheMutex);
    auto it = cache.find(lf);
    if (it != cache.end()) return it->second;
  }
  TResolvedFont r = DoResolve(lf);
  std::lock_guard<std::mutex> lock(cacheMutex);
  // A damaged or hostile file can ask for any number of fonts; forget them all
  // rather than grow without bound.
  if (cache.size() >= kMaxCache) cache.clear();
  cache.emplace(lf, r);
  return r;
}

size_t CacheSize() {
  std::lock_guard<std::mutex> lock(cacheMutex);
  return cache.size();
}

std::vector<int32_t> CharAdvances(const TResolvedFont& font, std::u16string_view text) {
  std::vector<int32_t> out(text.size(), 0);
  QFontMetricsF m(font.Font);
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    qreal adv;
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1])) {
      const QChar pair[2] = {QChar(c), QChar(text[i + 1])};
      adv = m.horizontalAdvance(QString(pair, 2));
      out[i] = static_cast<int32_t>(std::lround(adv));
      ++i;  // the low half stays 0
      continue;
    }
    adv = m.horizontalAdvance(QChar(c));
    out[i] = static_cast<int32_t>(std::lround(adv));
  }
  return out;
}

}  // namespace fonts
