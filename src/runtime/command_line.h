// The command line. No argument starts the dialogue. `--help` and
// `--version` answer and end the process before anything touches the
// terminal. Otherwise the arguments ask for logs to be converted (or
// checked) without the dialogue: options and log names in any order, `--`
// ending the options, short options joined or apart. A wrong option or
// value is refused with one line for standard error and exit status 2.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "files/channels.h"

namespace runtime {

inline constexpr int exit_status_usage = 2;

// The name that stands for standard input as a log, standard output as the
// overlay: the files' name for the standard streams.
using files::standard_stream_name;
inline constexpr int default_line_width = 3;
inline constexpr int default_colour = 1;

// What the command line asks for, when it asks for an answer: the texts for
// standard output and standard error, and the exit status.
struct CommandLineAnswer {
  std::string standard_output;
  std::string standard_error;
  int exit_status = 0;
};

// The logs to convert without the dialogue, and how. Names are the host's,
// as the arguments give them.
struct ConversionRequest {
  std::vector<std::string> logs;        // at least one
  std::optional<std::string> output;    // -o: the one log's overlay ("-": standard output)
  int line_width = default_line_width;  // 0 to 9
  int colour = default_colour;          // 1 to 9
  bool check = false;                   // --check: read each log, write nothing, report
  bool verbose = false;                 // -v: the summary of each overlay written
};

// No arguments: the dialogue.
struct DialogueRequest {};

using CommandLine = std::variant<DialogueRequest, CommandLineAnswer, ConversionRequest>;

// The program's name and version as `--version` prints them.
std::string_view version_line();

// Reads the arguments after the program's name. The first wrong argument
// decides the refusal; when every argument is right, the first `--help` or
// `--version` decides the answer; otherwise the logs are converted.
CommandLine read_command_line(std::span<const std::string_view> arguments);

}  // namespace runtime
