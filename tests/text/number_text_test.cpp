#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "base/error.h"
#include "support/expect_error.h"
#include "support/texts.h"
#include "text/number_conversions.h"
#include "text/text_space.h"

namespace text {
namespace {

// The expected text starts with its sign position, a blank or a minus, and leaves out the blank
// that closes a field.
struct NumberTextCase {
  float value;
  const char* text;
};

// The case's name in test names and failure messages, not a byte dump.
void PrintTo(const NumberTextCase& c, std::ostream* out) { *out << c.text; }

class NumberTextTest : public ::testing::TestWithParam<NumberTextCase> {
 protected:
  // GoogleTest builds a new fixture for each case, so the counts read from the space belong to
  // that case's own scope.
  ScopedTextSpace scope;
};

TEST_P(NumberTextTest, GivesSignPositionAndDigits) {
  const auto& [value, expected] = GetParam();
  // consume releases the temporary after copying its bytes; with string_of instead, it would still
  // be held at the next check.
  EXPECT_EQ(support::consume(number_text(value)), expected) << "value " << value;
  EXPECT_EQ(scope.space().held_temporaries(), 0);
}

TEST_P(NumberTextTest, FieldIsTheTextAndOneBlank) {
  const auto& [value, expected] = GetParam();
  const NumberField field = number_field(value);
  EXPECT_EQ(std::string(field.view().begin(), field.view().end()), std::string(expected) + " ");
  EXPECT_EQ(scope.space().live_bytes(), 0u);  // no text space used
}

// Negative zero takes the blank sign, not the minus, and a fraction has no zero before its point.
INSTANTIATE_TEST_SUITE_P(
    Examples, NumberTextTest,
    ::testing::Values(NumberTextCase{0.0f, " 0"}, NumberTextCase{-0.0f, " 0"}, NumberTextCase{7.0f, " 7"},
                      NumberTextCase{101.0f, " 101"}, NumberTextCase{110.0f, " 110"},
                      NumberTextCase{997.0f, " 997"}, NumberTextCase{998.0f, " 998"},
                      NumberTextCase{-1.0f, "-1"}, NumberTextCase{-2.0f, "-2"},
                      NumberTextCase{1e6f, " 1000000"}, NumberTextCase{1e7f, " 1E+07"},
                      NumberTextCase{1.2345678e7f, " 1.234568E+07"}, NumberTextCase{0.5f, " .5"},
                      NumberTextCase{-0.25f, "-.25"}, NumberTextCase{1.0f / 3.0f, " .3333333"},
                      NumberTextCase{0.0001234f, " .0001234"}, NumberTextCase{0.00001234f, " 1.234E-05"},
                      NumberTextCase{1e-8f, " 1E-08"}));

// In the last case the digits are 16777216: the first seven, 1677721, are followed by a 6 and so
// round up to 1677722.
INSTANTIATE_TEST_SUITE_P(
    Rounding, NumberTextTest,
    ::testing::Values(
        // The carry runs through all seven digits.
        NumberTextCase{1.9999999f, " 2"}, NumberTextCase{127.99999237060546875f, " 128"},
        NumberTextCase{-15.99999904632568359375f, "-16"}, NumberTextCase{99999.9921875f, " 99999.99"},
        // The eighth digit decides: 1 + 4 * 2^-23 = 1.00000047..., 1 + 5 * 2^-23 = 1.00000059...
        NumberTextCase{1.0f + 4 * FLT_EPSILON, " 1"}, NumberTextCase{1.0f + 5 * FLT_EPSILON, " 1.000001"},
        // 0.1 is 0.100000001490116... as a number; trailing zeros go.
        NumberTextCase{0.1f, " .1"}, NumberTextCase{123.456f, " 123.456"},
        NumberTextCase{9999999.0f, " 9999999"}, NumberTextCase{16777216.0f, " 1.677722E+07"}));

// Small values stay plain while seven places after the point can hold them: 1.2e-6 is .0000012,
// but 1.5e-7 would need eight places and takes the exponent form. The same rule sends
// -1.234567e-3, with nine places, to the exponent form.
INSTANTIATE_TEST_SUITE_P(
    FormLimits, NumberTextTest,
    ::testing::Values(NumberTextCase{1e-7f, " .0000001"}, NumberTextCase{1.2e-6f, " .0000012"},
                      NumberTextCase{1.5e-7f, " 1.5E-07"}, NumberTextCase{1234567.0f, " 1234567"},
                      NumberTextCase{12345.67f, " 12345.67"}, NumberTextCase{0.001234f, " .001234"},
                      NumberTextCase{-1.234567e-3f, "-1.234567E-03"},
                      NumberTextCase{FLT_MAX, " 3.402823E+38"}, NumberTextCase{-FLT_MAX, "-3.402823E+38"},
                      NumberTextCase{FLT_MIN, " 1.175494E-38"},
                      NumberTextCase{std::numeric_limits<float>::denorm_min(), " 1.401298E-45"}));

// Non-whole values next to whole ones: their digits round like any others.
INSTANTIATE_TEST_SUITE_P(
    NextToWholeNumbers, NumberTextTest,
    ::testing::Values(NumberTextCase{999999.5f, " 999999.5"}, NumberTextCase{-999999.5f, "-999999.5"},
                      NumberTextCase{8388607.5f, " 8388608"}, NumberTextCase{-8388606.5f, "-8388607"},
                      NumberTextCase{0.9999999f, " .9999999"}, NumberTextCase{10000001.0f, " 1E+07"},
                      NumberTextCase{10000005.0f, " 1.000001E+07"}, NumberTextCase{-99999.99f, "-99999.99"}));

// The text of a whole number worked out from its decimal digits: plain up to
// seven digits, else its first seven rounded half up in exponent form.
std::string whole_number_text(long value) {
  const std::string sign = value < 0 ? "-" : " ";
  std::string digits = std::to_string(std::labs(value));
  // Past this return there are at least eight digits, which the reads of digits[7] and substr(0,
  // 7) rely on.
  if (digits.size() <= 7) return sign + digits;
  int power = static_cast<int>(digits.size()) - 1;
  // Only the eighth digit decides: 10000005 keeps 1000000, its 5 adds one, and the text becomes
  // 1.000001E+07.
  long kept = std::stol(digits.substr(0, 7)) + (digits[7] >= '5' ? 1 : 0);
  // A carry out of seven nines leaves eight digits: 99999995 gives 10000000, which becomes 1000000
  // with the power raised from 7 to 8.
  if (kept == 10'000'000) {
    kept = 1'000'000;
    ++power;
  }
  digits = std::to_string(kept);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // With one digit left there is no point either, so 10000000 reads 1E+07.
  const std::string fraction = digits.size() > 1 ? "." + digits.substr(1) : "";
  return sign + digits.substr(0, 1) + fraction + (power < 10 ? "E+0" : "E+") + std::to_string(power);
}

// Drops the field's last byte without looking at it; FieldIsTheTextAndOneBlank is the test that
// checks it is a blank.
std::string field_text(float x) {
  const NumberField field = number_field(x);
  return std::string(field.view().begin(), field.view().end() - 1);
}

TEST(NumberField, WholeNumbersAreTheirDigits) {
  const auto check_range = [](long from, long to) {
    for (long value = from; value <= to; ++value) {
      for (const long signed_value : {value, -value}) {
        // All the ranges below stay under 2^24, so the float holds each value exactly.
        const auto x = static_cast<float>(signed_value);
        // A failed ASSERT_EQ leaves only the lambda: it ends its own range, and the later ranges
        // still run.
        ASSERT_EQ(field_text(x), whole_number_text(signed_value)) << "value " << signed_value;
      }
    }
  };
  check_range(1, 100'000);
  check_range(999'000, 1'001'000);
  check_range(8'388'000, 8'389'000);   // where the numbers lose their last binary fraction digit
  check_range(9'998'000, 10'002'000);  // seven digits and eight
}

TEST(NumberField, WholeNumbersBeyondTheExactRangeTakeTheExponentForm) {
  float x = 16'777'000.0f;  // 2^24 lies inside; above it only even numbers exist
  // The steps are 1 up to 2^24, reached at i = 216, and 2 after that, so the last x is 16778782.
  // Floats of this size are whole, and the cast to long below loses nothing.
  for (int i = 0; i < 1000; ++i, x = std::nextafter(x, FLT_MAX)) {
    const auto value = static_cast<long>(x);
    ASSERT_EQ(field_text(x), whole_number_text(value)) << "value " << value;
    ASSERT_EQ(field_text(-x), whole_number_text(-value)) << "value " << -value;
  }
  EXPECT_EQ(field_text(1e9f), " 1E+09");
}

TEST(NumberField, BytesOfTheRunsValues) {
  const auto bytes = [](float x) {
    const NumberField field = number_field(x);
    return std::vector<std::uint8_t>(field.view().begin(), field.view().end());
  };
  EXPECT_EQ(bytes(0), (std::vector<std::uint8_t>{0x20, 0x30, 0x20}));
  EXPECT_EQ(bytes(-1), (std::vector<std::uint8_t>{0x2D, 0x31, 0x20}));
  EXPECT_EQ(bytes(101), (std::vector<std::uint8_t>{0x20, 0x31, 0x30, 0x31, 0x20}));
  EXPECT_EQ(bytes(998), (std::vector<std::uint8_t>{0x20, 0x39, 0x39, 0x38, 0x20}));
}

// Sign, seven digits, point, four characters of exponent and the closing blank make 14 bytes,
// which must fill the buffer exactly. A longer form would need a larger buffer.
TEST(NumberField, LongestFieldFitsItsBuffer) {
  const NumberField field = number_field(-1.234567e-30f);
  EXPECT_EQ(std::string(field.view().begin(), field.view().end()), "-1.234567E-30 ");
  EXPECT_EQ(field.length, field.bytes.size());
}

TEST(NumberField, NonFiniteValuesRaise6) {
  EXPECT_RAISES(number_field(std::numeric_limits<float>::infinity()), base::error::overflow);
  EXPECT_RAISES(number_field(std::numeric_limits<float>::quiet_NaN()), base::error::overflow);
}

TEST(NumberText, NeedsATemporary) {
  ScopedTextSpace scope;
  std::vector<Text> held;
  for (int i = 0; i < temporary_count; ++i) held.push_back(new_temporary(1));
  EXPECT_RAISES(number_text(5), base::error::string_formula_too_complex);
}

}  // namespace
}  // namespace text
