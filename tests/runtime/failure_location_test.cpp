#include <gtest/gtest.h>

#include "runtime/error.h"
#include "support/expect_error.h"

namespace {

runtime::FailureLocation location_of(const std::optional<runtime::ProgramEnd>& end) {
  EXPECT_TRUE(end.has_value());
  return end ? end->location : runtime::FailureLocation{};
}

bool same(runtime::FailureLocation a, runtime::FailureLocation b) {
  return a.segment == b.segment && a.offset == b.offset;
}

runtime::FailureLocation fail_at_first_call() {
  return location_of(support::end_of([] { runtime::run_step([] { runtime::raise_error(53); }); }));
}

runtime::FailureLocation fail_at_second_call() {
  return location_of(support::end_of([] { runtime::run_step([] { runtime::raise_error(53); }); }));
}

TEST(FailureLocation, IsTheSameForTheSameCallAndDiffersBetweenCalls) {
  EXPECT_TRUE(same(fail_at_first_call(), fail_at_first_call()));
  EXPECT_FALSE(same(fail_at_first_call(), fail_at_second_call()));
  EXPECT_EQ(fail_at_first_call().segment, fail_at_second_call().segment);
}

TEST(FailureLocation, NamesTheOutermostStep) {
  runtime::FailureLocation outer{};
  runtime::FailureLocation inner{};
  runtime::run_step([&] {
    outer = runtime::current_failure_location();
    runtime::run_step([&] { inner = runtime::current_failure_location(); });
  });
  EXPECT_TRUE(same(outer, inner));
  EXPECT_FALSE(same(runtime::current_failure_location(), outer));
}

TEST(FailureLocation, AStepLeftByAFailureNoLongerCounts) {
  const runtime::FailureLocation failed = fail_at_first_call();
  runtime::FailureLocation next{};
  runtime::run_step([&] { next = runtime::current_failure_location(); });
  EXPECT_FALSE(same(failed, next));
}

}  // namespace
