// The program entry: the start-up of the run-time services, then the
// conversion run.
#include "conversion/conversion_run.h"
#include "runtime/program_end.h"
#include "runtime/start_up.h"

int main() {
  try {
    return runtime::start_program(conversion::run_conversion);
  } catch (...) {
    // Only what the ending itself let through comes here.
    return runtime::end_after_escaped_exception();
  }
}
