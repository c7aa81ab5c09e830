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
// A path is written as M x,y L x,y C x,y x,y x,y ... with Z closing a figure.
#include <cmath>
#include <cstdio>

#include "platform/gdi/emf_device.h"

namespace emf {

namespace {

std::string Num(double v) {
  if (std::abs(v) < 0.005) v = 0;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  std::string s(buf);
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

std::string Pt(QPointF p) { return Num(p.x()) + "," + Num(p.y()); }

std::string Hex(const QColor& c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.red(), c.green(), c.blue());
  return buf;
}

std::string PathText(const QPainterPath& path) {
  std::string out;
  const int n = path.elementCount();
  QPointF start;
  for (int i = 0; i < n; ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    if (!out.empty()) out += ' ';
    switch (e.type) {
      case QPainterPath::MoveToElement:
        out += "M " + Pt(e);
        start = e;
        break;
      case QPainterPath::LineToElement:
        // QPainterPath closes a figure with a line back to its start.
        out += (QPointF(e) == start && i > 0 && (i + 1 == n || path.elementAt(i + 1).isMoveTo())) ? "Z"
                                                                                                   : "L " + Pt(e);
        break;
      case QPainterPath::CurveToElement:
        out += "C " + Pt(e);
        break;
      case QPainterPath::CurveToDataElement:
        out += Pt(e);
        break;
    }
  }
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
    Line("fill " + PathText(path) + " brush " + BrushText(brush));
  }
  void StrokePath(const QPainterPath& path, const QPen& pen) override {
    std::string s = "stroke " + PathText(path) + " pen " + Hex(pen.color()) + " w" + Num(pen.widthF());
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
    Line("patblt " + PathText(area) + " rop " + hex);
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

}  // namespace emf
