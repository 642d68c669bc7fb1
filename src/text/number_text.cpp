// The decimal text of a number: its exact decimal digits, rounded half up to
// 16 significant digits and then to 7, in fixed or exponent form.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "base/error.h"
#include "text/number_conversions.h"
#include "text/text_space.h"

namespace text {
namespace {

constexpr int first_rounding_digits = 16;
constexpr int shown_digits = 7;
constexpr int largest_fixed_exponent = 7;
// The largest whole number of at most seven digits, exact as a number.
constexpr float largest_short_whole = 9'999'999.0f;

// Enough for the exact digits of any single-precision value: the smallest,
// 2^-149, has 105 of them; a mantissa below 2^24 times 5^149 has at most 112.
constexpr int max_exact_digits = 120;

// A decimal value: the digits digit[0..count) (digit[0] not 0) times 10^exponent.
struct Decimal {
  std::array<std::uint8_t, max_exact_digits> digit{};
  int count = 0;
  int exponent = 0;
};

// A nonnegative whole number in base 10^9, least significant limb first.
class BigWhole {
 public:
  // value below 10^9
  explicit BigWhole(std::uint32_t value) {
    limb_[0] = value;
    size_ = 1;
  }

  void multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (int i = 0; i < size_; ++i) {
      const std::uint64_t product = std::uint64_t{limb_[i]} * factor + carry;
      limb_[i] = static_cast<std::uint32_t>(product % base);
      carry = product / base;
    }
    while (carry != 0) {
      limb_[size_++] = static_cast<std::uint32_t>(carry % base);
      carry /= base;
    }
  }

  // The decimal digits, most significant first, without leading zeros.
  void digits_into(Decimal& out) const {
    int top = size_ - 1;
    while (top > 0 && limb_[top] == 0) --top;
    std::array<std::uint8_t, 9> group{};
    bool started = false;
    for (int i = top; i >= 0; --i) {
      std::uint32_t value = limb_[i];
      for (int k = 8; k >= 0; --k) {
        group[k] = static_cast<std::uint8_t>(value % 10);
        value /= 10;
      }
      for (std::uint8_t d : group) {
        if (d != 0) started = true;
        if (started) out.digit[out.count++] = d;
      }
    }
  }

 private:
  static constexpr std::uint32_t base = 1'000'000'000;
  std::array<std::uint32_t, 16> limb_{};
  int size_ = 0;
};

// 5^13 is the largest power of five below 2^32.
constexpr int largest_power_of_five_step = 13;

constexpr std::uint32_t power_of_five(int n) {
  std::uint32_t power = 1;
  while (n-- > 0) power *= 5;
  return power;
}

// The exact decimal digits of a positive finite number: an odd mantissa m
// below 2^24 times 2^k, that is m * 2^k for k >= 0 and m * 5^-k * 10^k for k < 0.
Decimal exact_digits(float magnitude) {
  int binary_exponent = 0;
  const float fraction = std::frexp(magnitude, &binary_exponent);
  auto mantissa = static_cast<std::uint32_t>(std::ldexp(fraction, 24));
  int k = binary_exponent - 24;
  // An odd mantissa keeps k at -149 or above, and so the digits within bounds.
  for (; mantissa % 2 == 0; mantissa /= 2) ++k;
  BigWhole whole(mantissa);
  Decimal out;
  if (k >= 0) {
    for (; k >= 16; k -= 16) whole.multiply(1u << 16);
    whole.multiply(1u << k);
  } else {
    out.exponent = k;
    for (int left = -k; left > 0;) {
      const int step = std::min(left, largest_power_of_five_step);
      whole.multiply(power_of_five(step));
      left -= step;
    }
  }
  whole.digits_into(out);
  return out;
}

// Keeps the first `keep` digits, rounding half up on the next one; a carry
// through all of them gives a 1 and one more power of ten.
void round_half_up(Decimal& value, int keep) {
  if (value.count <= keep) return;
  const bool up = value.digit[keep] >= 5;
  value.exponent += value.count - keep;
  value.count = keep;
  if (!up) return;
  int i = keep - 1;
  while (i >= 0 && value.digit[i] == 9) value.digit[i--] = 0;
  if (i >= 0) {
    ++value.digit[i];
    return;
  }
  value.digit[0] = 1;
  std::fill(value.digit.begin() + 1, value.digit.begin() + keep, std::uint8_t{0});
  ++value.exponent;
}

void drop_trailing_zeros(Decimal& value) {
  while (value.count > 1 && value.digit[value.count - 1] == 0) {
    --value.count;
    ++value.exponent;
  }
}

// The `count` decimal digits of value, written from the last one back up to
// just before `end`.
void put_whole_digits(std::uint8_t* end, std::uint32_t value, int count) {
  for (std::uint8_t* at = end; count-- > 0; value /= 10) *--at = static_cast<std::uint8_t>('0' + value % 10);
}

// A whole magnitude of at most seven digits is its own exact digits: rounding
// keeps them, and with the trailing zeros put back as zeros it is always the
// fixed form. Gives the count of its digits and sets `whole` to it, or gives 0
// for any other magnitude (NaN included), which is left to the general way.
int short_whole_digits(float magnitude, std::uint32_t& whole) {
  if (!(magnitude <= largest_short_whole)) return 0;
  whole = static_cast<std::uint32_t>(magnitude);
  if (static_cast<float>(whole) != magnitude) return 0;
  int count = 1;
  for (std::uint32_t power = 10; count < shown_digits && whole >= power; power *= 10) ++count;
  return count;
}

class FieldWriter {
 public:
  explicit FieldWriter(NumberField& field) : field_(field) {}
  void put(std::uint8_t byte) { field_.bytes[field_.length++] = byte; }
  void digit(std::uint8_t d) { put(static_cast<std::uint8_t>('0' + d)); }
  // The `count` decimal digits of value.
  void whole(std::uint32_t value, int count) {
    field_.length = static_cast<std::uint8_t>(field_.length + count);
    put_whole_digits(field_.bytes.data() + field_.length, value, count);
  }

