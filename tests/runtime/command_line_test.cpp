// The option table of the command line: every form of every option, joined
// and apart, the defaults, "--", and every wrong option and value.
#include "runtime/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace runtime {
namespace {

CommandLine read(const std::vector<std::string_view>& arguments) { return read_command_line(arguments); }

TEST(CommandLineOptions, NoArgumentIsTheDialogue) {
  EXPECT_TRUE(std::holds_alternative<DialogueRequest>(read({})));
}

struct RequestCase {
  const char* name;
  std::vector<std::string_view> arguments;
  ConversionRequest expected;
};

void PrintTo(const RequestCase& c, std::ostream* out) { *out << c.name; }

class CommandLineRequests : public testing::TestWithParam<RequestCase> {};

TEST_P(CommandLineRequests, GiveTheRequest) {
  const CommandLine line = read(GetParam().arguments);
  const ConversionRequest* request = std::get_if<ConversionRequest>(&line);
  ASSERT_NE(request, nullptr) << "refused: " << std::get<CommandLineAnswer>(line).standard_error;
  const ConversionRequest& expected = GetParam().expected;
  EXPECT_EQ(request->logs, expected.logs);
  EXPECT_EQ(request->output, expected.output);
  EXPECT_EQ(request->line_width, expected.line_width);
  EXPECT_EQ(request->colour, expected.colour);
  EXPECT_EQ(request->check, expected.check);
  EXPECT_EQ(request->verbose, expected.verbose);
}

ConversionRequest with(std::vector<std::string> names, std::optional<std::string> output, int width,
                       int colour, bool check = false, bool verbose = false) {
  return ConversionRequest{std::move(names), std::move(output), width, colour, check, verbose};
}
ConversionRequest logs(std::vector<std::string> names) { return with(std::move(names), std::nullopt, 3, 1); }

INSTANTIATE_TEST_SUITE_P(
    Forms, CommandLineRequests,
    testing::Values(
        RequestCase{"defaults", {"ride.txt"}, with({"ride.txt"}, std::nullopt, 3, 1)},
        RequestCase{"many_logs", {"a.txt", "b", "c.log"}, logs({"a.txt", "b", "c.log"})},
        RequestCase{"short_apart", {"-w", "0", "-c", "9", "-o", "x.ovl", "a"}, with({"a"}, "x.ovl", 0, 9)},
        RequestCase{"short_joined_value", {"-w9", "-c1", "-ox.ovl", "a"}, with({"a"}, "x.ovl", 9, 1)},
        RequestCase{
            "short_options_joined", {"-vw5", "-vc2", "a"}, with({"a"}, std::nullopt, 5, 2, false, true)},
        RequestCase{
            "long_with_equals", {"--width=4", "--colour=5", "--output=o", "a"}, with({"a"}, "o", 4, 5)},
        RequestCase{
            "long_apart", {"--width", "4", "--color", "6", "--output", "o", "a"}, with({"a"}, "o", 4, 6)},
        RequestCase{"color_spelling", {"--color=8", "a"}, with({"a"}, std::nullopt, 3, 8)},
        RequestCase{"options_after_logs", {"a", "-w", "2", "b", "-c3"}, with({"a", "b"}, std::nullopt, 2, 3)},
        RequestCase{"last_value_counts", {"-w1", "-w2", "a"}, with({"a"}, std::nullopt, 2, 1)},
        RequestCase{"double_dash", {"--", "-w", "--check", "-v"}, logs({"-w", "--check", "-v"})},
        RequestCase{"dash_is_a_log", {"-o", "-", "-"}, with({"-"}, "-", 3, 1)},
        RequestCase{"output_named_like_an_option", {"-o", "-w", "a"}, with({"a"}, "-w", 3, 1)},
        RequestCase{"check", {"--check", "a", "b", "-"}, with({"a", "b", "-"}, std::nullopt, 3, 1, true)},
        RequestCase{"verbose", {"--verbose", "a"}, with({"a"}, std::nullopt, 3, 1, false, true)}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
  const char* name;
  std::vector<std::string_view> arguments;
  std::string what;  // the line on standard error, between "spur7: " and "; try"
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class CommandLineRefusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(CommandLineRefusals, AreOneLineOnStandardErrorWithStatus2) {
  const CommandLine line = read(GetParam().arguments);
  const CommandLineAnswer* answer = std::get_if<CommandLineAnswer>(&line);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->exit_status, exit_status_usage);
  EXPECT_EQ(answer->standard_output, "");
  EXPECT_EQ(answer->standard_error,
            "spur7: " + GetParam().what + "; try 'spur7 --help' for more information.\n");
}

INSTANTIATE_TEST_SUITE_P(
    Wrong, CommandLineRefusals,
    testing::Values(
        RefusalCase{"unknown_short", {"-x", "a"}, "invalid option -- 'x'"},
        RefusalCase{"unknown_joined", {"-vx", "a"}, "invalid option -- 'x'"},
        RefusalCase{"unknown_long", {"--wide=3", "a"}, "unrecognized option '--wide=3'"},
        RefusalCase{"long_prefix", {"--verb", "a"}, "unrecognized option '--verb'"},
        RefusalCase{"value_for_a_flag", {"--check=yes", "a"}, "option '--check' doesn't allow an argument"},
        RefusalCase{"width_missing", {"a", "-w"}, "option requires an argument -- 'w'"},
        RefusalCase{"long_width_missing", {"a", "--width"}, "option '--width' requires an argument"},
        RefusalCase{"width_too_big", {"-w", "10", "a"}, "invalid line width '10' for '-w' (0 to 9)"},
        RefusalCase{"width_not_a_digit", {"--width=x", "a"}, "invalid line width 'x' for '--width' (0 to 9)"},
        RefusalCase{"width_empty", {"--width=", "a"}, "invalid line width '' for '--width' (0 to 9)"},
        RefusalCase{"width_negative", {"-w-1", "a"}, "invalid line width '-1' for '-w' (0 to 9)"},
        RefusalCase{"colour_zero", {"-c0", "a"}, "invalid colour '0' for '-c' (1 to 9)"},
        RefusalCase{"colour_long", {"--colour=12", "a"}, "invalid colour '12' for '--colour' (1 to 9)"},
        RefusalCase{"color_letter", {"--color", "red", "a"}, "invalid colour 'red' for '--color' (1 to 9)"},
        RefusalCase{"output_empty", {"--output=", "a"}, "option '--output' needs a file name"},
        RefusalCase{"output_missing", {"a", "-o"}, "option requires an argument -- 'o'"},
        RefusalCase{"output_with_two_logs",
                    {"-o", "x", "a", "b"},
                    "option '-o' names the overlay of one log, and 2 logs are given"},
        RefusalCase{"standard_input_without_output", {"-"}, "the log '-' (standard input) needs '-o'"},
        RefusalCase{"no_log", {"-w3"}, "no log given"},
        RefusalCase{"only_double_dash", {"--"}, "no log given"},
        RefusalCase{"wrong_beside_help", {"--help", "-w", "x"}, "invalid line width 'x' for '-w' (0 to 9)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLineOptions, HelpAndVersionAnswerAndTheFirstOfThemDecides) {
  for (const auto& [arguments, starts] : std::vector<std::pair<std::vector<std::string_view>, std::string>>{
           {{"--help"}, "Usage: spur7\n"},
           {{"a.txt", "-w", "5", "--help", "--version"}, "Usage: spur7\n"},
           {{"--version", "--help"}, std::string(version_line()) + "\n"},
           {{"--version", "--", "--help"}, std::string(version_line()) + "\n"}}) {
    const CommandLine line = read(arguments);
    const CommandLineAnswer* answer = std::get_if<CommandLineAnswer>(&line);
    ASSERT_NE(answer, nullptr) << arguments.back();
    EXPECT_TRUE(answer->standard_output.starts_with(starts)) << answer->standard_output;
    EXPECT_EQ(answer->exit_status, 0);
  }
}

}  // namespace
}  // namespace runtime
