#include <gtest/gtest.h>

#include "base/error.h"
#include "support/expect_error.h"

namespace {

base::FailureLocation location_of(const std::optional<base::ProgramEnd>& end) {
  EXPECT_TRUE(end.has_value());
  return end ? end->location : base::FailureLocation{};
}

bool same(base::FailureLocation a, base::FailureLocation b) {
  return a.segment == b.segment && a.offset == b.offset;
}

// Services as the run calls them: each opens the site of its call.
void failing_service(base::CallPlace where = base::CallPlace::here()) {
  const base::CallSite site(where);
  base::raise_error(53);
}

base::FailureLocation location_in_service(base::CallPlace where = base::CallPlace::here()) {
  const base::CallSite site(where);
  return base::current_failure_location();
}

// A service that calls another one.
base::FailureLocation location_in_nested_service(base::CallPlace where = base::CallPlace::here()) {
  const base::CallSite site(where);
  return location_in_service();
}

base::FailureLocation fail_at_first_call() {
  return location_of(support::end_of([] { failing_service(); }));
}

base::FailureLocation fail_at_second_call() {
  return location_of(support::end_of([] { failing_service(); }));
}

TEST(FailureLocation, IsTheSameForTheSameCallAndDiffersBetweenCalls) {
  EXPECT_TRUE(same(fail_at_first_call(), fail_at_first_call()));
  EXPECT_FALSE(same(fail_at_first_call(), fail_at_second_call()));
  EXPECT_EQ(fail_at_first_call().segment, fail_at_second_call().segment);
  EXPECT_EQ(fail_at_first_call().segment, 0x1E2A);
}

TEST(FailureLocation, DiffersBetweenCallsOnOneLine) {
  const base::FailureLocation locations[] = {location_in_service(), location_in_service()};
  EXPECT_FALSE(same(locations[0], locations[1]));
}

TEST(FailureLocation, NamesTheOutermostCall) {
  const base::CallPlace place = base::CallPlace::here();
  EXPECT_TRUE(same(location_in_nested_service(place), location_in_service(place)));
  base::FailureLocation outer{};
  {
    const base::CallSite site(place);
    outer = base::current_failure_location();
    EXPECT_TRUE(same(location_in_service(), outer));
  }
  EXPECT_FALSE(same(base::current_failure_location(), outer));
}

TEST(FailureLocation, ACallLeftByAFailureNoLongerCounts) {
  const base::FailureLocation failed = fail_at_first_call();
  EXPECT_FALSE(same(failed, base::current_failure_location()));
  EXPECT_FALSE(same(failed, location_in_service()));
}

TEST(FailureLocation, TheEmptyPlaceNamesNoCall) {
  const base::FailureLocation no_call = base::current_failure_location();
  const base::CallSite site(base::CallPlace{});
  EXPECT_TRUE(same(base::current_failure_location(), no_call));
}

}  // namespace
