// text_value_of over arbitrary texts and number_text over arbitrary numbers.
// A text gives a finite value or error 6 and nothing else. A finite number
// gives the text that its exact value rounded half up to 16 and then to 7
// significant digits makes, in fixed or exponent form; read back, that text
// gives a value with the same 7 significant digits.
//
// Input: the first four bytes are the number (its bit pattern); the whole
// input is the text.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "fuzz_check.h"
#include "text/number_conversions.h"
#include "text/text_space.h"

namespace {

constexpr int shown_digits = 7;
constexpr int first_rounding_digits = 16;

// Significant digits and the power of ten of their first one: 1234 and 2
// for 123.4.
struct Digits {
  std::string digits;
  int power = 0;
  friend bool operator==(const Digits&, const Digits&) = default;
};

// Keeps `keep` digits, rounding half up on the next; trailing zeros dropped.
Digits rounded_half_up(Digits d, int keep) {
  if (static_cast<int>(d.digits.size()) > keep) {
    const bool up = d.digits[static_cast<std::size_t>(keep)] >= '5';
    d.digits.resize(static_cast<std::size_t>(keep));
    int i = keep - 1;
    for (; up && i >= 0; --i) {
      if (d.digits[static_cast<std::size_t>(i)] != '9') {
        ++d.digits[static_cast<std::size_t>(i)];
        break;
      }
      d.digits[static_cast<std::size_t>(i)] = '0';
    }
    if (up && i < 0) {
      d.digits.insert(d.digits.begin(), '1');
      d.digits.pop_back();
      ++d.power;
    }
  }
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

// The digits of a positive value as printf gives them, with `precision`
// digits after the first (printf prints the exact binary value's digits).
Digits printed_digits(double magnitude, int precision) {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, "%.*e", precision, magnitude);
  const std::string text(buffer);
  const std::size_t e = text.find('e');
  Digits d;
  for (std::size_t i = 0; i < e; ++i) {
    if (text[i] != '.') d.digits += text[i];
  }
  d.power = std::stoi(text.substr(e + 1));
  return d;
}

// The text of the rounded digits: fixed form while the value has at most 7
// digits before the point and the exponent stays within 7, else exponent form.
std::string expected_text(bool negative, const Digits& d) {
  std::string text(1, negative ? '-' : ' ');
  const int n = static_cast<int>(d.digits.size());
  const int e = d.power - n + 1;  // the value is digits * 10^e
  if (std::abs(e) <= 7 && e + n <= shown_digits) {
    if (e >= 0) {
      text += d.digits + std::string(static_cast<std::size_t>(e), '0');
    } else if (e + n >= 1) {
      text += d.digits.substr(0, static_cast<std::size_t>(e + n)) + "." +
              d.digits.substr(static_cast<std::size_t>(e + n));
    } else {
      text += "." + std::string(static_cast<std::size_t>(-(e + n)), '0') + d.digits;
    }
    return text;
  }
  text += d.digits.substr(0, 1);
  if (n > 1) text += "." + d.digits.substr(1);
  const int p = d.power;
  char exponent[8];
  std::snprintf(exponent, sizeof exponent, "E%c%02d", p < 0 ? '-' : '+', std::abs(p));
  return text + exponent;
}

std::string string_of(text::Text t) {
  const auto bytes = text::bytes_of(t);
  return std::string(bytes.begin(), bytes.end());
}

void check_number(text::Number x) {
  if (!std::isfinite(x)) {
    FUZZ_CHECK(fuzz::error_of([&] { text::number_field(x); }) == base::error::overflow,
               "no 6 for a non-finite");
    return;
  }
  const text::Text t = text::number_text(x);
  const std::string shown = string_of(t);
  std::string expected = " 0";
  if (x != 0) {
    // 112 digits after the first hold every digit of a single-precision value.
    const Digits exact = printed_digits(std::fabs(static_cast<double>(x)), 120);
    expected = expected_text(std::signbit(x),
                             rounded_half_up(rounded_half_up(exact, first_rounding_digits), shown_digits));
  }
  FUZZ_CHECK(shown == expected, "number_text is not the rounded value in its form");
  FUZZ_CHECK(shown.size() >= 2 && shown.size() <= 13, "number_text of more than 13 bytes");

  const text::NumberField field = text::number_field(x);
  FUZZ_CHECK(std::string(field.view().begin(), field.view().end()) == shown + " ", "number_field differs");

  const double back = text::text_value_of(t);
  FUZZ_CHECK(text::current_text_space().held_temporaries() == 0, "a temporary left held");
  if (x == 0) {
    FUZZ_CHECK(back == 0, "zero read back as another value");
    return;
  }
  FUZZ_CHECK(std::signbit(back) == std::signbit(x), "sign lost");
  // Read back in double precision, the value is the 7 digits to within far
  // less than half a unit of the 7th, so printf's rounding cannot differ.
  Digits read = printed_digits(std::fabs(back), shown_digits - 1);
  read = rounded_half_up(read, shown_digits);
  const Digits from_x = rounded_half_up(
      rounded_half_up(printed_digits(std::fabs(static_cast<double>(x)), 120), first_rounding_digits),
      shown_digits);
  FUZZ_CHECK(read == from_x, "the text read back has other digits");
}

void check_text(std::span<const std::uint8_t> bytes) {
  const auto length = static_cast<std::uint16_t>(std::min<std::size_t>(bytes.size(), text::max_text_length));
  double value = 0;
  const auto failure =
      fuzz::error_of([&] { value = text::text_value_of(text::Text::borrowed(bytes.data(), length)); });
  FUZZ_CHECK(text::current_text_space().held_temporaries() == 0, "a temporary left held");
  if (failure) {
    FUZZ_CHECK(*failure == base::error::overflow, "text_value_of raised other than 6");
    return;
  }
  FUZZ_CHECK(std::isfinite(value), "text_value_of gave a value beyond double precision");
  text::Number stored = 0;
  const auto store_failure = fuzz::error_of([&] { stored = text::to_number(value); });
  if (store_failure) {
    FUZZ_CHECK(*store_failure == base::error::overflow, "to_number raised other than 6");
    FUZZ_CHECK(std::fabs(value) > 3.4e38, "to_number refused a value that fits");
    return;
  }
  FUZZ_CHECK(std::isfinite(stored), "to_number gave a value beyond single precision");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  text::ScopedTextSpace space;
  if (size >= sizeof(text::Number)) {
    text::Number x = 0;
    std::memcpy(&x, data, sizeof x);
    check_number(x);
  }
  check_text(std::span<const std::uint8_t>(data, size));
  FUZZ_CHECK(space.space().check_integrity() && space.space().live_bytes() == 0,
             "text space not left as found");
  return 0;
}
