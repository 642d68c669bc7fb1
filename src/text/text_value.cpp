// The numeric value of a text: a decimal number with blanks anywhere inside
// it, or a whole number in the &H (hexadecimal) or &O (octal) form.
#include <algorithm>
#include <array>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

#include "base/error.h"
#include "text/consumed_texts.h"
#include "text/number_conversions.h"
#include "text/text_space.h"

namespace text {
namespace {

constexpr std::size_t examined_characters = 255;
constexpr int significant_digits = 18;
// Beyond this an exponent only says "far too large" or "far too small".
constexpr int exponent_ceiling = 100'000;

constexpr std::uint8_t upper(std::uint8_t c) {
  return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 32) : c;
}
constexpr bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// The characters of the number, at most examined_characters of them.
class Reader {
 public:
  Reader(std::span<const std::uint8_t> bytes, bool skip_blanks) : bytes_(bytes), skip_blanks_(skip_blanks) {}

  // The next character in upper case, or 0 at the end.
  std::uint8_t peek() {
    if (skip_blanks_) {
      while (position_ < bytes_.size() && is_blank(bytes_[position_])) ++position_;
    }
    return position_ < bytes_.size() ? upper(bytes_[position_]) : 0;
  }
  void advance() { ++position_; }
  void skip_blanks_from_here() { skip_blanks_ = true; }

 private:
  static constexpr bool is_blank(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  std::span<const std::uint8_t> bytes_;
  bool skip_blanks_;
  std::size_t position_ = 0;
};

// &H or &O (or & alone: octal). The low 16 bits of the digits' value, taken
// as a 16-bit two's complement number: &HFFFF is -1, &H10001 is 1. No sign
// and no blanks are read inside this form.
double radix_value(Reader& in) {
  in.advance();  // the "&"
  unsigned radix = 8;
  if (in.peek() == 'H') {
    radix = 16;
    in.advance();
  } else if (in.peek() == 'O') {
    in.advance();
  }
  std::uint16_t value = 0;
  for (;;) {
    const std::uint8_t c = in.peek();
    unsigned digit = radix;
    if (is_digit(c)) digit = c - '0';
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit >= radix) break;
    value = static_cast<std::uint16_t>(value * radix + digit);
    in.advance();
  }
  return static_cast<std::int16_t>(value);
}

struct DecimalValue {
  bool negative = false;
  std::array<char, significant_digits> digits{};
  int count = 0;     // significant digits kept
  int exponent = 0;  // the value is digits * 10^exponent
};

DecimalValue read_decimal(Reader& in) {
  DecimalValue value;
  if (in.peek() == '+' || in.peek() == '-') {
    value.negative = in.peek() == '-';
    in.advance();
  }
  bool point_seen = false;
  for (;;) {
    const std::uint8_t c = in.peek();
    if (c == '.' && !point_seen) {
      point_seen = true;
    } else if (is_digit(c)) {
      if (value.count == 0 && c == '0') {
        if (point_seen) --value.exponent;  // a leading zero after the point
      } else if (value.count < significant_digits) {
        value.digits[value.count++] = static_cast<char>(c);
        if (point_seen) --value.exponent;
      } else if (!point_seen) {
        ++value.exponent;  // a digit beyond the 18th only shifts the magnitude
      }
    } else {
      break;
    }
    in.advance();
  }
  if (in.peek() != 'E' && in.peek() != 'D') return value;
  in.advance();
  bool negative_exponent = false;
  if (in.peek() == '+' || in.peek() == '-') {
    negative_exponent = in.peek() == '-';
    in.advance();
  }
  int exponent = 0;
  while (is_digit(in.peek())) {
    exponent = std::min(exponent * 10 + (in.peek() - '0'), exponent_ceiling);
    in.advance();
  }
  value.exponent += negative_exponent ? -exponent : exponent;
  return value;
}

// The value rounded to double precision; nothing when its magnitude is at
// or beyond the largest double.
std::optional<double> to_double(const DecimalValue& value) {
  if (value.count == 0) return 0.0;
  // The value lies in [10^(magnitude - 1), 10^magnitude).
  const int magnitude = value.count + value.exponent;
  if (magnitude > DBL_MAX_10_EXP + 1) return std::nullopt;
  if (magnitude < DBL_MIN_10_EXP - DBL_DIG - 10) return value.negative ? -0.0 : 0.0;
  std::array<char, significant_digits + 16> text{};
  char* end = std::copy_n(value.digits.begin(), value.count, text.begin());
  *end++ = 'e';
  end = std::to_chars(end, text.end(), value.exponent).ptr;
  double result = 0;
  const auto [ptr, error] = std::from_chars(text.data(), end, result);
  if (error == std::errc::result_out_of_range) {
    if (magnitude > 0) return std::nullopt;
    result = 0;
  }
  if (std::fabs(result) >= DBL_MAX) return std::nullopt;
  return value.negative ? -result : result;
}

}  // namespace

double text_value_of(Text t, base::CallPlace where) {
  const base::CallSite site(where);
  ConsumedTexts argument(t);
  const std::uint16_t length = length_of(t);
  // The working copy carries a zero byte after the text's bytes.
  const Text copy = current_text_space().allocate(static_cast<std::uint16_t>(length + 1));
  ConsumedTexts working(copy);
  const auto to = temporary_bytes(copy);
  const auto from = bytes_of(t);
  std::copy(from.begin(), from.end(), to.begin());
  to[length] = 0;
  argument.release_all();

  std::size_t start = 0;
  while (start < length && (to[start] == ' ' || to[start] == '\t' || to[start] == '\n')) ++start;
  Reader in(std::span<const std::uint8_t>(to.data() + start,
                                          std::min<std::size_t>(length - start, examined_characters)),
            false);
  std::optional<double> value;
  if (in.peek() == '&') {
    value = radix_value(in);
  } else {
    in.skip_blanks_from_here();
    value = to_double(read_decimal(in));
  }
  working.release_all();
  if (!value) base::raise_error(base::error::overflow);
  return *value;
}

}  // namespace text
