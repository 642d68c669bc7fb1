// The signal handlers of a run. They only note a signal (a flag and a byte
// into a pipe that the terminal's wait watches); everything else happens in
// the program's own flow:
//   SIGINT                   the Ctrl+Break of this keyboard
//   SIGTERM, SIGHUP, SIGQUIT end the run (exit status 128 + signal), also
//   and every other signal   while a file keeps it waiting: they interrupt
//   whose default action     system calls (no SA_RESTART) and make the
//   ends the process         termination descriptor readable. The others:
//                            SIGTRAP, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU,
//                            SIGVTALRM, SIGPROF, SIGIO, SIGSYS, SIGSTKFLT,
//                            SIGPWR and the real-time signals from SIGRTMIN
//                            to SIGRTMAX (SIGKILL cannot be handled)
//   SIGTSTP, SIGCONT         hand the terminal back and stop; take it again.
//                            SIGTSTP interrupts system calls too and makes
//                            the stop descriptor readable, so that a wait
//                            for a file can serve it
//   SIGWINCH                 paint the screen again
// SIGPIPE and SIGXFSZ are ignored, so that writes into a closed pipe fail
// with EPIPE and a write beyond the file-size limit is a short write. A
// crash (SIGSEGV, SIGBUS, SIGILL, SIGABRT, SIGFPE) puts the terminal's modes
// back at once and then ends the process by the same signal.
//
// Without a terminal (the command line's conversions) SIGINT ends the run
// as SIGTERM does (exit status 130), and SIGTSTP, SIGCONT and SIGWINCH keep
// their dispositions: the process stops as any other does.
#pragma once

#include <cstdint>

#include "console/console_host.h"
#include "files/file_host.h"

namespace runtime {

class SignalHandlers final : public console::SignalNotes, public files::TerminationWatch {
 public:
  enum class Use : std::uint8_t { dialogue, without_terminal };

  // Installs the handlers, keeping the dispositions (and the alternate
  // signal stack) they replace. One set is installed at a time; a second
  // one throws std::logic_error.
  explicit SignalHandlers(Use use = Use::dialogue);
  // Puts the replaced dispositions and signal stack back exactly.
  ~SignalHandlers() override;
  SignalHandlers(const SignalHandlers&) = delete;
  SignalHandlers& operator=(const SignalHandlers&) = delete;

  int wake_descriptor() const override;
  console::NotedSignals take_notes() override;
  // Lets SIGTSTP take its default action, so that the process stops as the
  // shell expects, and installs the handler again once it is continued. In
  // a process group that no shell controls the system discards the stop and
  // this returns at once.
  void stop_process() override;

  // Readable from the first terminating signal on, for good.
  int termination_descriptor() const override;
  // The last terminating signal noted, 0 for none; take_notes leaves it.
  int termination_signal() const override;
  // True: these handlers ignore SIGPIPE and SIGXFSZ.
  bool write_signals_ignored() const override;
  // Readable from a stop request on until serve_stop.
  int stop_descriptor() const override;
  // Empties the stop descriptor; the stop itself stays noted for
  // take_notes, whose caller serves it.
  void serve_stop() const override;
};

}  // namespace runtime
