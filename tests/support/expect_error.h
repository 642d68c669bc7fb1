// Asserting how a run ends: every service failure throws base::ProgramEnd.
//
//   EXPECT_EQ(support::error_of([] { text::char_of(256); }), base::error::illegal_function_call);
//   EXPECT_RAISES(text::char_of(256), base::error::illegal_function_call);
//   EXPECT_NO_RAISE(text::char_of(255));
//
// error_of gives the error value of a failure and nothing when the step
// returns normally; end_of gives the whole ProgramEnd (normal ends, breaks
// and signals included).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "base/error.h"

namespace support {

// The ProgramEnd that `step` threw, or nothing when it returned.
template <class Step>
std::optional<base::ProgramEnd> end_of(Step&& step) {
  try {
    step();
  } catch (const base::ProgramEnd& end) {
    return end;
  }
  return std::nullopt;
}

// The error value that `step` raised, or nothing when it returned. An end
// that is not a failure (the normal end, a break, a signal) counts as none.
template <class Step>
std::optional<std::uint16_t> error_of(Step&& step) {
  const auto end = end_of(step);
  if (!end || end->cause != base::EndCause::failure) return std::nullopt;
  return end->error_value;
}

}  // namespace support

// The statement raises exactly this error value.
#define EXPECT_RAISES(statement, code)                                                           \
  EXPECT_EQ(::support::error_of([&] { (void)(statement); }), std::optional<std::uint16_t>(code)) \
      << "raised by: " #statement
#define ASSERT_RAISES(statement, code)                                                           \
  ASSERT_EQ(::support::error_of([&] { (void)(statement); }), std::optional<std::uint16_t>(code)) \
      << "raised by: " #statement

// The statement returns without ending the run.
#define EXPECT_NO_RAISE(statement)                                                                      \
  do {                                                                                                  \
    const auto spur7_end = ::support::end_of([&] { (void)(statement); });                               \
    EXPECT_FALSE(spur7_end.has_value())                                                                 \
        << "ended with error value " << (spur7_end ? spur7_end->error_value : 0) << " by: " #statement; \
  } while (false)
