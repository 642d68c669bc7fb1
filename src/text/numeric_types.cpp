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
}  // namespace

Number to_number(double value, base::CallPlace where) {
  const base::CallSite site(where);
  if (std::isnan(value) || std::fabs(value) >= number_overflow_threshold) {
    base::raise_error(base::error::overflow);
  }
  return static_cast<Number>(value);
}

Whole detail::rounded_to_whole(Number x) {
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

}  // namespace text
