// What the fuzz targets share: a check that stops the run with a message
// (libFuzzer keeps the input that made it fail), and failures of the
// services as values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>

#include "base/error.h"

namespace fuzz {

// Stops with the message when the property does not hold.
#define FUZZ_CHECK(condition, message)                                                   \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: %s (%s)\n", __FILE__, __LINE__, message, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (false)

// The error value that `step` raised, nothing when it returned. Any other
// end of the run (a break, the normal end) is a fault here.
template <class Step>
std::optional<std::uint16_t> error_of(Step&& step) {
  try {
    step();
  } catch (const base::ProgramEnd& end) {
    FUZZ_CHECK(end.cause == base::EndCause::failure, "the step ended the run without an error");
    return end.error_value;
  }
  return std::nullopt;
}

// The input read from its front: numbers and flags first, then the rest
// as the data under test. Past the end every byte reads as 0.
class InputBytes {
 public:
  InputBytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t next() { return position_ < size_ ? data_[position_++] : 0; }
  std::uint32_t next_word() {
    std::uint32_t word = 0;
    for (int i = 0; i < 4; ++i) word = word << 8 | next();
    return word;
  }
  // A number from low to high, from one byte.
  int next_in(int low, int high) { return low + next() % (high - low + 1); }
  std::size_t remaining() const { return size_ - position_; }
  std::span<const std::uint8_t> rest() {
    const std::span<const std::uint8_t> bytes(data_ + position_, size_ - position_);
    position_ = size_;
    return bytes;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

// A small deterministic stream of numbers from a seed (xorshift), for
// choosing chunk sizes and gaps without spending input bytes on each.
class Choices {
 public:
  explicit Choices(std::uint32_t seed) : state_(seed | 1u) {}
  // A number from 0 to bound - 1.
  std::uint32_t below(std::uint32_t bound) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_ % bound;
  }

 private:
  std::uint32_t state_;
};

}  // namespace fuzz
