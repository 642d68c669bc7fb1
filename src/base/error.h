// Error values and the ways a run ends.
//
// Every service that fails calls raise_error, which never returns: it throws a
// ProgramEnd that unwinds to the program's entry, where the ending (error
// report, continue prompt, closing steps) runs. The line entry is the one
// caller that catches a failure itself (error 14 while it stores its item).
#pragma once

#include <cstdint>
#if !__has_builtin(__builtin_COLUMN)
#include <source_location>
#endif

namespace base {

// Error codes raised by the services (message number 1000h + code).
namespace error {
inline constexpr std::uint16_t illegal_function_call = 5;
inline constexpr std::uint16_t overflow = 6;
inline constexpr std::uint16_t out_of_memory = 7;
inline constexpr std::uint16_t subscript_out_of_range = 9;
inline constexpr std::uint16_t division_by_zero = 11;
inline constexpr std::uint16_t out_of_string_space = 14;
inline constexpr std::uint16_t string_formula_too_complex = 16;
inline constexpr std::uint16_t device_timeout = 24;
inline constexpr std::uint16_t device_fault = 25;
inline constexpr std::uint16_t out_of_paper = 27;
inline constexpr std::uint16_t bad_file_name_or_number = 52;
inline constexpr std::uint16_t file_not_found = 53;
inline constexpr std::uint16_t bad_file_mode = 54;
inline constexpr std::uint16_t file_already_open = 55;
inline constexpr std::uint16_t device_io_error = 57;
inline constexpr std::uint16_t disk_full = 61;
inline constexpr std::uint16_t input_past_end = 62;
inline constexpr std::uint16_t bad_file_name = 64;
inline constexpr std::uint16_t too_many_files = 67;
inline constexpr std::uint16_t device_unavailable = 68;
inline constexpr std::uint16_t permission_denied = 70;
inline constexpr std::uint16_t disk_not_ready = 71;
inline constexpr std::uint16_t disk_media_error = 72;
inline constexpr std::uint16_t path_file_access_error = 75;
inline constexpr std::uint16_t path_not_found = 76;
// Failures of the run-time services themselves, with messages of their own.
inline constexpr std::uint16_t text_space_damaged = 0x9000;
inline constexpr std::uint16_t dos_version_too_old = 0x9800;
inline constexpr std::uint16_t not_enough_memory_at_start = 0x9802;
inline constexpr std::uint16_t memory_chain_damaged = 0x9803;
inline constexpr std::uint16_t far_heap_damaged = 0x9804;
}  // namespace error

// Segment and offset shown in the error report as SSSS:OOOO.
struct FailureLocation {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
};

enum class EndCause : std::uint8_t {
  normal,           // the run returned after "Fertig "
  failure,          // raise_error
  break_key,        // Ctrl+C or Ctrl+Break in a line entry
  input_exhausted,  // redirected standard input ended during a key poll
  signal,           // SIGTERM, SIGHUP or SIGQUIT
};

// Thrown by the functions below; caught only at the program's entry (and, for
// error 14 while it converts its line, by the line entry).
struct ProgramEnd {
  EndCause cause = EndCause::normal;
  std::uint16_t error_value = 0;
  FailureLocation location{};
  int signal_number = 0;
};

// Ends the run with the error report of error_value. Never returns.
[[noreturn]] void raise_error(std::uint16_t error_value);
// Ends the run with "*Break*". Never returns.
[[noreturn]] void break_program();
// Ends the run because redirected standard input came to its end while a key
// was polled: silently, as the normal end, but with a failure exit status.
[[noreturn]] void end_on_input_exhausted();
// Ends the run because of a terminating signal (exit status 128 + signal).
[[noreturn]] void end_on_signal(int signal_number);

// The place of a call in the source: file, line and column. The services
// that the conversion run calls take one as their last parameter, defaulted
// to here(), which is evaluated where the call stands, so that each call of
// the run names its own place. The default place names no call (an empty
// file, line and column 0). Where the compiler keeps a record of each place
// (std::source_location), a CallPlace is that record; clang 14 cannot build
// std::source_location against this standard library, and there a CallPlace
// holds the three values itself.
class CallPlace {
 public:
  constexpr CallPlace() = default;
#if __has_builtin(__builtin_COLUMN)
  static constexpr CallPlace here(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE(),
                                  unsigned column = __builtin_COLUMN()) {
    return CallPlace(file, line, column);
  }
  constexpr const char* file() const { return file_; }
  constexpr unsigned line() const { return line_; }
  constexpr unsigned column() const { return column_; }

 private:
  constexpr CallPlace(const char* file, unsigned line, unsigned column)
      : file_(file), line_(line), column_(column) {}
  const char* file_ = "";
  unsigned line_ = 0;
  unsigned column_ = 0;
#else
  static constexpr CallPlace here(std::source_location where = std::source_location::current()) {
    return CallPlace(where);
  }
  constexpr const char* file() const { return where_.file_name(); }
  constexpr unsigned line() const { return static_cast<unsigned>(where_.line()); }
  constexpr unsigned column() const { return static_cast<unsigned>(where_.column()); }

 private:
  constexpr explicit CallPlace(std::source_location where) : where_(where) {}
  std::source_location where_{};
#endif
};

// Told of every call site as it opens, after it has opened (so that
// current_failure_location gives the location it reports), and whether it is
// the outermost one. For tests that watch the places of a run; nullptr (the
// start) watches nothing.
using CallSiteWatcher = void (*)(CallPlace where, bool outermost);
void watch_call_sites(CallSiteWatcher watcher);

namespace detail {
// The call sites open now: how many there are and the place of the
// outermost one; and the watcher, if one watches.
struct OpenCallSites {
  unsigned depth = 0;
  // 1 while `watcher` is not null, else 0: a site opened where both this and
  // the depth are 0 is the outermost one with nobody watching.
  unsigned watching = 0;
  CallPlace outermost{};
  CallSiteWatcher watcher = nullptr;
};
inline OpenCallSites open_call_sites;
// Opens a site inside another one or while a watcher watches: counts it,
// keeps its place if it is the outermost one and tells the watcher.
[[gnu::cold, gnu::noinline]] void open_nested_or_watched_site(CallPlace where);
}  // namespace detail

// The call site of a service: opened by each service of the run that takes
// a CallPlace, as the first thing it does and for the whole of its work, on
// every way through it (also on ways on which nothing can fail today), so
// that a failure anywhere below, also one added later, reports the place of
// the service's call. A service that calls another opens a nested site;
// nested sites keep the outermost place. The empty CallPlace names no call:
// a failure under it reports the location of no call.
class CallSite {
 public:
  explicit CallSite(CallPlace where) {
    detail::OpenCallSites& sites = detail::open_call_sites;
    if ((sites.depth | sites.watching) == 0) [[likely]] {
      sites.depth = 1;
      sites.outermost = where;
    } else {
      detail::open_nested_or_watched_site(where);
    }
  }
  ~CallSite() { --detail::open_call_sites.depth; }
  CallSite(const CallSite&) = delete;
  CallSite& operator=(const CallSite&) = delete;
};

// The location that a failure raised now would report.
FailureLocation current_failure_location();

}  // namespace base
