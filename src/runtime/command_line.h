// The command line: `--help` and `--version` answer and end the process
// before anything touches the terminal; no argument starts the run; any
// other argument is refused.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace runtime {

inline constexpr int exit_status_usage = 2;

// What the command line asks for, when it asks for anything but the run:
// the texts for standard output and standard error, and the exit status.
struct CommandLineAnswer {
  std::string standard_output;
  std::string standard_error;
  int exit_status = 0;
};

// The program's name and version as `--version` prints them.
std::string_view version_line();

// Reads the arguments after the program's name. Gives nothing when there are
// none (the run starts); the help or the version line when every argument is
// `--help` or `--version` (the first of them decides); otherwise one line for
// standard error that names the first other argument, with exit status 2.
std::optional<CommandLineAnswer> answer_command_line(std::span<const std::string_view> arguments);

}  // namespace runtime
