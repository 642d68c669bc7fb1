#include "base/error.h"

namespace base {
namespace {

// The paragraph at which the conversion run's code is taken to lie: a fixed
// value here, since this host has no segments.
constexpr std::uint16_t run_code_segment = 0x1E2A;

// Where a source file of the run starts within the offsets: a hash of its
// name without the directories, so that calls on the same line of two files
// still differ, in every build.
std::uint16_t file_start(const char* path) {
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/') name = p + 1;
  }
  std::uint16_t start = 0;
  for (; *name != '\0'; ++name)
    start = static_cast<std::uint16_t>(start * 31u + static_cast<unsigned char>(*name));
  return start;
}

FailureLocation location_of(CallPlace where) {
  // File, line and column of the call in the run's source: stable from run to
  // run and different for different calls, also for calls on one line (the
  // source keeps its lines below 128 columns). The empty place gives offset 0.
  const auto offset =
      static_cast<std::uint16_t>(file_start(where.file()) + where.line() * 128u + where.column());
  return {run_code_segment, offset};
}

}  // namespace

FailureLocation current_failure_location() {
  const detail::OpenCallSites& sites = detail::open_call_sites;
  return sites.depth > 0 ? location_of(sites.outermost) : FailureLocation{run_code_segment, 0};
}

namespace detail {
void open_nested_or_watched_site(CallPlace where) {
  OpenCallSites& sites = open_call_sites;
  const bool outermost = sites.depth++ == 0;
  if (outermost) sites.outermost = where;
  if (sites.watcher != nullptr) sites.watcher(where, outermost);
}
}  // namespace detail

void watch_call_sites(CallSiteWatcher watcher) {
  detail::open_call_sites.watcher = watcher;
  detail::open_call_sites.watching = watcher != nullptr ? 1 : 0;
}

void raise_error(std::uint16_t error_value) {
  throw ProgramEnd{EndCause::failure, error_value, current_failure_location(), 0};
}

void break_program() { throw ProgramEnd{EndCause::break_key, 0x800D, current_failure_location(), 0}; }

void end_on_input_exhausted() { throw ProgramEnd{EndCause::input_exhausted, 0, {}, 0}; }

void end_on_signal(int signal_number) { throw ProgramEnd{EndCause::signal, 0, {}, signal_number}; }

}  // namespace base
