#include "runtime/start_up.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>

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

// The termination watch of the run's file waits: the signal handlers' notes,
// with the console's hand-back, stop and repaint for a stop, and the screen
// painted before a wait begins, once the console is set up.
class FileWaitWatch final : public files::TerminationWatch {
 public:
  explicit FileWaitWatch(const SignalHandlers& signals) : signals_(signals) {}

  void console_ready() { console_ready_ = true; }

  int termination_descriptor() const override { return signals_.termination_descriptor(); }
  int termination_signal() const override { return signals_.termination_signal(); }
  bool write_signals_ignored() const override { return signals_.write_signals_ignored(); }
  int stop_descriptor() const override { return signals_.stop_descriptor(); }

  // The console serves the stop as its own waits do; a terminating signal
  // that it takes meanwhile is still the watch's termination_signal, which
  // then ends the wait.
  void serve_stop() const override {
    signals_.serve_stop();
    if (!console_ready_) return;
    try {
      console::Console& console = console::current_console();
      console.take_noted_signals();
      console.flush();
    } catch (...) {
    }
  }

  void before_wait() const override {
    if (!console_ready_) return;
    try {
      console::current_console().flush();
    } catch (...) {
    }
  }

 private:
  const SignalHandlers& signals_;
  bool console_ready_ = false;
};

// What start-up has set up so far, in the order it does so. The closing
// steps hand the terminal back; the signal handlers, the termination watch
// and their pipes stay until the process exits, which drops them anyway
// (setting the dispositions and the signal stack back just before the exit
// would change nothing: a late signal is only noted).
struct StartUpState {
  std::optional<SignalHandlers> signals;
  std::optional<FileWaitWatch> file_wait_watch;
  std::optional<files::ScopedTerminationWatch> termination_watch;
  std::optional<console::Terminal> terminal;
  std::unique_ptr<std::byte[]> working_memory;
  // The error number of the first failed write into redirected standard
  // output, taken when the terminal is handed back; 0 for none.
  int standard_output_failure = 0;
};

// The terminal of the screen and the keyboard: the controlling terminal; in
// a process without one (started by setsid from a shell), the terminal that
// standard input is, so that the dialogue runs there as on any terminal.
// -1 for none.
int open_terminal() {
  const int controlling = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (controlling >= 0 || ::isatty(STDIN_FILENO) == 0) return controlling;
  if (const char* name = ::ttyname(STDIN_FILENO)) {
    const int opened = ::open(name, O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (opened >= 0) return opened;
  }
  return ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
}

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
  open_closed_standard_streams();
  // The system version test has no counterpart on this host.
  // The data area has no counterpart: the process's memory is its own.
  // The early divide-error handler has no counterpart: no division is left to the processor.
  // The coprocessor test has no counterpart; the floating-point setting is that of every run.
  reset_floating_point();

  // The fault handlers: the signals are only noted, for the program's own flow.
  state.signals.emplace();
  state.file_wait_watch.emplace(*state.signals);
  state.termination_watch.emplace(*state.file_wait_watch);
  closing.set_back_start_up = [&state] {
    if (state.terminal) state.standard_output_failure = state.terminal->standard_output_failure();
    state.terminal.reset();
  };
  // The bounds of the text space have no counterpart: its capacity is fixed.

  const console::Redirection redirection = redirection_flags();

  // The terminal switches off its own Ctrl+C handling (raw input, Ctrl+C
  // as a key) and, where it can report every key press and release, is
  // asked to; the console's screen and keyboard parts are set up on it.
  state.terminal.emplace(open_terminal(), &*state.signals);
  state.terminal->request_full_keyboard();
  console::init_console(*state.terminal, redirection);
  closing.console_ready = true;
  state.file_wait_watch->console_ready();

  state.working_memory.reset(new (std::nothrow) std::byte[working_memory_size]);
  if (!state.working_memory) base::raise_error(base::error::out_of_memory);
  closing.give_back_working_memory = [&state] { state.working_memory.reset(); };
  // The text space needs no step: the process-wide one is made before main.
}

// One line on standard error; a failure to write it changes nothing more.
void report_on_standard_error(const std::string& line) {
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t written = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    done += static_cast<std::size_t>(written);
  }
}

}  // namespace

// A closed descriptor is one that poll reports as not open (POLLNVAL); the
// three are asked at once.
void open_closed_standard_streams() {
  pollfd streams[] = {{STDIN_FILENO, 0, 0}, {STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}};
  while (::poll(streams, 3, 0) < 0) {
    if (errno != EINTR) return;
  }
  for (const pollfd& stream : streams) {
    if ((stream.revents & POLLNVAL) == 0) continue;
    const int descriptor = stream.fd;
    const int opened = ::open("/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    // The lowest free descriptor is the closed one, since those below it are open.
    if (opened >= 0 && opened != descriptor) {
      ::dup2(opened, descriptor);
      ::close(opened);
    }
  }
}

void report_standard_output_failure(int error_number) {
  report_on_standard_error(std::string("spur7: write error on standard output: ") +
                           std::strerror(error_number) + "\n");
}

int run_without_terminal(const std::function<int()>& run) {
  try {
    open_closed_standard_streams();
    reset_floating_point();
    const SignalHandlers signals(SignalHandlers::Use::without_terminal);
    const files::ScopedTerminationWatch watch(signals);
    return run();
  } catch (...) {
    return exit_status_failure;
  }
}

int start_program(void (*run)()) {
  // Never destroyed (see StartUpState), and reachable from here until the
  // exit, so that a leak checker sees what it holds as still in use.
  static StartUpState* const state = new StartUpState;
  Closing closing;
  int status = run_to_end(
      [&] {
        start(*state, closing);
        run();
      },
      closing);
  // A transcript that did not reach redirected standard output is no
  // success: the run and its ending went on as usual, and are reported now.
  if (state->standard_output_failure != 0) {
    report_standard_output_failure(state->standard_output_failure);
    if (status == exit_status_normal) status = exit_status_failure;
  }
  return status;
}

}  // namespace runtime
