// The entry of the process: the start-up of the run-time services, then the
// conversion run, then the ending of whichever way the run ended.
#pragma once

#include <functional>

namespace runtime {

// Runs the start-up steps, then `run` (the conversion run), and ends the run
// as it ended (normal end, error report, break, signal). Gives the exit
// status for main to return. Once a process: the signal handlers it installs
// stay until the process exits.
int start_program(void (*run)());

// A standard stream that is closed gets /dev/null, before anything else is
// opened: otherwise the first descriptor the process opens (a pipe of the
// signal handlers, the log) would stand in for it. A closed standard input
// is then one that has ended; a closed standard output takes its bytes
// nowhere.
void open_closed_standard_streams();

// Runs `run` (the conversion of a request) as a process without a terminal
// runs: closed standard streams opened on /dev/null, the floating-point
// setting of every run, terminating signals (SIGTERM, SIGHUP, SIGQUIT and
// SIGINT) noted for the files' waits, SIGPIPE and SIGXFSZ ignored, stop
// signals left as they are. Gives run's exit status; an exception that
// escapes it ends with the failure status.
int run_without_terminal(const std::function<int()>& run);

// The one line on standard error that says a write into redirected standard
// output failed with `error_number`; a failure to write it changes nothing.
void report_standard_output_failure(int error_number);

}  // namespace runtime
