/*
 * Sorts the command line into two outcomes: nothing, on which main starts the run, or a finished
 * answer of two texts and an exit status, which main writes out. Nothing is printed here, and the
 * answer owns copies of its texts, so it does not depend on the argument views.
 */
#include "runtime/command_line.h"

#include "runtime/program_end.h"

namespace runtime {
namespace {

constexpr std::string_view help_text =
    "Usage: spur7\n"
    "  or:  spur7 --help | --version\n"
    "Converts the position log of a GPS receiver, a text table, into an ASCII\n"
    "overlay file for a topographic map program. spur7 shows an 80x25 text screen\n"
    "with a German dialogue and asks for the log's name, the overlay's name, the\n"
    "line width (0 to 9) and the colour (1 to 9). Names are opened relative to the\n"
    "current directory.\n"
    "\n"
    "Scripted, with no terminal: the keys on standard input, CR ending a name,\n"
    "what the screen would show on standard output:\n"
    "  printf 'ride.txt\\rride.ovl\\r31' >keys\n"
    "  setsid -w spur7 <keys >transcript\n"
    "\n"
    "      --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Exit status:\n"
    "  0    the overlay is written (\"Fertig\")\n"
    "  1    an error report; or standard input ended during a key choice\n"
    "  2    a wrong argument\n"
    "  130  a break (Ctrl+C)\n"
    "  128+n  the signal n (SIGHUP 129, SIGQUIT 131, SIGTERM 143)\n"
    "  255  a low-level failure of the run-time services (none can occur on this host)\n"
    "\n"
    "The whole description, with every message: man spur7\n";

// Joined by literal adjacency, so SPUR7_VERSION must be defined as a string literal. The line end
// is left out here and added by answer_command_line.
constexpr std::string_view version_text = "spur7 " SPUR7_VERSION;

}  // namespace

std::string_view version_line() { return version_text; }

std::optional<CommandLineAnswer> answer_command_line(std::span<const std::string_view> arguments) {
  if (arguments.empty()) return std::nullopt;
  // All arguments are checked before one is answered: `--help x` gives the refusal of x with
  // status 2, not the help.
  for (std::string_view argument : arguments) {
    if (argument != "--help" && argument != "--version") {
      return CommandLineAnswer{"",
                               "spur7: unrecognized argument '" + std::string(argument) +
                                   "'; try 'spur7 --help' for more information.\n",
                               exit_status_usage};
    }
  }
  // front() is valid because the empty case has returned above. Only the two known options are
  // left here, so `--version --help` prints the version.
  if (arguments.front() == "--help") return CommandLineAnswer{std::string(help_text), "", exit_status_normal};
  return CommandLineAnswer{std::string(version_text) + "\n", "", exit_status_normal};
}

}  // namespace runtime
