// What the fuzz targets share: a check that stops the run with a message
// (libFuzzer keeps the input that made it fail), and failures of the
// services as values.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "runtime/error.h"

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
// end of the run (a break, end_program) is a fault here.
template <class Step>
std::optional<std::uint16_t> error_of(Step&& step) {
  try {
    step();
  } catch (const runtime::ProgramEnd& end) {
    FUZZ_CHECK(end.cause == runtime::EndCause::failure, "the step ended the run without an error");
    return end.error_value;
  }
  return std::nullopt;
}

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
