#pragma once
// Floating point as the report side does it: 80-bit extended arithmetic, integer
// conversions that round half to even, and the invalid operations, divisions by zero
// and overflows that must raise instead of passing silently.
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/errors.h"
#include "platform/strings.h"

using Extended = long double;

// Nearest integer, an exact half going to the even neighbour (2.5 -> 2, 3.5 -> 4).
// NaN, infinities and values outside the 32-bit range raise "Invalid floating point
// operation".
inline int32_t RoundToInt32(Extended v) {
  if (!std::isfinite(v)) throw EInvalidOp(strings::SInvalidOp);
  Extended r = std::rintl(v);  // the default rounding mode: to nearest, ties to even
  if (r < static_cast<Extended>(std::numeric_limits<int32_t>::min()) ||
      r > static_cast<Extended>(std::numeric_limits<int32_t>::max()))
    throw EInvalidOp(strings::SInvalidOp);
  return static_cast<int32_t>(r);
}

// Toward zero, with the same checks.
inline int32_t TruncToInt32(Extended v) {
  if (!std::isfinite(v)) throw EInvalidOp(strings::SInvalidOp);
  Extended r = std::truncl(v);
  if (r < static_cast<Extended>(std::numeric_limits<int32_t>::min()) ||
      r > static_cast<Extended>(std::numeric_limits<int32_t>::max()))
    throw EInvalidOp(strings::SInvalidOp);
  return static_cast<int32_t>(r);
}

// a / b that raises on a zero divisor (or 0/0, an invalid operation) and on overflow.
inline Extended CheckedDiv(Extended a, Extended b) {
  if (std::isnan(a) || std::isnan(b)) throw EInvalidOp(strings::SInvalidOp);
  if (b == 0) {
    if (a == 0) throw EInvalidOp(strings::SInvalidOp);
    throw EZeroDivide(strings::SZeroDivide);
  }
  Extended q = a / b;
  if (std::isinf(q) && std::isfinite(a)) throw EOverflow(strings::SOverflow);
  return q;
}

// a * b that raises on overflow or an invalid operation.
inline Extended CheckedMul(Extended a, Extended b) {
  if (std::isnan(a) || std::isnan(b)) throw EInvalidOp(strings::SInvalidOp);
  Extended p = a * b;
  if (std::isnan(p)) throw EInvalidOp(strings::SInvalidOp);
  if (std::isinf(p) && std::isfinite(a) && std::isfinite(b)) throw EOverflow(strings::SOverflow);
  return p;
}

// Integer multiply-divide rounded to the nearest integer (halves away from zero), as
// the platform's MulDiv does; -1 when the divisor is 0 or the result does not fit.
inline int32_t MulDiv(int32_t number, int32_t numerator, int32_t denominator) {
  if (denominator == 0) return -1;
  int64_t prod = static_cast<int64_t>(number) * numerator;
  int64_t den = denominator;
  if (den < 0) { den = -den; prod = -prod; }
  int64_t half = den / 2;
  int64_t q = prod >= 0 ? (prod + half) / den : -((-prod + half) / den);
  if (q > std::numeric_limits<int32_t>::max() || q < std::numeric_limits<int32_t>::min()) return -1;
  return static_cast<int32_t>(q);
}
