#include "runtime/program_end.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cfenv>
#include <cstdio>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <system_error>

#include "base/message_table.h"
#include "console/console.h"
#include "console/terminal.h"
#include "files/channels.h"

namespace runtime {
namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::array<std::uint8_t, 2> line_end_bytes = {0x0D, 0x0A};
// End codes at or above this one are the start-up failures that show only
// their message and skip the later closing steps.
constexpr std::uint16_t start_up_failure_codes = 0x9800;
// The end code of a break, the number of its message "*Break*".
constexpr std::uint16_t break_end_code = base::message_break;

// The console output of this part: the console once it is set up; before
// that, standard output directly.
bool console_output_ready = false;

void write_console_bytes(Bytes bytes) {
  if (console_output_ready) {
    console::current_console().write_standard_output_or_screen(bytes);
    return;
  }
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

void write_line_end() { write_console_bytes(line_end_bytes); }

void write_message(std::uint16_t number) { write_console_bytes(base::message_text(number)); }

Bytes bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// SSSS:OOOO, upper-case hexadecimal with leading zeros.
std::array<std::uint8_t, 9> location_text(base::FailureLocation where) {
  constexpr std::string_view digits = "0123456789ABCDEF";
  std::array<std::uint8_t, 9> out{};
  for (int i = 0; i < 4; ++i) {
    out[static_cast<std::size_t>(i)] =
        static_cast<std::uint8_t>(digits[(where.segment >> (12 - 4 * i)) & 0xF]);
    out[static_cast<std::size_t>(5 + i)] =
        static_cast<std::uint8_t>(digits[(where.offset >> (12 - 4 * i)) & 0xF]);
  }
  out[4] = ':';
  return out;
}

void write_error_report(std::uint16_t error_value, base::FailureLocation where) {
  write_line_end();
  write_message(base::message_number_of(error_value));
  if (error_value < start_up_failure_codes) {
    write_message(base::message_in);
    write_message(base::message_module);
    write_console_bytes(bytes_of(module_name));
    write_message(base::message_at_address);
    write_console_bytes(location_text(where));
  }
  write_line_end();
}

// The end code and exit status that the closing steps work with.
struct EndState {
  std::uint16_t end_code = 0;
  int exit_status = exit_status_normal;
  int signal_number = 0;  // a terminating signal that ends the run
  base::FailureLocation location{};

  void end_by_signal(int number) {
    signal_number = number;
    exit_status = exit_status_signal_base + number;
  }
};

// Runs a step of the ending that must not keep the later ones from
// running: a step that runs out of memory is passed over.
template <class Step>
void passing_over_faults(Step&& step) {
  try {
    step();
  } catch (const std::exception&) {
  }
}

// Runs a console step of the ending; a terminating signal noted meanwhile
// cuts it short and decides the exit status.
template <class Step>
void run_console_step(EndState& state, Step&& step) {
  try {
    passing_over_faults(step);
  } catch (const base::ProgramEnd& end) {
    if (end.cause == base::EndCause::signal) state.end_by_signal(end.signal_number);
  }
}

EndState begin_ending(const base::ProgramEnd& end) {
  EndState state;
  state.location = end.location;
  switch (end.cause) {
    case base::EndCause::normal: break;
    case base::EndCause::failure:
      reset_floating_point();
      passing_over_faults([&] { write_error_report(end.error_value, end.location); });
      state.end_code = end.error_value;
      state.exit_status = exit_status_failure;
      break;
    case base::EndCause::break_key:
      if (console_output_ready)
        run_console_step(state, [] { console::current_console().discard_typeahead(); });
      passing_over_faults([] { write_message(base::message_break); });
      state.end_code = break_end_code;
      state.exit_status = exit_status_break;
      break;
    case base::EndCause::input_exhausted: state.exit_status = exit_status_failure; break;
    case base::EndCause::signal: state.end_by_signal(end.signal_number); break;
  }
  return state;
}

// Closes every channel. A failure while doing so is reported with the
// location of the first report and the closing starts again; each failing
// close has released its channel, so this ends after at most one further
// report for each channel.
void close_files(EndState& state) {
  for (int reports = 0;; ++reports) {
    try {
      files::close_all_files();
      return;
    } catch (const base::ProgramEnd& again) {
      // A terminating signal that cuts a close short (a write into a FIFO
      // that nobody reads) decides the exit status; the channel is released
      // and the other channels are closed still.
      if (again.cause == base::EndCause::signal && reports < max_closing_reports) {
        state.end_by_signal(again.signal_number);
        continue;
      }
      if (again.cause != base::EndCause::failure || reports == max_closing_reports) return;
      const base::FailureLocation where = state.end_code != 0 ? state.location : again.location;
      reset_floating_point();
      passing_over_faults([&] { write_error_report(again.error_value, where); });
      state.end_code = again.error_value;
      state.location = where;
      if (state.signal_number == 0) state.exit_status = exit_status_failure;
    } catch (const std::exception&) {
      return;
    }
  }
}

// The short pause of the continue prompt. Whatever is typed meanwhile is
// dropped with the rest of the type-ahead. Gives a terminating signal that
// arrived meanwhile, 0 for none.
int pause_briefly(console::ConsoleHost& host) {
  const auto deadline = host.now() + continue_pause;
  for (auto now = host.now(); now < deadline; now = host.now()) {
    const console::HostEvents events =
        host.wait_events(std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
    if (events.terminate_signal != 0) return events.terminate_signal;
    if (events.keyboard_gone) break;
  }
  return 0;
}

// Line end, "Beliebige Taste zum Fortsetzen drücken", the pause, the
// type-ahead dropped, one key press awaited and taken, line end. A
// terminating signal cuts it short.
void continue_prompt(console::Console& console, EndState& state) {
  run_console_step(state, [&] {
    write_line_end();
    write_message(base::message_press_any_key);
    console.flush();
  });
  if (state.signal_number != 0) return;
  if (const int signal_number = pause_briefly(console.host())) {
    state.end_by_signal(signal_number);
    return;
  }
  run_console_step(state, [&] { console.discard_typeahead(); });
  if (state.signal_number == 0) run_console_step(state, [&] { console.drop_next_key(); });
  if (state.signal_number == 0) run_console_step(state, [] { write_line_end(); });
}

bool wants_continue_prompt(const EndState& state) {
  if (state.end_code == 0 || state.end_code >= start_up_failure_codes || state.signal_number != 0)
    return false;
  if (!console_output_ready) return false;
  console::Console& console = console::current_console();
  const console::Redirection redirection = console.redirection();
  return !redirection.input && !redirection.output && console.host().has_terminal();
}

// Runs a step of the ending that must not stop the later ones.
template <class Step>
void run_closing_step(Step&& step) {
  try {
    passing_over_faults(step);
  } catch (const base::ProgramEnd&) {
  }
}

// After an end by a signal the cursor goes to column 1 of the row below the
// last row written, as after the normal end, so that whatever the terminal
// shows next starts on a line of its own: below the lowest text window row
// that holds anything, and below the cursor's row when it stands after text.
void place_cursor_below_text(console::Screen& screen) {
  int last_written = screen.column() > 1 ? screen.row() : screen.row() - 1;
  for (int row = console::screen_height - 1; row > last_written; --row) {
    bool written = false;
    for (int column = 1; column <= console::screen_width && !written; ++column) {
      written = screen.cell(row, column) != console::Cell{};
    }
    if (written) {
      last_written = row;
      break;
    }
  }
  screen.place_cursor(std::min(last_written + 1, console::screen_height), 1);
}

base::ProgramEnd failure_end(std::uint16_t error_value) {
  return base::ProgramEnd{base::EndCause::failure, error_value, base::current_failure_location(), 0};
}

}  // namespace

void show_message(std::uint16_t number) {
  console::current_console().write_standard_output_or_screen(base::message_text(number));
}

int finish_run(const base::ProgramEnd& end, Closing& closing) {
  console_output_ready = closing.console_ready;
  EndState state = begin_ending(end);
  close_files(state);
  if (state.end_code < start_up_failure_codes && closing.give_back_working_memory) {
    closing.give_back_working_memory();
  }
  if (wants_continue_prompt(state)) continue_prompt(console::current_console(), state);
  // The console and the terminal are handed back after every end, also after
  // the start-up failures that skip the steps above: a terminal must never be
  // left in raw mode.
  if (closing.console_ready) {
    if (state.signal_number != 0)
      run_closing_step([] { place_cursor_below_text(console::current_console().screen()); });
    run_closing_step([] { console::release_console(); });
  }
  if (closing.set_back_start_up) run_closing_step(closing.set_back_start_up);
  console_output_ready = false;
  return state.exit_status;
}

base::ProgramEnd end_of_current_exception() noexcept {
  try {
    throw;
  } catch (const base::ProgramEnd& end) {
    return end;
  } catch (const std::system_error& failure) {
    const int error_number = failure.code().value();
    if (error_number == EMFILE || error_number == ENFILE) return failure_end(base::error::too_many_files);
  } catch (...) {
  }
  return failure_end(base::error::out_of_memory);
}

int end_after_escaped_exception() noexcept {
  console_output_ready = false;
  passing_over_faults(
      [] { write_error_report(base::error::out_of_memory, base::current_failure_location()); });
  console::Terminal::restore_after_crash();
  return exit_status_failure;
}

void reset_floating_point() {
  std::feclearexcept(FE_ALL_EXCEPT);
  std::fesetround(FE_TONEAREST);
}

}  // namespace runtime
