// The command line, answered before the program touches the terminal: the
// program runs at a terminal, and for each argument the terminal receives
// no byte but the answer on standard output, and keeps its modes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pty_session.h"
#include "work_directory.h"

namespace e2e {
namespace {

struct ArgumentCase {
  const char* name;
  std::vector<std::string> arguments;
  // On the terminal (standard output), with the terminal's CR before each LF.
  std::string terminal;
  std::string error_output;
  int status;
};

std::string refused(const std::string& argument) {
  return "spur7: unrecognized argument '" + argument + "'; try 'spur7 --help' for more information.\n";
}

class CommandLine : public testing::TestWithParam<ArgumentCase> {};

TEST_P(CommandLine, AnswersWithoutTouchingTheTerminal) {
  WorkDirectory dir;
  PtySession run({.directory = dir.path(), .arguments = GetParam().arguments});
  const std::optional<Ending> ending = run.wait_exit();
  ASSERT_TRUE(ending) << run.report();
  EXPECT_EQ(*ending, exited_with(GetParam().status)) << describe(*ending);
  run.settle();
  EXPECT_EQ(run.output(), GetParam().terminal);
  EXPECT_EQ(run.error_output(), GetParam().error_output);
  EXPECT_TRUE(same_modes(run.modes(), run.modes_at_start())) << describe(run.modes());
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLine,
    testing::Values(ArgumentCase{"version", {"--version"}, "spur7 " SPUR7_VERSION "\r\n", "", 0},
                    ArgumentCase{
                        "version_then_help", {"--version", "--help"}, "spur7 " SPUR7_VERSION "\r\n", "", 0},
                    ArgumentCase{"word", {"ride.txt"}, "", refused("ride.txt"), 2},
                    ArgumentCase{"short_option", {"-h"}, "", refused("-h"), 2},
                    ArgumentCase{"long_option_prefix", {"--helpme"}, "", refused("--helpme"), 2},
                    ArgumentCase{"empty", {""}, "", refused(""), 2},
                    ArgumentCase{"second_argument", {"--help", "x"}, "", refused("x"), 2}),
    [](const auto& info) { return std::string(info.param.name); });

// The help is plain text: what the program does, its scripted form, the exit
// statuses and where the whole description is.
TEST(CommandLineHelp, PrintsTheUsageOnStandardOutput) {
  WorkDirectory dir;
  PtySession run({.directory = dir.path(), .arguments = {"--help"}});
  const std::optional<Ending> ending = run.wait_exit();
  ASSERT_TRUE(ending) << run.report();
  EXPECT_EQ(*ending, exited_with(0)) << describe(*ending);
  run.settle();
  const std::string& help = run.output();
  EXPECT_TRUE(help.starts_with("Usage: spur7\r\n")) << help;
  for (const char* part : {"GPS receiver", "setsid -w spur7 <keys >transcript",
                           "Exit status:", "  2    a wrong argument", "man spur7\r\n"}) {
    EXPECT_NE(help.find(part), std::string::npos) << part << " missing in:\n" << help;
  }
  for (std::size_t at = 0; at < help.size(); ++at) {
    const unsigned char byte = static_cast<unsigned char>(help[at]);
    const bool line_end =
        byte == '\r' ? help[at + 1] == '\n' : byte == '\n' && at > 0 && help[at - 1] == '\r';
    EXPECT_TRUE((byte >= 0x20 && byte < 0x7F) || line_end) << "byte " << int(byte) << " at " << at;
  }
  EXPECT_EQ(run.error_output(), "");
  EXPECT_TRUE(same_modes(run.modes(), run.modes_at_start())) << describe(run.modes());
}

}  // namespace
}  // namespace e2e
