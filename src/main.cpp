// The program entry: the command line, answered before anything touches the
// terminal; then either the conversions that it asks for, without a
// terminal, or the start-up of the run-time services and the dialogue.
#include <cstdio>
#include <string_view>
#include <variant>
#include <vector>

#include "conversion/command_line_run.h"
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
    const runtime::CommandLine command_line = runtime::read_command_line(arguments);
    if (const auto* answer = std::get_if<runtime::CommandLineAnswer>(&command_line)) {
      const bool written =
          write_all(stdout, answer->standard_output) && write_all(stderr, answer->standard_error);
      return written ? answer->exit_status : runtime::exit_status_failure;
    }
    if (const auto* request = std::get_if<runtime::ConversionRequest>(&command_line)) {
      return runtime::run_without_terminal([request] { return conversion::convert_logs(*request); });
    }
    return runtime::start_program(conversion::run_conversion);
  } catch (...) {
    // Only what the ending itself let through comes here, or a failing
    // allocation while the arguments are answered.
    return runtime::end_after_escaped_exception();
  }
}
