// The program entry: the start-up of the run-time services, then the
// conversion run.
#include "conversion/conversion_run.h"
#include "runtime/start_up.h"

int main() { return runtime::start_program(conversion::run_conversion); }
