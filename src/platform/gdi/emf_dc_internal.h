#pragma once
// What the parts of the EMF player's device context share: the small transform helpers
// and the limits that keep a damaged page from running away. Only emf_dc*.cpp include it.
#include <algorithm>
#include <cmath>

#include <QPolygonF>
#include <QTransform>

#include "platform/gdi/emf_dc.h"

namespace emf::dc_detail {

// Paths longer than this (target pixels) are stroked solid: dashing them would take
// forever and shows nothing on the page anyway.
inline constexpr double kMaxDashedExtent = 200000;

inline bool Finite(const QTransform& t) {
  for (qreal v : {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()})
    if (!std::isfinite(v) || std::abs(v) > 1e12) return false;
  return true;
}

inline QTransform Linear(const QTransform& t) {
  return QTransform(t.m11(), t.m12(), t.m21(), t.m22(), 0, 0);
}

inline double Scale(const QTransform& t) { return std::sqrt(std::abs(t.m11() * t.m22() - t.m12() * t.m21())); }

inline QRectF Normalized(QRectF r) { return r.normalized(); }

inline bool Cosmetic(const TPenObject& p) {
  if (p.Extended) return (p.Style & PS_TYPE_MASK) == PS_COSMETIC;
  return p.Width <= 0;
}

}  // namespace emf::dc_detail
