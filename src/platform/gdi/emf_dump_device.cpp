// A device that writes every verb as one text line, for tests that check what records
// asked for. Coordinates are target coordinates rounded to 0.01; colours #rrggbb.
//
//   clip none | clip <x>,<y>,<w>,<h>[;...]
//   rop2 <n>
//   trim <w>,<h>                                                         (0,0 ends it)
//   fill <path> brush <solid #rrggbb | hatch <qt style> #rrggbb | pattern <w>x<h> | gradient>
//   stroke <path> pen #rrggbb w<width> [dash <d>,...] cap<flat|square|round> join<miter|bevel|round>
//   text "<utf-8>" size <pixels> #rrggbb at <x>,<y>[ <x>,<y>...]      (one position per glyph)
//   glyphs <n> size <pixels> #rrggbb at <x>,<y>[ ...]
//   image <w>x<h> to <x>,<y>,<x>,<y>,<x>,<y> rop <hex> [opacity <o>]   (corners: top-left, top-right, bottom-left)
//   patblt <path> rop <hex>
//   fault @<offset> type <n>: <why>        (from DumpDiagnostics: a record passed over,
//                                           not drawn, or where the page ended)
// A path is written as M x,y L x,y C x,y x,y x,y ... with Z closing a figure.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "platform/gdi/emf_device.h"

namespace emf {

namespace {

// Numbers and points are appended in place: a page of many records writes a great
// many of them, and the dump is what tests and the fuzzer read back.
void AppendNum(std::string& out, double v) {
  if (std::abs(v) < 0.005) v = 0;
  char buf[400];  // room for the widest double in fixed notation
  const auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2).ptr;
  std::string_view s(buf, size_t(end - buf));
  if (s.find('.') != std::string_view::npos) {
    while (!s.empty() && s.back() == '0') s.remove_suffix(1);
    if (!s.empty() && s.back() == '.') s.remove_suffix(1);
  }
  out += s;
}

void AppendPt(std::string& out, QPointF p) {
  AppendNum(out, p.x());
  out += ',';
  AppendNum(out, p.y());
}

std::string Num(double v) {
  std::string s;
  AppendNum(s, v);
  return s;
}

std::string Pt(QPointF p) {
  std::string s;
  AppendPt(s, p);
  return s;
}

std::string Hex(const QColor& c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.red(), c.green(), c.blue());
  return buf;
}

void AppendPath(std::string& out, const QPainterPath& path) {
  const int n = path.elementCount();
  QPointF start;
  for (int i = 0; i < n; ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    if (i > 0) out += ' ';
    switch (e.type) {
      case QPainterPath::MoveToElement:
        out += "M ";
        AppendPt(out, e);
        start = e;
        break;
      case QPainterPath::LineToElement:
        // QPainterPath closes a figure with a line back to its start.
        if (QPointF(e) == start && i > 0 && (i + 1 == n || path.elementAt(i + 1).isMoveTo())) {
          out += 'Z';
        } else {
          out += "L ";
          AppendPt(out, e);
        }
        break;
      case QPainterPath::CurveToElement:
        out += "C ";
        AppendPt(out, e);
        break;
      case QPainterPath::CurveToDataElement:
        AppendPt(out, e);
        break;
    }
  }
}

std::string PathText(const QPainterPath& path) {
  std::string out;
  AppendPath(out, path);
  return out;
}

std::string BrushText(const QBrush& b) {
  switch (b.style()) {
    case Qt::SolidPattern: return "solid " + Hex(b.color());
    case Qt::TexturePattern: return "pattern " + std::to_string(b.textureImage().width()) + "x" +
                                    std::to_string(b.textureImage().height());
    case Qt::LinearGradientPattern: return "gradient";
    case Qt::NoBrush: return "none";
    default: return "hatch " + std::to_string(int(b.style())) + " " + Hex(b.color());
  }
}

class TDumpDevice final : public TEmfDevice {
 public:
  explicit TDumpDevice(std::string& out) : out_(out) {}

  void SetClip(const std::optional<QRegion>& clip) override {
    if (!clip) {
      Line("clip none");
      return;
    }
    std::string s = "clip";
    bool first = true;
    for (const QRect& r : *clip) {
      s += first ? " " : ";";
      first = false;
      s += std::to_string(r.x()) + "," + std::to_string(r.y()) + "," + std::to_string(r.width()) + "," +
           std::to_string(r.height());
    }
    if (first) s += " empty";
    Line(s);
  }
  void SetRop2(uint32_t rop2) override { Line("rop2 " + std::to_string(rop2)); }
  void SetEdgeTrim(QSizeF trim) override { Line("trim " + Pt(QPointF(trim.width(), trim.height()))); }
  void FillPath(const QPainterPath& path, const QBrush& brush) override {
    out_ += "fill ";
    AppendPath(out_, path);
    Line(" brush " + BrushText(brush));
  }
  void StrokePath(const QPainterPath& path, const QPen& pen) override {
    out_ += "stroke ";
    AppendPath(out_, path);
    std::string s = " pen " + Hex(pen.color()) + " w" + Num(pen.widthF());
    if (pen.style() == Qt::CustomDashLine) {
      s += " dash ";
      bool first = true;
      for (qreal d : pen.dashPattern()) {
        if (!first) s += ",";
        first = false;
        s += Num(d);
      }
    }
    s += pen.capStyle() == Qt::FlatCap ? " capflat" : pen.capStyle() == Qt::SquareCap ? " capsquare" : " capround";
    s += pen.joinStyle() == Qt::MiterJoin ? " joinmiter" : pen.joinStyle() == Qt::BevelJoin ? " joinbevel" : " joinround";
    Line(s);
  }
  void DrawText(const TTextRun& run) override {
    const double scale = std::hypot(run.ToTarget.m21(), run.ToTarget.m22());
    std::string s = run.Glyphs.empty() ? "text \"" + run.Text.toStdString() + "\""
                                       : "glyphs " + std::to_string(run.Glyphs.size());
    s += " size " + Num(run.Font.pixelSize() * scale) + " " + Hex(run.Color) + " at";
    for (const QPointF& p : run.Positions) s += " " + Pt(run.ToTarget.map(p));
    if (!run.Clip.isEmpty()) s += " clip " + PathText(run.Clip);
    Line(s);
  }
  void DrawImage(const QImage& image, const QTransform& xf, uint32_t rop, qreal opacity, bool,
                 const QBrush&) override {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", rop);
    std::string s = "image " + std::to_string(image.width()) + "x" + std::to_string(image.height()) + " to " +
                    Pt(xf.map(QPointF(0, 0))) + "," + Pt(xf.map(QPointF(image.width(), 0))) + "," +
                    Pt(xf.map(QPointF(0, image.height()))) + " rop " + hex;
    if (opacity != 1.0) s += " opacity " + Num(opacity);
    Line(s);
  }
  void PatBlt(const QPainterPath& area, const QBrush&, uint32_t rop) override {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", rop);
    out_ += "patblt ";
    AppendPath(out_, area);
    Line(std::string(" rop ") + hex);
  }

 private:
  void Line(const std::string& s) {
    out_ += s;
    out_ += '\n';
  }
  std::string& out_;
};

}  // namespace

std::unique_ptr<TEmfDevice> MakeDumpDevice(std::string& out) { return std::make_unique<TDumpDevice>(out); }

TDiagnosticSink DumpDiagnostics(std::string& out) {
  return [&out](const TDiagnostic& d) {
    out += "fault @" + std::to_string(d.Offset) + " type " + std::to_string(d.Type) + ": ";
    out += FaultText(d.Fault);
    out += '\n';
  };
}

}  // namespace emf
