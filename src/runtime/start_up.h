// The entry of the process: the start-up of the run-time services, then the
// conversion run, then the ending of whichever way the run ended.
#pragma once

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

}  // namespace runtime
