// The program entry: the command line, answered before anything touches the
// terminal; then the start-up of the run-time services and the conversion
// run.
#include <cstdio>
#include <string_view>
#include <vector>

#include "conversion/conversion_run.h"
#include "runtime/command_line.h"
#include "runtime/program_end.h"
#include "runtime/start_up.h"

namespace {

// Writes `text` to `stream`; false when it could not be written whole.
bool write_all(std::FILE* stream, std::string_view text) {
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (const auto answer = runtime::answer_command_line(arguments)) {
      const bool written =
          write_all(stdout, answer->standard_output) && write_all(stderr, answer->standard_error);
      return written ? answer->exit_status : runtime::exit_status_failure;
    }
    return runtime::start_program(conversion::run_conversion);
  } catch (...) {
    // Only what the ending itself let through comes here, or a failing
    // allocation while the arguments are answered.
    return runtime::end_after_escaped_exception();
  }
}
