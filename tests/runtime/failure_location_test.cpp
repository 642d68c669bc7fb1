/*
 * Checks that a failure location identifies the outermost service call in progress. Each service
 * takes the place of its call as a default argument, which is evaluated where the caller stands,
 * and keeps a call site open until it returns or throws. The location is then either read while
 * the site is open or carried out in the program end that the raised error produces.
 */
#include <gtest/gtest.h>

#include "runtime/error.h"
#include "support/expect_error.h"

namespace {

// A missing end is recorded as a test failure and gives a default location, so the empty optional
// is not dereferenced.
runtime::FailureLocation location_of(const std::optional<runtime::ProgramEnd>& end) {
  EXPECT_TRUE(end.has_value());
  return end ? end->location : runtime::FailureLocation{};
}

bool same(runtime::FailureLocation a, runtime::FailureLocation b) {
  return a.segment == b.segment && a.offset == b.offset;
}

// Services as the run calls them: each opens the site of its call.
void failing_service(runtime::CallPlace where = runtime::CallPlace::here()) {
  const runtime::CallSite site(where);
  runtime::raise_error(53);
}

runtime::FailureLocation location_in_service(runtime::CallPlace where = runtime::CallPlace::here()) {
  const runtime::CallSite site(where);
  return runtime::current_failure_location();
}

// A service that calls another one.
runtime::FailureLocation location_in_nested_service(runtime::CallPlace where = runtime::CallPlace::here()) {
  const runtime::CallSite site(where);
  // This call captures a place of its own, but the site opened above is already active and must
  // win.
  return location_in_service();
}

runtime::FailureLocation fail_at_first_call() {
  return location_of(support::end_of([] { failing_service(); }));
}

runtime::FailureLocation fail_at_second_call() {
  return location_of(support::end_of([] { failing_service(); }));
}

TEST(FailureLocation, IsTheSameForTheSameCallAndDiffersBetweenCalls) {
  EXPECT_TRUE(same(fail_at_first_call(), fail_at_first_call()));
  EXPECT_FALSE(same(fail_at_first_call(), fail_at_second_call()));
  EXPECT_EQ(fail_at_first_call().segment, fail_at_second_call().segment);
  EXPECT_EQ(fail_at_first_call().segment, 0x1E2A);
}

TEST(FailureLocation, DiffersBetweenCallsOnOneLine) {
  // Both places share file and line, so the line number alone could not tell them apart.
  const runtime::FailureLocation locations[] = {location_in_service(), location_in_service()};
  EXPECT_FALSE(same(locations[0], locations[1]));
}

TEST(FailureLocation, NamesTheOutermostCall) {
  const runtime::CallPlace place = runtime::CallPlace::here();
  EXPECT_TRUE(same(location_in_nested_service(place), location_in_service(place)));
  runtime::FailureLocation outer{};
  {
    const runtime::CallSite site(place);
    outer = runtime::current_failure_location();
    EXPECT_TRUE(same(location_in_service(), outer));
  }
  EXPECT_FALSE(same(runtime::current_failure_location(), outer));
}

TEST(FailureLocation, ACallLeftByAFailureNoLongerCounts) {
  const runtime::FailureLocation failed = fail_at_first_call();
  EXPECT_FALSE(same(failed, runtime::current_failure_location()));
  // Had the unwinding left the failed call's site open, this service would count as nested in it
  // and give its location again.
  EXPECT_FALSE(same(failed, location_in_service()));
}

TEST(FailureLocation, TheEmptyPlaceNamesNoCall) {
  const runtime::FailureLocation no_call = runtime::current_failure_location();
  const runtime::CallSite site(runtime::CallPlace{});
  EXPECT_TRUE(same(runtime::current_failure_location(), no_call));
}

}  // namespace
