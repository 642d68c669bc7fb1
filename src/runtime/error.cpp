#include "runtime/error.h"

namespace runtime {
namespace {

// The paragraph at which the conversion run's code is taken to lie: a fixed
// value here, since this host has no segments.
constexpr std::uint16_t run_code_segment = 0x1E2A;

bool step_active = false;
FailureLocation step_location{};

FailureLocation location_of(const std::source_location& where) {
  // Line and column of the call in the run's source: stable from run to run
  // and different for different calls.
  const auto offset = static_cast<std::uint16_t>(where.line() * 16u + where.column() % 16u);
  return {run_code_segment, offset};
}

}  // namespace

CallSite::CallSite(std::source_location where) : outermost_(!step_active) {
  if (outermost_) {
    step_active = true;
    step_location = location_of(where);
  }
}

CallSite::~CallSite() {
  if (outermost_) step_active = false;
}

FailureLocation current_failure_location() {
  if (step_active) return step_location;
  return {run_code_segment, 0};
}

void raise_error(std::uint16_t error_value) {
  throw ProgramEnd{EndCause::failure, error_value, current_failure_location(), 0};
}

void end_program() { throw ProgramEnd{EndCause::normal, 0, {}, 0}; }

void break_program() { throw ProgramEnd{EndCause::break_key, 0x800D, current_failure_location(), 0}; }

void end_on_input_exhausted() { throw ProgramEnd{EndCause::input_exhausted, 0, {}, 0}; }

void end_on_signal(int signal_number) {
  throw ProgramEnd{EndCause::signal, 0, {}, signal_number};
}

}  // namespace runtime
