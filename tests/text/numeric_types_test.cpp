#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "base/error.h"
#include "support/expect_error.h"
#include "text/number_conversions.h"

namespace text {
namespace {

using base::error::overflow;

TEST(ToWhole, RoundsToNearestWithTiesToEven) {
  const struct {
    float x;
    Whole whole;
  } cases[] = {{2.5f, 2},           {3.5f, 4},         {-2.5f, -2},         {-3.5f, -4},
               {0.5f, 0},           {-0.5f, 0},        {1.5f, 2},           {2.4999998f, 2},
               {2.5000002f, 3},     {32767.4f, 32767}, {-32768.5f, -32768}, {1000.0f, 1000},
               {-32767.5f, -32768}, {32766.5f, 32766}, {-0.0f, 0}};
  for (const auto& [x, whole] : cases) EXPECT_EQ(to_whole(x), whole) << x;
}

// Whole values take a shorter way than the others; both must agree at every
// whole number and between them.
TEST(ToWhole, EveryWholeNumberIsItselfAndTheValuesBetweenRound) {
  for (int w = -32768; w <= 32767; ++w) {
    const auto x = static_cast<float>(w);
    ASSERT_EQ(to_whole(x), w);
    // At 32767 the values in between are left out, because 32767.5 would already round to 32768
    // and raise.
    if (w < 32767) {
      ASSERT_EQ(to_whole(x + 0.25f), w);
      ASSERT_EQ(to_whole(x + 0.75f), w + 1);
      // The tie goes to the even neighbour: w = 2 gives 2 for 2.5, and w = -3 gives -2 for -2.5,
      // since -3 % 2 is -1 and not 0.
      ASSERT_EQ(to_whole(x + 0.5f), w % 2 == 0 ? w : w + 1) << w;
    }
  }
}

TEST(ToWhole, OutsideTheWholeRangeOrNaNRaises6) {
  // 32767.5 ties to the even 32768, one past the range, whereas -32768.5 ties to -32768 and is
  // accepted above.
  for (float x : {32767.5f, 32768.0f, -32768.51f, -32769.0f, 1e10f, std::numeric_limits<float>::infinity(),
                  -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
    EXPECT_RAISES(to_whole(x), overflow) << x;
  }
}

TEST(ToNumber, RoundsToSinglePrecision) {
  EXPECT_EQ(to_number(0.1), 0.1f);
  EXPECT_EQ(to_number(9.0), 9.0f);
  EXPECT_EQ(to_number(-1e-50), -0.0f);
  EXPECT_EQ(to_number(static_cast<double>(FLT_MAX)), FLT_MAX);
  EXPECT_EQ(to_number(0x1.fffffefffffffp127), FLT_MAX);  // just below halfway to 2^128
}

TEST(ToNumber, TooLargeForANumberRaises6) {
  // The first value is exactly halfway between FLT_MAX and 2^128, and the tie goes to 2^128.
  for (double value : {0x1.ffffffp127, 1e39, -1e300, std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_RAISES(to_number(value), overflow) << value;
  }
}

TEST(WholeToNumber, IsExact) {
  for (Whole w : {Whole{-32768}, Whole{-1}, Whole{0}, Whole{997}, Whole{32767}}) {
    EXPECT_EQ(whole_to_number(w), static_cast<float>(w));
    EXPECT_EQ(to_whole(whole_to_number(w)), w);
  }
}

TEST(CompareNumbers, OrdersTheValues) {
  EXPECT_LT(compare_numbers(3, 4), 0);
  EXPECT_EQ(compare_numbers(4, 4), 0);
  EXPECT_GT(compare_numbers(5, 4), 0);
  EXPECT_EQ(compare_numbers(0.0f, -0.0f), 0);
  EXPECT_LT(compare_numbers(-FLT_MAX, FLT_MAX), 0);
}

}  // namespace
}  // namespace text
