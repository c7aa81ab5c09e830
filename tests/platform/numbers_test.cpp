/*
 * Checks that conversions from Extended to 32-bit integers send ties to the even neighbour or
 * truncate toward zero, and that invalid input raises.
 */
#include "platform/numbers.h"

#include <gtest/gtest.h>

TEST(Numbers, RoundsHalfToEven) {
  struct Case { Extended in; int32_t out; } cases[] = {
      {2.5L, 2}, {3.5L, 4}, {-2.5L, -2}, {-3.5L, -4}, {0.49999L, 0}, {1e9L, 1000000000}};
  for (auto c : cases) EXPECT_EQ(RoundToInt32(c.in), c.out) << static_cast<double>(c.in);
}

TEST(Numbers, InvalidConversionsRaise) {
  EXPECT_THROW(RoundToInt32(std::numeric_limits<Extended>::quiet_NaN()), EInvalidOp);
  // 3e9 exceeds the largest int32_t, 2147483647.
  EXPECT_THROW(RoundToInt32(3e9L), EInvalidOp);
  EXPECT_THROW(TruncToInt32(-3e9L), EInvalidOp);
  EXPECT_THROW(CheckedDiv(1, 0), EZeroDivide);
  EXPECT_THROW(CheckedDiv(0, 0), EInvalidOp);
  EXPECT_EQ(TruncToInt32(-2.9L), -2);
}