 private:
  NumberField& field_;
};

void write_fixed(FieldWriter& out, const Decimal& d) {
  const int n = d.count;
  const int e = d.exponent;
  if (e >= 0) {
    for (int i = 0; i < n; ++i) out.digit(d.digit[i]);
    for (int i = 0; i < e; ++i) out.put('0');
  } else if (e + n >= 1) {
    for (int i = 0; i < e + n; ++i) out.digit(d.digit[i]);
    out.put('.');
    for (int i = e + n; i < n; ++i) out.digit(d.digit[i]);
  } else {
    out.put('.');
    for (int i = 0; i < -(e + n); ++i) out.put('0');
    for (int i = 0; i < n; ++i) out.digit(d.digit[i]);
  }
}

void write_exponent_form(FieldWriter& out, const Decimal& d) {
  out.digit(d.digit[0]);
  if (d.count > 1) {
    out.put('.');
    for (int i = 1; i < d.count; ++i) out.digit(d.digit[i]);
  }
  const int power = d.exponent + d.count - 1;
  out.put('E');
  out.put(power < 0 ? '-' : '+');
  const int magnitude = std::abs(power);
  if (magnitude >= 100) out.digit(static_cast<std::uint8_t>(magnitude / 100));
  out.digit(static_cast<std::uint8_t>(magnitude / 10 % 10));
  out.digit(static_cast<std::uint8_t>(magnitude % 10));
}

// Writes a whole magnitude of at most seven digits and says so; anything
// else is left to the general way.
bool write_short_whole(FieldWriter& out, float magnitude) {
  std::uint32_t whole = 0;
  const int count = short_whole_digits(magnitude, whole);
  if (count == 0) return false;
  out.whole(whole, count);
  return true;
}

// The digits of any positive finite number: exact, rounded half up to 16
// and then to 7 significant digits, in fixed or exponent form.
void write_digits(FieldWriter& out, float magnitude) {
  Decimal d = exact_digits(magnitude);
  round_half_up(d, first_rounding_digits);
  round_half_up(d, shown_digits);
  drop_trailing_zeros(d);
  const bool fixed = std::abs(d.exponent) <= largest_fixed_exponent && d.exponent + d.count <= shown_digits;
  if (fixed) {
    write_fixed(out, d);
  } else {
    write_exponent_form(out, d);
  }
}

// Writes the field of number_field into an empty one, under the call site
// that is open.
void write_field(NumberField& field, Number x) {
  if (!std::isfinite(x)) base::raise_error(base::error::overflow);
  FieldWriter out(field);
  out.put(std::signbit(x) && x != 0 ? '-' : ' ');
  if (x == 0) {
    out.put('0');
  } else if (!write_short_whole(out, std::fabs(x))) {
    write_digits(out, std::fabs(x));
  }
  out.put(' ');
}

// number_text of any other number, under the call site that is open: its
// field, without the closing blank, copied into a new temporary.
[[gnu::noinline]] Text general_number_text(TextSpace& space, Number x) {
  NumberField field;
  write_field(field, x);
  return space.copy_of(std::span(field.bytes.data(), field.length - 1u));
}

}  // namespace

NumberField number_field(Number x, base::CallPlace where) {
  const base::CallSite site(where);
  NumberField field;
  write_field(field, x);
  return field;
}

Text number_text(Number x, base::CallPlace where) {
  const base::CallSite site(where);
  TextSpace& space = current_text_space();
  // A whole number of at most seven digits, as every point number of the run
  // is, is written straight into its temporary: the sign position, then the
  // digits (no NaN comes here, and -0 is no less than 0).
  std::uint32_t whole = 0;
  if (const int count = short_whole_digits(std::fabs(x), whole); count != 0) [[likely]] {
    const Text result = space.allocate(static_cast<std::uint16_t>(count + 1));
    std::uint8_t* const bytes = space.temporary_bytes(result).data();
    bytes[0] = x < 0 ? '-' : ' ';
    put_whole_digits(bytes + 1 + count, whole, count);
    return result;
  }
  return general_number_text(space, x);
}

}  // namespace text
