/*
 * Sorts the program's arguments into a request for the dialogue, a conversion request, or an
 * answer holding the texts and exit status to give. read_command_line walks the arguments once and
 * gathers what it finds in a Reading; long and short spellings share take_value, which checks and
 * stores a value. The first wrong argument ends the walk with a refusal, so no half-read request
 * gets out. Rules that join several arguments are checked after the walk, because options may
 * follow the logs they apply to.
 */
#include "runtime/command_line.h"

#include <optional>

#include "runtime/program_end.h"

namespace runtime {
namespace {

// The option names and ranges here repeat those tested in the functions below, so a change there
// needs one here too.
constexpr std::string_view help_text =
    "Usage: spur7\n"
    "  or:  spur7 [OPTION]... LOG...\n"
    "  or:  spur7 --check LOG...\n"
    "Converts the position log of a GPS receiver, a text table, into an ASCII\n"
    "overlay file for a topographic map program.\n"
    "\n"
    "Without arguments spur7 shows an 80x25 text screen with a German dialogue\n"
    "and asks for the log's name, the overlay's name, the line width (0 to 9)\n"
    "and the colour (1 to 9). Names are opened relative to the current directory.\n"
    "Scripted, with no terminal: the keys on standard input, CR ending a name,\n"
    "what the screen would show on standard output:\n"
    "  printf 'ride.txt\\rride.ovl\\r31' >keys\n"
    "  setsid -w spur7 <keys >transcript\n"
    "\n"
    "With LOG arguments spur7 converts each LOG into an overlay, one after the\n"
    "other, without the dialogue: nothing is drawn and no key is read. The\n"
    "overlay of tracks/ride.txt is tracks/ride.ovl (the last extension replaced\n"
    "by .ovl). Names are used as the shell gives them. A failure names the file\n"
    "on standard error; the other logs are still converted.\n"
    "\n"
    "  -o, --output=FILE   write the overlay to FILE (one LOG only); - is\n"
    "                      standard output\n"
    "  -w, --width=N       the line width, 0 to 9 (default 3)\n"
    "  -c, --colour=N      the colour, 1 to 9 (default 1): 1 red, 2 green, 3 blue,\n"
    "      --color=N       4 yellow, 5 black, 6 white, 7 black (very thin), 8 pink,\n"
    "                      9 light blue\n"
    "      --check         read each LOG and write nothing: print what it would\n"
    "                      convert into, and a warning for each track point whose\n"
    "                      coordinates are not plain decimal numbers\n"
    "  -v, --verbose       print the same summary for each overlay written\n"
    "      --help          show this help and exit\n"
    "      --version       show the version and exit\n"
    "  LOG - is standard input (with -o); -- ends the options.\n"
    "\n"
    "Examples:\n"
    "  spur7 ride.txt                  writes ride.ovl, red, line width 3\n"
    "  spur7 -w 5 -c 3 tracks/*.txt    one overlay beside each log\n"
    "  spur7 -o - ride.txt | less      the overlay on standard output\n"
    "  spur7 --check ride.txt          what ride.txt would convert into\n"
    "\n"
    "Exit status:\n"
    "  0    the overlay is written (\"Fertig\"); every LOG converted;\n"
    "       --check: every LOG would convert without a warning\n"
    "  1    an error report; or standard input ended during a key choice;\n"
    "       a LOG failed; --check: a warning or a LOG that would fail\n"
    "  2    a wrong argument\n"
    "  130  a break (Ctrl+C)\n"
    "  128+n  the signal n (SIGHUP 129, SIGINT 130, SIGQUIT 131, SIGTERM 143)\n"
    "  255  a low-level failure of the run-time services (none can occur on this host)\n"
    "\n"
    "The whole description, with every message: man spur7\n";

// SPUR7_VERSION is joined by literal concatenation, so it must be a macro that expands to a string
// literal. The line end is left to the caller.
constexpr std::string_view version_text = "spur7 " SPUR7_VERSION;

// `what` comes without closing punctuation, because "; try" follows it directly. Standard output
// stays empty.
CommandLineAnswer refusal(const std::string& what) {
  return CommandLineAnswer{"", "spur7: " + what + "; try 'spur7 --help' for more information.\n",
                           exit_status_usage};
}

// The options that take a value, by their long and short names.
enum class Valued { output, width, colour };

struct Reading {
  ConversionRequest request;
  // Keeps the whole argument with its dashes, as a view that must not outlive the arguments.
  std::optional<std::string_view> first_answer;  // "--help" or "--version"
};

// Sets the option's value; the refusal when the value is wrong.
std::optional<CommandLineAnswer> take_value(Reading& reading, Valued option, std::string_view shown,
                                            std::string_view value) {
  if (option == Valued::output) {
    // Catches both `--output=` and `-o ''`.
    if (value.empty()) return refusal("option '" + std::string(shown) + "' needs a file name");
    reading.request.output = std::string(value);
    return std::nullopt;
  }
  const char lowest = option == Valued::width ? '0' : '1';
  // The length is tested first, so value[0] is never read from an empty value. With exactly one
  // digit let through, subtracting '0' gives the number: `-w 0` stores 0, while `-c 0`, `-w 07`
  // and `-w +3` are refused.
  if (value.size() != 1 || value[0] < lowest || value[0] > '9') {
    const char* what = option == Valued::width ? "line width" : "colour";
    const char* range = option == Valued::width ? "0 to 9" : "1 to 9";
    return refusal("invalid " + std::string(what) + " '" + std::string(value) + "' for '" +
                   std::string(shown) + "' (" + range + ")");
  }
  (option == Valued::width ? reading.request.line_width : reading.request.colour) = value[0] - '0';
  return std::nullopt;
}

// Takes the name without dashes or "=value" and compares it whole, so a shortened `--out` ends as
// an unrecognized option.
std::optional<Valued> valued_long(std::string_view name) {
  if (name == "output") return Valued::output;
  if (name == "width") return Valued::width;
  if (name == "colour" || name == "color") return Valued::colour;
  return std::nullopt;
}

std::optional<Valued> valued_short(char letter) {
  switch (letter) {
    case 'o': return Valued::output;
    case 'w': return Valued::width;
    case 'c': return Valued::colour;
    default: return std::nullopt;
  }
}

}  // namespace

std::string_view version_line() { return version_text; }

CommandLine read_command_line(std::span<const std::string_view> arguments) {
  // Only a wholly empty command line asks for the dialogue; a lone `--` or `-v` goes on and is
  // refused for want of a log.
  if (arguments.empty()) return DialogueRequest{};
  Reading reading;
  bool options_ended = false;
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    const std::string_view argument = arguments[at];
    const bool has_next = at + 1 < arguments.size();
    // A lone "-" must be caught before the dash tests, or it would reach the short-option loop,
    // which has no letter to read there, and vanish. After "--", even `-v` is a log.
    if (options_ended || argument == standard_stream_name || !argument.starts_with('-')) {
      reading.request.logs.emplace_back(argument);
    } else if (argument == "--") {
      options_ended = true;
    } else if (argument.starts_with("--")) {
      const std::string_view body = argument.substr(2);
      const std::size_t equals = body.find('=');
      // Splits at the first '=': `--output=a=b` gives the name "output" and the value "a=b".
      // Without one, `equals` is npos and substr takes the whole body.
      const std::string_view name = body.substr(0, equals);
      if (const std::optional<Valued> option = valued_long(name)) {
        std::string_view value;
        if (equals != std::string_view::npos) {
          value = body.substr(equals + 1);
        } else if (has_next) {
          // The next argument is consumed whatever it looks like, so `--output --check` names a
          // file "--check".
          value = arguments[++at];
        } else {
          return refusal("option '--" + std::string(name) + "' requires an argument");
        }
        if (auto refused =
                take_value(reading, *option, std::string(argument.substr(0, 2 + name.size())), value)) {
          return *refused;
        }
        continue;
      }
      const bool known = name == "check" || name == "verbose" || name == "help" || name == "version";
      if (!known) return refusal("unrecognized option '" + std::string(argument) + "'");
      if (equals != std::string_view::npos) {
        return refusal("option '--" + std::string(name) + "' doesn't allow an argument");
      }
      if (name == "check") reading.request.check = true;
      if (name == "verbose") reading.request.verbose = true;
      // Only noted here, so that a wrong argument further on is still refused. Of `--version
      // --help`, the first is answered.
      if ((name == "help" || name == "version") && !reading.first_answer) reading.first_answer = argument;
    } else {
      // One or more short options joined; a valued one takes the rest of
      // the argument, or the next argument.
      for (std::size_t letter = 1; letter < argument.size(); ++letter) {
        const char option_letter = argument[letter];
        const std::string shown{'-', option_letter};
        if (const std::optional<Valued> option = valued_short(option_letter)) {
          // In `-vw5`, v sets verbose and w takes "5"; in `-wv`, w takes "v" and is refused.
          std::string_view value = argument.substr(letter + 1);
          if (value.empty()) {
            if (!has_next) return refusal("option requires an argument -- '" + shown.substr(1) + "'");
            value = arguments[++at];
          }
          if (auto refused = take_value(reading, *option, shown, value)) return *refused;
          // The rest of this argument was the value, so its characters must not be read as
          // options.
          break;
        }
        if (option_letter != 'v') return refusal("invalid option -- '" + shown.substr(1) + "'");
        reading.request.verbose = true;
      }
    }
  }
  // Answered before the checks on logs, so `--help` needs none.
  if (reading.first_answer == "--help")
    return CommandLineAnswer{std::string(help_text), "", exit_status_normal};
  if (reading.first_answer)
    return CommandLineAnswer{std::string(version_text) + "\n", "", exit_status_normal};

  const ConversionRequest& request = reading.request;
  if (request.logs.empty()) return refusal("no log given");
  // A check writes no overlay, so several logs may then stand beside `-o`.
  if (request.output && request.logs.size() > 1 && !request.check) {
    return refusal("option '-o' names the overlay of one log, and " + std::to_string(request.logs.size()) +
                   " logs are given");
  }
  if (!request.output && !request.check) {
    // Standard input has no file name from which an overlay's name could be made, so it needs `-o`
    // unless the run only checks.
    for (const std::string& log : request.logs) {
      if (log == standard_stream_name) return refusal("the log '-' (standard input) needs '-o'");
    }
  }
  return reading.request;
}

}  // namespace runtime
