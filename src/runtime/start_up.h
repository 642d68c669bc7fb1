// The entry of the process: the start-up of the run-time services, then the
// conversion run, then the ending of whichever way the run ended.
#pragma once

namespace runtime {

// Runs the start-up steps, then `run` (the conversion run), and ends the run
// as it ended (normal end, error report, break, signal). Gives the exit
// status for main to return. Once a process: the signal handlers it installs
// stay until the process exits.
int start_program(void (*run)());

}  // namespace runtime
