// SPUR7_CHECK(condition): an invariant that the code relies on, tested in the
// checking builds (Debug, which the sanitizer build of make test is, and the
// fuzzing build) and compiled out of the others. A failed check names the
// condition and its place on standard error and aborts: it is a fault of the
// program, never a run-time error of the run.
#pragma once

#include <cstdio>
#include <cstdlib>

#if !defined(NDEBUG) || defined(SPUR7_CHECKS)
#define SPUR7_CHECKS_ON 1
#else
#define SPUR7_CHECKS_ON 0
#endif

namespace base {

[[noreturn, gnu::cold]] inline void check_failed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
  std::abort();
}

}  // namespace base

#if SPUR7_CHECKS_ON
#define SPUR7_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::base::check_failed(#condition, __FILE__, __LINE__))
#else
#define SPUR7_CHECK(condition) static_cast<void>(sizeof(!(condition)))
#endif
