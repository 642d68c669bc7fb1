#include "runtime/start_up.h"

#include <unistd.h>

#include <cfenv>
#include <cstddef>
#include <memory>
#include <new>
#include <optional>

#include "base/error.h"
#include "console/console.h"
#include "console/terminal.h"
#include "files/file_host.h"
#include "runtime/program_end.h"
#include "runtime/signals.h"

namespace runtime {
namespace {

// The block that start-up takes from the system and the closing steps give back.
constexpr std::size_t working_memory_size = 256;

// What start-up has set up so far, in the order it does so. The closing
// steps hand the terminal back; the signal handlers, the termination watch
// and their pipes stay until the process exits, which drops them anyway
// (setting fourteen dispositions and the signal stack back just before the
// exit would cost twenty system calls and change nothing: a late signal is
// only noted).
struct StartUpState {
  std::optional<SignalHandlers> signals;
  std::optional<files::ScopedTerminationWatch> termination_watch;
  std::optional<console::Terminal> terminal;
  std::unique_ptr<std::byte[]> working_memory;
};

// A handle counts as the console when it is a terminal.
console::Redirection redirection_flags() {
  console::Redirection redirection;
  redirection.output = ::isatty(STDOUT_FILENO) == 0;
  redirection.input = ::isatty(STDIN_FILENO) == 0;
  return redirection;
}

// The start-up steps in their order, each recorded in `closing` as soon as
// it has changed something, so that a failure sets back only that.
void start(StartUpState& state, Closing& closing) {
  // The system version test has no counterpart on this host.
  // The data area has no counterpart: the process's memory is its own.
  // The early divide-error handler has no counterpart: no division is left to the processor.
  // The coprocessor test has no counterpart; the floating-point setting is that of every run:
  std::feclearexcept(FE_ALL_EXCEPT);
  std::fesetround(FE_TONEAREST);

  // The fault handlers: the signals are only noted, for the program's own flow.
  state.signals.emplace();
  state.termination_watch.emplace(*state.signals);
  closing.set_back_start_up = [&state] { state.terminal.reset(); };
  // The bounds of the text space have no counterpart: its capacity is fixed.

  const console::Redirection redirection = redirection_flags();

  // The terminal switches off its own Ctrl+C handling (raw input, Ctrl+C
  // as a key) and, where it can report every key press and release, is
  // asked to; the console's screen and keyboard parts are set up on it.
  state.terminal.emplace(&*state.signals);
  state.terminal->request_full_keyboard();
  console::init_console(*state.terminal, redirection);
  closing.console_ready = true;

  state.working_memory.reset(new (std::nothrow) std::byte[working_memory_size]);
  if (!state.working_memory) base::raise_error(base::error::out_of_memory);
  closing.give_back_working_memory = [&state] { state.working_memory.reset(); };
  // The text space needs no step: the process-wide one is made before main.
}

}  // namespace

int start_program(void (*run)()) {
  // Never destroyed (see StartUpState), and reachable from here until the
  // exit, so that a leak checker sees what it holds as still in use.
  static StartUpState* const state = new StartUpState;
  Closing closing;
  return run_to_end(
      [&] {
        start(*state, closing);
        run();
      },
      closing);
}

}  // namespace runtime
