// Conversions between the numeric types (doubles, numbers and whole numbers)
// and the comparison of numbers. Faults are found by testing the values,
// never by floating-point traps.
#include <cmath>
#include <limits>

#include "base/error.h"
#include "text/number_conversions.h"

namespace text {
namespace {

// Halfway between the largest number and 2^128: from here on a double rounds
// to infinity as a number.
constexpr double number_overflow_threshold = 0x1.ffffffp127;
// Every whole number of smaller magnitude is a Whole.
constexpr Number whole_magnitude_limit = 32768.0f;

// x rounded half to even as a Whole, under the call site that is open;
// raises 6 for NaN and for a result out of range. Out of line, so that the
// way of a number that is whole already needs no stack frame.
[[gnu::noinline]] Whole rounded_to_whole(Number x) {
  if (std::isnan(x)) base::raise_error(base::error::overflow);
  const double value = x;
  double rounded = std::floor(value);
  const double fraction = value - rounded;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(rounded, 2.0) != 0)) rounded += 1;
  if (!(rounded >= std::numeric_limits<Whole>::min() && rounded <= std::numeric_limits<Whole>::max())) {
    base::raise_error(base::error::overflow);
  }
  return static_cast<Whole>(rounded);
}

}  // namespace

Number to_number(double value, base::CallPlace where) {
  const base::CallSite site(where);
  if (std::isnan(value) || std::fabs(value) >= number_overflow_threshold) {
    base::raise_error(base::error::overflow);
  }
  return static_cast<Number>(value);
}

Whole to_whole(Number x, base::CallPlace where) {
  // Most numbers the run converts are whole already: they need no rounding,
  // and nothing on their way can fail, so it opens no call site. One test of
  // the magnitude (NaN fails it; -32768 is left to the general way, which
  // gives it as well).
  if (std::fabs(x) < whole_magnitude_limit) {
    const auto whole = static_cast<int>(x);
    if (static_cast<Number>(whole) == x) return static_cast<Whole>(whole);
  }
  const base::CallSite site(where);
  return rounded_to_whole(x);
}

// The two below cannot fail: they open no call site, and their place is
// taken only to keep the signature of every service of the run.
Number whole_to_number(Whole w, base::CallPlace) { return static_cast<Number>(w); }

int compare_numbers(Number a, Number b, base::CallPlace) { return (a > b) - (a < b); }

}  // namespace text
