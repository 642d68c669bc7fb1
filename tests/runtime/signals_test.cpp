#include "runtime/signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "console/terminal.h"
#include "files/posix_file_host.h"
#include "support/pseudo_terminal.h"

namespace runtime {
namespace {

constexpr std::array handled{SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH, SIGSEGV,
                             SIGBUS,  SIGILL,  SIGABRT, SIGFPE,  SIGPIPE, SIGXFSZ, SIGUSR1,  SIGALRM,
                             SIGTRAP, SIGSYS,  SIGPWR,  SIGIO,   SIGXCPU, SIGPROF, SIGVTALRM};

struct sigaction disposition_of(int signal_number) {
  struct sigaction now {};
  ::sigaction(signal_number, nullptr, &now);
  return now;
}

// A disposition as the C library hands it to the system (it adds a flag of
// its own to every one it sets), so that set and found ones compare.
struct sigaction set_disposition_of(int signal_number) {
  struct sigaction now = disposition_of(signal_number);
  ::sigaction(signal_number, &now, nullptr);
  return disposition_of(signal_number);
}

bool same_disposition(const struct sigaction& a, const struct sigaction& b) {
  if (a.sa_handler != b.sa_handler || a.sa_flags != b.sa_flags) return false;
  for (int s = 1; s < NSIG; ++s) {
    // Signal sets have no comparison of their own, so membership is compared signal by signal.
    if (sigismember(&a.sa_mask, s) != sigismember(&b.sa_mask, s)) return false;
  }
  return true;
}

bool woken(int descriptor) {
  pollfd ready{descriptor, POLLIN, 0};
  // A zero timeout only asks whether the descriptor is readable now and never blocks the test.
  return ::poll(&ready, 1, 0) == 1;
}

TEST(SignalHandlers, PutBackTheDispositionsTheyReplaced) {
  struct sigaction custom {};
  custom.sa_handler = SIG_IGN;
  custom.sa_flags = SA_RESTART;
  struct sigaction kept_winch {};
  ::sigaction(SIGWINCH, &custom, &kept_winch);
  std::array<struct sigaction, handled.size()> before;
  for (std::size_t i = 0; i < handled.size(); ++i) before[i] = set_disposition_of(handled[i]);
  const struct sigaction last_real_time_before = set_disposition_of(SIGRTMAX);
  {
    SignalHandlers handlers;
    EXPECT_EQ(disposition_of(SIGPIPE).sa_handler, SIG_IGN);
    EXPECT_EQ(disposition_of(SIGXFSZ).sa_handler, SIG_IGN);
    for (const int interrupting : {SIGTERM, SIGUSR2, SIGRTMIN, SIGRTMAX, SIGTSTP}) {
      EXPECT_EQ(disposition_of(interrupting).sa_flags & SA_RESTART, 0)
          << "a waiting system call is interrupted by signal " << interrupting;
      EXPECT_NE(disposition_of(interrupting).sa_handler, SIG_DFL) << "signal " << interrupting;
    }
    EXPECT_NE(disposition_of(SIGINT).sa_flags & SA_RESTART, 0);
    EXPECT_NE(disposition_of(SIGINT).sa_handler, before[0].sa_handler);
    EXPECT_THROW(SignalHandlers second, std::logic_error);
  }
  for (std::size_t i = 0; i < handled.size(); ++i) {
    EXPECT_TRUE(same_disposition(disposition_of(handled[i]), before[i])) << "signal " << handled[i];
  }
  EXPECT_TRUE(same_disposition(disposition_of(SIGRTMAX), last_real_time_before));
  ::sigaction(SIGWINCH, &kept_winch, nullptr);
}

TEST(SignalHandlers, NoteEachSignalForTheProgramsFlow) {
  SignalHandlers handlers;
  EXPECT_EQ(handlers.take_notes(), console::NotedSignals{});
  struct Case {
    int signal_number;
    console::NotedSignals noted;
  };
  // clang-format off
  const Case cases[] = {
      {SIGINT, {.interrupt = true}},         {SIGTSTP, {.stop = true}},
      {SIGCONT, {.continued = true}},        {SIGWINCH, {.resized = true}},
      {SIGTERM, {.terminate_signal = SIGTERM}}, {SIGHUP, {.terminate_signal = SIGHUP}},
      {SIGQUIT, {.terminate_signal = SIGQUIT}}, {SIGALRM, {.terminate_signal = SIGALRM}},
      {SIGUSR1, {.terminate_signal = SIGUSR1}}, {SIGRTMIN + 3, {.terminate_signal = SIGRTMIN + 3}},
  };
  // clang-format on
  int kept = 0;
  for (const Case& c : cases) {
    ASSERT_EQ(::raise(c.signal_number), 0);
    EXPECT_TRUE(woken(handlers.wake_descriptor())) << "signal " << c.signal_number;
    EXPECT_EQ(handlers.take_notes(), c.noted) << "signal " << c.signal_number;
    EXPECT_FALSE(woken(handlers.wake_descriptor()));
    EXPECT_EQ(handlers.take_notes(), console::NotedSignals{});
    // A stop also wakes the waits for files, until they serve it.
    EXPECT_EQ(woken(handlers.stop_descriptor()), c.signal_number == SIGTSTP) << "signal " << c.signal_number;
    handlers.serve_stop();
    EXPECT_FALSE(woken(handlers.stop_descriptor()));
    // The file host's watch keeps the last terminating signal, taken or not.
    if (c.noted.terminate_signal != 0) kept = c.noted.terminate_signal;
    EXPECT_EQ(handlers.termination_signal(), kept) << "signal " << c.signal_number;
    EXPECT_EQ(woken(handlers.termination_descriptor()), kept != 0) << "signal " << c.signal_number;
  }
  ::raise(SIGINT);
  ::raise(SIGWINCH);
  EXPECT_EQ(handlers.take_notes(), (console::NotedSignals{.interrupt = true, .resized = true}));
}

TEST(SignalHandlers, WritesIntoAClosedPipeFailInsteadOfEndingTheProcess) {
  SignalHandlers handlers;
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  ::close(pipe_ends[0]);
  // With the reading end closed, the default SIGPIPE would end the test process here.
  EXPECT_EQ(::write(pipe_ends[1], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  // The file host, trusting the handlers, writes without holding the signal off.
  const files::ScopedTerminationWatch watching(handlers);
  const std::uint8_t byte = 'x';
  const files::Transferred written = files::PosixFileHost{}.write(pipe_ends[1], {&byte, 1});
  EXPECT_EQ(written.failure, files::HostFailure::broken_pipe);
  EXPECT_EQ(written.count, 0u);
  ::close(pipe_ends[1]);
}

TEST(SignalHandlers, AWriteBeyondTheFileSizeLimitIsShortInsteadOfEndingTheProcess) {
  char path[] = "/tmp/spur7-limit-XXXXXX";
  const int descriptor = ::mkstemp(path);
  ASSERT_GE(descriptor, 0);
  // The limit holds for the whole process, so it is lowered in a child. The file is empty and the
  // limit 512 bytes: of 600 bytes, 512 are written and the remaining 88 are refused, which the
  // file host reports as no space. The child exits with 100 if the limit could not be set and 101
  // on a wrong result.
  const pid_t child = ::fork();
  if (child == 0) {
    SignalHandlers handlers;
    const files::ScopedTerminationWatch watching(handlers);
    const rlimit limit{512, 512};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(100);
    const std::string bytes(600, 'a');
    const files::Transferred written = files::PosixFileHost{}.write(
        descriptor, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    ::_exit(written.count == 512 && written.failure == files::HostFailure::no_space ? 0 : 101);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(descriptor);
  ::unlink(path);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Runs `child` in a forked process of a process group of its own (a job
// that its parent controls, as a shell does) and gives the wait status.
template <class Child>
pid_t start_child(Child child) {
  // Parent and child both set the group, so it is in place whichever runs first. A group with a
  // parent outside it in the same session is not orphaned; in an orphaned group the system would
  // discard the stop of SIGTSTP.
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    child();
    ::_exit(0);
  }
  ::setpgid(pid, pid);
  return pid;
}

TEST(SignalHandlers, StopTheProcessAsTheTerminalStopDoesUntilContinued) {
  pid_t pid = start_child([] {
    SignalHandlers handlers;
    // Returns only once the parent has sent SIGCONT.
    handlers.stop_process();
    // Continued: the handler is back and the stop is noted, not taken.
    ::raise(SIGTSTP);
    ::_exit(handlers.take_notes().stop ? 7 : 8);
  });
  int status = 0;
  // Without WUNTRACED the wait would not report a stopped child and would block for good.
  ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
  ASSERT_TRUE(WIFSTOPPED(status));
  EXPECT_EQ(WSTOPSIG(status), SIGTSTP);
  ::kill(pid, SIGCONT);
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

enum class Crash { memory_fault, abort_call, raised_fpe, raised_illegal, raised_bus };

void crash(Crash how) {
  switch (how) {
    case Crash::memory_fault: {
      // The page allows no access, so the write below is a genuine fault, unlike the raised
      // signals. The volatile access keeps the write from being optimized away.
      void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      *static_cast<volatile int*>(page) = 1;
      break;
    }
    case Crash::abort_call: std::abort();
    case Crash::raised_fpe: ::raise(SIGFPE); break;
    case Crash::raised_illegal: ::raise(SIGILL); break;
    case Crash::raised_bus: ::raise(SIGBUS); break;
  }
}

class CrashRestoresTheTerminal : public testing::TestWithParam<std::pair<Crash, int>> {};

TEST_P(CrashRestoresTheTerminal, ThenEndsByTheSameSignal) {
  const Crash how = GetParam().first;
  const int expected_signal = GetParam().second;
  support::PseudoTerminal pty;
  // Taken before the child changes the terminal, as the state that has to be back after the crash.
  termios found = pty.modes();
  int slave = pty.slave_copy();
  // The crash ends the child without running destructors, so the terminal can only be restored
  // from within the signal handling. The handlers are created first because the terminal is given
  // a pointer to them.
  pid_t pid = start_child([&] {
    SignalHandlers handlers;
    console::Terminal terminal(slave, &handlers);
    terminal.write_terminal("\x1b[?25l\x1b[4 q");
    crash(how);
  });
  ::close(slave);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // The child must still die by the signal, so that its parent sees a crash and not an ordinary
  // exit.
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), expected_signal);
  EXPECT_TRUE(support::same_modes(pty.modes(), found));
  std::string sent = pty.read_output();
  // The leading sequence, which turns off line wrap, comes from the terminal object and the next
  // two from the test. The hand-back bytes must follow exactly once.
  EXPECT_EQ(sent, std::string("\x1b[?7l\x1b[?25l\x1b[4 q") + std::string(console::hand_back_bytes));
}

INSTANTIATE_TEST_SUITE_P(Crashes, CrashRestoresTheTerminal,
                         testing::Values(std::pair{Crash::memory_fault, SIGSEGV},
                                         std::pair{Crash::abort_call, SIGABRT},
                                         std::pair{Crash::raised_fpe, SIGFPE},
                                         std::pair{Crash::raised_illegal, SIGILL},
                                         std::pair{Crash::raised_bus, SIGBUS}));

}  // namespace
}  // namespace runtime
