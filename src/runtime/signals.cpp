#include "runtime/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <span>
#include <stdexcept>
#include <system_error>

#include "console/terminal.h"

namespace runtime {
namespace {

// The signals the run serves in its own flow, each with a meaning of its own.
inline constexpr std::array served_signals{SIGINT, SIGTSTP, SIGCONT, SIGWINCH};
// The signals that end the run as SIGTERM does, besides the real-time ones:
// every signal whose default action ends the process, but SIGKILL (which no
// handler can take), SIGINT (the break key), the crash signals and the two
// ignored ones below.
inline constexpr std::array fixed_terminating_signals{
    SIGTERM,   SIGHUP,  SIGQUIT,   SIGTRAP, SIGUSR1, SIGUSR2,
    SIGALRM,   SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};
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
// Without a terminal SIGINT ends the run: there is no line entry to break.
std::atomic<bool> interrupt_terminates{false};
int wake_pipe[2] = {-1, -1};
// Readable from the first terminating signal on: it is never emptied.
int termination_pipe[2] = {-1, -1};
// Readable after a stop request, for the waits for files; emptied by
// serve_stop.
int stop_pipe[2] = {-1, -1};

// Every signal that the handlers take, in the order they are installed.
struct Taken {
  std::array<int, NSIG> numbers{};
  std::size_t count = 0;
  void add(int signal_number) { numbers[count++] = signal_number; }
  std::span<const int> all() const { return {numbers.data(), count}; }
};

// The terminating signals: the fixed ones, then the real-time signals that
// the C library leaves to programs.
Taken terminating_signals() {
  Taken terminating;
  for (int signal_number : fixed_terminating_signals) terminating.add(signal_number);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
    terminating.add(signal_number);
  return terminating;
}

struct Saved {
  Taken taken;
  // The dispositions replaced, by signal number: only those of `taken` are
  // written and read.
  std::array<struct sigaction, NSIG> replaced;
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
      if (interrupt_terminates.load()) {
        terminate_noted.store(signal_number);
        termination_kept.store(signal_number);
        wake(termination_pipe[1], signal_number);
        break;
      }
      interrupt_noted.store(1);
      break;
    case SIGTSTP:
      stop_noted.store(1);
      wake(stop_pipe[1], signal_number);
      break;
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

// The disposition is the default again (SA_RESETHAND) and the signal is not
// blocked (SA_NODEFER), so raising it ends the process at once; a fault
// that returns here would strike again with the default action.
void crash(int signal_number) {
  console::Terminal::restore_after_crash();
  ::raise(signal_number);
}

// The signals held off while any of the handlers runs: the noted ones.
sigset_t noted_signal_mask(const Taken& terminating) {
  sigset_t mask;
  sigemptyset(&mask);
  for (int noted : served_signals) sigaddset(&mask, noted);
  for (int noted : terminating.all()) sigaddset(&mask, noted);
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

// Opens all the pipes, or none: the failure of either is thrown.
void open_pipes() {
  for (int* pipe_ends : {wake_pipe, termination_pipe, stop_pipe}) {
    if (::pipe2(pipe_ends, O_CLOEXEC | O_NONBLOCK) != 0) {
      const int error_number = errno;
      close_pipe(wake_pipe);
      close_pipe(termination_pipe);
      close_pipe(stop_pipe);
      throw std::system_error(error_number, std::generic_category(), "pipe2");
    }
  }
}

}  // namespace

SignalHandlers::SignalHandlers(Use use) {
  if (installed.load()) throw std::logic_error("signal handlers installed twice");
  // Everything that can fail comes before the first change.
  auto state = std::make_unique_for_overwrite<Saved>();
  // Not filled: only the kernel writes it, when a crash handler runs.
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

  const Taken terminating = terminating_signals();
  const sigset_t mask = noted_signal_mask(terminating);
  const auto take = [&](int signal_number, void (*handler)(int), int flags) {
    install(signal_number, handler, flags, mask, &state->replaced[static_cast<std::size_t>(signal_number)]);
    state->taken.add(signal_number);
  };
  // A terminating signal and a stop interrupt a system call that waits (an
  // open of a FIFO), so that the run can end or stop; the others restart it.
  // Without a terminal only SIGINT is served, as a terminating signal: the
  // stop and the window's signals keep their dispositions.
  for (int signal_number : served_signals) {
    if (use == Use::without_terminal) {
      if (signal_number == SIGINT) take(signal_number, note_signal, 0);
      continue;
    }
    take(signal_number, note_signal, signal_number == SIGTSTP ? 0 : SA_RESTART);
  }
  for (int signal_number : terminating.all()) take(signal_number, note_signal, 0);
  for (int signal_number : crash_signals) take(signal_number, crash, SA_RESETHAND | SA_NODEFER | SA_ONSTACK);
  for (int signal_number : ignored_signals) take(signal_number, SIG_IGN, 0);
  saved = state.release();
}

SignalHandlers::~SignalHandlers() {
  for (int signal_number : saved->taken.all())
    ::sigaction(signal_number, &saved->replaced[static_cast<std::size_t>(signal_number)], nullptr);
  if (saved->stack_replaced) ::sigaltstack(&saved->stack, nullptr);
  delete saved;
  saved = nullptr;
  close_pipe(wake_pipe);
  close_pipe(termination_pipe);
  close_pipe(stop_pipe);
  installed = false;
}

int SignalHandlers::termination_descriptor() const { return termination_pipe[0]; }

int SignalHandlers::termination_signal() const { return termination_kept.load(); }

bool SignalHandlers::write_signals_ignored() const { return true; }

int SignalHandlers::stop_descriptor() const { return stop_pipe[0]; }

void SignalHandlers::serve_stop() const {
  char bytes[64];
  while (::read(stop_pipe[0], bytes, sizeof bytes) > 0) {
  }
}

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
