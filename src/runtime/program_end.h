// The ending of a run: the error report or "*Break*", the closing steps
// (files closed, the continue prompt, the console handed back, start-up's
// changes set back) and the exit status.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include "base/error.h"

namespace runtime {

// The program's module name as the error report shows it, all 8 characters.
inline constexpr std::string_view module_name = "SPUR_7  ";
// The short pause of the continue prompt, before the type-ahead is dropped.
inline constexpr std::chrono::milliseconds continue_pause{200};
// Reports that failures while closing the files may add: at most one for
// each channel that can be open.
inline constexpr int max_closing_reports = 255;

inline constexpr int exit_status_normal = 0;
inline constexpr int exit_status_failure = 1;
inline constexpr int exit_status_break = 130;
inline constexpr int exit_status_signal_base = 128;

// What the closing steps give back and set back of start-up's work. Start-up
// fills in what it has changed so far; an empty function is a step that was
// not reached.
struct Closing {
  // The console is set up: the report and the continue prompt go there, and
  // release_console hands it back.
  bool console_ready = false;
  // Gives the working memory block back.
  std::function<void()> give_back_working_memory;
  // Sets back what start-up changed that outlives the process: the terminal's modes.
  std::function<void()> set_back_start_up;
};

// The floating-point setting of every run: round to nearest, no exception
// noted.
void reset_floating_point();

// Writes every byte of the text of message `number` through the console
// output (onto the screen, or into redirected standard output).
void show_message(std::uint16_t number);

// Runs the ending of `end`: the report that its cause asks for, then the
// closing steps; a failure while the files are closed is reported too and
// the closing steps start again. A step that fails otherwise (no memory) is
// passed over, so that the later ones still run. Gives the exit status: 0
// after the normal end, 1 after an error report or when redirected
// standard input ran out, 130 after a break, 128 + the signal number after
// a terminating signal.
int finish_run(const base::ProgramEnd& end, Closing& closing);

// The end that the exception being handled stands for; to be called in a
// catch block only. A ProgramEnd is itself; every other exception is a
// failure of the services' own needs: error 67 when the system has no file
// descriptor left (std::system_error of EMFILE or ENFILE), error 7 for
// everything else (no memory above all), at the current failure location.
base::ProgramEnd end_of_current_exception() noexcept;

// The normal end, when the run has returned after "Fertig ": end code 0 and
// the closing steps, with nothing written and no key awaited. Gives the exit
// status (0, unless closing the files fails).
inline int end_program(Closing& closing) { return finish_run(base::ProgramEnd{}, closing); }

// Runs `run`, then its ending: the normal end when it returns, the end that
// it throws otherwise (a ProgramEnd, or any other exception as
// end_of_current_exception says). Gives the exit status. The normal end
// throws nothing: a run without a failure ends by returning. A template,
// so that starting a run takes no memory.
template <class Run>
int run_to_end(Run&& run, Closing& closing) {
  try {
    run();
  } catch (...) {
    return finish_run(end_of_current_exception(), closing);
  }
  return end_program(closing);
}

// The last resort of the program's entry, for an exception that escaped
// the ending itself: the report of error 7 straight into standard output,
// the terminal's modes put back. Gives the failure exit status.
int end_after_escaped_exception() noexcept;

}  // namespace runtime
