#include "runtime/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "console/terminal.h"

namespace runtime {
namespace {

inline constexpr std::array noted_signals{SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH};
inline constexpr std::array crash_signals{SIGSEGV, SIGBUS, SIGILL, SIGABRT, SIGFPE};
// A write into a closed pipe fails with EPIPE and a write beyond the
// file-size limit with EFBIG (a short write) instead of ending the process.
inline constexpr std::array ignored_signals{SIGPIPE, SIGXFSZ};
// Room for the crash handler even when the program's stack has overflowed.
inline constexpr std::size_t crash_stack_size = 64 * 1024;

static_assert(std::atomic<int>::is_always_lock_free, "the handlers need lock-free flags");

std::atomic<bool> installed{false};
std::atomic<int> interrupt_noted{0};
std::atomic<int> stop_noted{0};
std::atomic<int> continue_noted{0};
std::atomic<int> resize_noted{0};
std::atomic<int> terminate_noted{0};
// The terminating signal for the file host's waits: never taken back.
std::atomic<int> termination_kept{0};
// Set before a byte goes into the wake pipe, taken back when it is emptied.
std::atomic<bool> wake_pipe_filled{false};
// SIGINT ends the run (no terminal to break a line entry on).
std::atomic<bool> interrupt_terminates{false};
int wake_pipe[2] = {-1, -1};
// Readable from the first terminating signal on: it is never emptied.
int termination_pipe[2] = {-1, -1};

struct Saved {
  struct sigaction noted[noted_signals.size()];
  bool noted_installed[noted_signals.size()] = {};
  struct sigaction crash[crash_signals.size()];
  struct sigaction ignored[ignored_signals.size()];
  stack_t stack;
  bool stack_replaced = false;
  std::unique_ptr<char[]> crash_stack;
};
Saved* saved = nullptr;

// A full pipe already wakes the wait; the flags hold the note.
void wake(int pipe_end, int signal_number) {
  const char byte = static_cast<char>(signal_number);
  [[maybe_unused]] const ssize_t ignored = ::write(pipe_end, &byte, 1);
}

void note_signal(int signal_number) {
  int saved_errno = errno;
  switch (signal_number) {
    case SIGINT:
      if (!interrupt_terminates.load()) {
        interrupt_noted.store(1);
        break;
      }
      terminate_noted.store(signal_number);
      termination_kept.store(signal_number);
      wake(termination_pipe[1], signal_number);
      break;
    case SIGTSTP: stop_noted.store(1); break;
    case SIGCONT: continue_noted.store(1); break;
    case SIGWINCH: resize_noted.store(1); break;
    default:
      terminate_noted.store(signal_number);
      termination_kept.store(signal_number);
      wake(termination_pipe[1], signal_number);
      break;
  }
  wake_pipe_filled.store(true);
  wake(wake_pipe[1], signal_number);
  errno = saved_errno;
}

bool is_terminating(int signal_number) {
  return signal_number == SIGTERM || signal_number == SIGHUP || signal_number == SIGQUIT;
}

// The disposition is the default again (SA_RESETHAND) and the signal is not
// blocked (SA_NODEFER), so raising it ends the process at once; a fault
// that returns here would strike again with the default action.
void crash(int signal_number) {
  console::Terminal::restore_after_crash();
  ::raise(signal_number);
}

// The signals held off while any of the handlers runs: the noted ones.
sigset_t noted_signal_mask() {
  sigset_t mask;
  sigemptyset(&mask);
  for (int noted : noted_signals) sigaddset(&mask, noted);
  return mask;
}

void install(int signal_number, void (*handler)(int), int flags, const sigset_t& mask,
             struct sigaction* previous) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  action.sa_mask = mask;
  ::sigaction(signal_number, &action, previous);
}

void close_pipe(int (&pipe_ends)[2]) {
  for (int& end : pipe_ends) {
    if (end >= 0) ::close(end);
    end = -1;
  }
}

// Opens both pipes, or none: the failure of either is thrown.
void open_pipes() {
  for (int* pipe_ends : {wake_pipe, termination_pipe}) {
    if (::pipe2(pipe_ends, O_CLOEXEC | O_NONBLOCK) != 0) {
      const int error_number = errno;
      close_pipe(wake_pipe);
      close_pipe(termination_pipe);
      throw std::system_error(error_number, std::generic_category(), "pipe2");
    }
  }
}

// The signals that only a terminal's dialogue handles.
bool for_the_terminal_only(int signal_number) {
  return signal_number == SIGTSTP || signal_number == SIGCONT || signal_number == SIGWINCH;
}

}  // namespace

