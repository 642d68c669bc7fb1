// Conversions between numbers and texts, and between the numeric types.
// Every operation that takes a temporary releases it after reading it; every
// text result is a temporary. Failures raise the errors named at each
// operation, reported under the place of the call: the last parameter,
// defaulted to the caller's place.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <span>

#include "base/error.h"
#include "text/text.h"

namespace text {

// The decimal text of x: sign position ("-" or blank), then the digits in
// fixed or exponent form, 7 significant digits. Raises 14, 16; 6 for an
// infinite or NaN x (which the checked conversions never produce).
Text number_text(Number x, base::CallPlace where = base::CallPlace::here());

// The bytes that writing x puts out: number_text of x and one blank, built in
// a fixed buffer (no text space). Raises 6 for an infinite or NaN x.
struct NumberField {
  std::array<std::uint8_t, 14> bytes{};
  std::uint8_t length = 0;
  std::span<const std::uint8_t> view() const { return {bytes.data(), length}; }
  // The field as a literal Text; valid while this NumberField lives.
  Text as_text() const { return Text::borrowed(bytes.data(), length); }
};
NumberField number_field(Number x, base::CallPlace where = base::CallPlace::here());

// The numeric value of a text, in double precision. Leading blanks, tabs and
// line feeds are skipped. Then either a decimal number (blanks, tabs, line
// feeds and carriage returns ignored inside it, D read as E, the first 18
// significant digits used, the rest of the text ignored; no digits give 0),
// or &H with hexadecimal digits, &O or & alone with octal digits, read as the
// 16-bit two's complement value of the digits' low 16 bits (&HFFFF gives -1,
// &H10001 gives 1; no sign, no blanks). Raises 6 at or beyond the largest
// double, 14 or 16 for its working copy.
double text_value_of(Text t, base::CallPlace where = base::CallPlace::here());
// A double stored into a number: rounded to single precision; raises 6 when
// too large for a number.
Number to_number(double value, base::CallPlace where = base::CallPlace::here());
// x rounded to nearest, ties to even. Raises 6 outside -32768..32767 or for NaN.
Whole to_whole(Number x, base::CallPlace where = base::CallPlace::here());
Number whole_to_number(Whole w, base::CallPlace where = base::CallPlace::here());
// Negative, zero or positive as a is less than, equal to or greater than b.
int compare_numbers(Number a, Number b, base::CallPlace where = base::CallPlace::here());

namespace detail {
// x rounded half to even as a Whole, under the call site that is open;
// raises 6 for NaN and for a result out of range.
Whole rounded_to_whole(Number x);
// Every whole number of smaller magnitude is a Whole.
inline constexpr Number whole_magnitude_limit = 32768.0f;
}  // namespace detail

inline Whole to_whole(Number x, base::CallPlace where) {
  const base::CallSite site(where);
  // Most numbers the run converts are whole already: they need no rounding.
  // One test of the magnitude (NaN fails it; -32768 is left to the general
  // way, which gives it as well).
  if (std::fabs(x) < detail::whole_magnitude_limit) {
    const auto whole = static_cast<int>(x);
    if (static_cast<Number>(whole) == x) return static_cast<Whole>(whole);
  }
  return detail::rounded_to_whole(x);
}

inline Number whole_to_number(Whole w, base::CallPlace where) {
  const base::CallSite site(where);
  return static_cast<Number>(w);
}

inline int compare_numbers(Number a, Number b, base::CallPlace where) {
  const base::CallSite site(where);
  return (a > b) - (a < b);
}

}  // namespace text