SignalHandlers::SignalHandlers(Use use) {
  if (installed.load()) throw std::logic_error("signal handlers installed twice");
  // Everything that can fail comes before the first change.
  auto state = std::make_unique<Saved>();
  // Not filled: only the kernel writes it, when a crash handler runs, and
  // filling it would touch all of its pages at start-up.
  state->crash_stack = std::make_unique_for_overwrite<char[]>(crash_stack_size);
  open_pipes();
  installed = true;
  interrupt_terminates = use == Use::without_terminal;
  interrupt_noted = stop_noted = continue_noted = resize_noted = terminate_noted = termination_kept = 0;
  wake_pipe_filled = false;

  stack_t stack{};
  stack.ss_sp = state->crash_stack.get();
  stack.ss_size = crash_stack_size;
  state->stack_replaced = ::sigaltstack(&stack, &state->stack) == 0;

  const sigset_t mask = noted_signal_mask();
  // A terminating signal interrupts a system call that waits (an open of a
  // FIFO), so that the call can end the run; the others restart it.
  for (std::size_t i = 0; i < noted_signals.size(); ++i) {
    const int signal_number = noted_signals[i];
    if (use == Use::without_terminal && for_the_terminal_only(signal_number)) continue;
    const bool terminating =
        is_terminating(signal_number) || (signal_number == SIGINT && interrupt_terminates);
    install(signal_number, note_signal, terminating ? 0 : SA_RESTART, mask, &state->noted[i]);
    state->noted_installed[i] = true;
  }
  for (std::size_t i = 0; i < crash_signals.size(); ++i) {
    install(crash_signals[i], crash, SA_RESETHAND | SA_NODEFER | SA_ONSTACK, mask, &state->crash[i]);
  }
  for (std::size_t i = 0; i < ignored_signals.size(); ++i) {
    install(ignored_signals[i], SIG_IGN, 0, mask, &state->ignored[i]);
  }
  saved = state.release();
}

SignalHandlers::~SignalHandlers() {
  for (std::size_t i = 0; i < noted_signals.size(); ++i) {
    if (saved->noted_installed[i]) ::sigaction(noted_signals[i], &saved->noted[i], nullptr);
  }
  for (std::size_t i = 0; i < crash_signals.size(); ++i)
    ::sigaction(crash_signals[i], &saved->crash[i], nullptr);
  for (std::size_t i = 0; i < ignored_signals.size(); ++i) {
    ::sigaction(ignored_signals[i], &saved->ignored[i], nullptr);
  }
  if (saved->stack_replaced) ::sigaltstack(&saved->stack, nullptr);
  delete saved;
  saved = nullptr;
  close_pipe(wake_pipe);
  close_pipe(termination_pipe);
  installed = false;
}

int SignalHandlers::termination_descriptor() const { return termination_pipe[0]; }

int SignalHandlers::termination_signal() const { return termination_kept.load(); }

bool SignalHandlers::write_signals_ignored() const { return true; }

int SignalHandlers::wake_descriptor() const { return wake_pipe[0]; }

console::NotedSignals SignalHandlers::take_notes() {
  // Empty the pipe first, and only when a byte went into it since the last
  // time: a signal noted after this leaves its byte (and its mark) for the
  // next wait even when its flag is taken now. A handler sets its flag
  // before the mark, so without the mark every flag has been taken already.
  if (!wake_pipe_filled.exchange(false)) return {};
  char bytes[64];
  while (::read(wake_pipe[0], bytes, sizeof bytes) > 0) {
  }
  console::NotedSignals notes;
  notes.interrupt = interrupt_noted.exchange(0) != 0;
  notes.stop = stop_noted.exchange(0) != 0;
  notes.continued = continue_noted.exchange(0) != 0;
  notes.resized = resize_noted.exchange(0) != 0;
  notes.terminate_signal = terminate_noted.exchange(0);
  return notes;
}

void SignalHandlers::stop_process() {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  struct sigaction ours {};
  ::sigaction(SIGTSTP, &default_action, &ours);
  sigset_t stop_only;
  sigemptyset(&stop_only);
  sigaddset(&stop_only, SIGTSTP);
  sigset_t before;
  ::sigprocmask(SIG_UNBLOCK, &stop_only, &before);
  ::raise(SIGTSTP);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  ::sigaction(SIGTSTP, &ours, nullptr);
}

}  // namespace runtime
