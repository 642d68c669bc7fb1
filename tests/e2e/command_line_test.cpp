// The command line: the answers and refusals, answered before the program
// touches the terminal, and the conversions without the dialogue, which
// write what the dialogue writes for the same log, width and colour.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "pty_session.h"
#include "scripted_run.h"
#include "text/cp437.h"
#include "work_directory.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// Binary mode keeps the CR LF pairs as they are in the file; the line helpers below count on them.
std::string example_log() {
  std::ifstream in(SPUR7_EXAMPLES "/ride.txt", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The overlay for the example at the default width and colour. Tests that convert the example
// without -w or -c compare with it byte for byte.
std::string example_overlay() {
  std::ifstream in(SPUR7_EXAMPLES "/ride.ovl", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The lines of the example log, each with its CR LF.
std::vector<std::string> example_lines() {
  // The log has to end in LF. Without one, find would give npos, and npos + 1 wraps to 0, so the
  // loop would begin again at the first line.
  std::vector<std::string> lines;
  const std::string log = example_log();
  for (std::size_t at = 0; at < log.size();) {
    const std::size_t end = log.find('\n', at);
    lines.push_back(log.substr(at, end - at + 1));
    at = end + 1;
  }
  return lines;
}

// The example's two headers and `points` of its track points, round and
// round again.
std::string log_of_points(int points) {
  const std::vector<std::string> lines = example_lines();
  std::string log = lines[0] + lines[1];
  for (int point = 0; point < points; ++point) log += lines[2 + point % (lines.size() - 2)];
  return log;
}

// The example with LF line ends: all of them, or every other one.
std::string example_with_lf(bool every_other) {
  std::string log;
  int line = 0;
  for (std::string each : example_lines()) {
    // The CR is the last byte but one of each line. With every_other the counter starts at 0, so
    // the first line keeps its CR LF, the second loses its CR, and so on. Without it the counter
    // is not even advanced.
    if (!every_other || line++ % 2 == 1) each.erase(each.size() - 2, 1);
    log += each;
  }
  return log;
}

// What a finished call left behind, held as copies, so it can still be examined after the files of
// the run are removed.
struct Call {
  Ending ending;
  std::string output;  // standard output
  std::string errors;  // standard error
};

// One call of the program without a terminal, in `dir`, with `input` as
// standard input.
Call call(const WorkDirectory& dir, std::vector<std::string> arguments, std::string input = "") {
  ScriptedRun run({.directory = dir.path(), .keys = std::move(input), .arguments = std::move(arguments)});
  const std::optional<Ending> ending = run.wait_exit();
  // The ASSERT macros return without a value and so cannot stand in a function that returns a
  // Call. The failure is recorded and a default Ending takes the place of the missing one.
  if (!ending) ADD_FAILURE() << "the call did not end";
  const Call result{ending.value_or(Ending{}), run.transcript(), run.error_output()};
  // These three files belong to the run, not to the program's work. They go only after the result
  // is filled, and their removal lets a test compare names_in with just the logs and overlays it
  // expects.
  std::filesystem::remove(dir.file("keys"));
  std::filesystem::remove(dir.file("transcript"));
  std::filesystem::remove(dir.file("error-output.txt"));
  return result;
}

// The names in a directory, sorted.
std::vector<std::string> names_in(const WorkDirectory& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  // A directory iterator gives the names in no fixed order, so two lists can be compared only
  // after sorting.
  std::sort(names.begin(), names.end());
  return names;
}

std::string utf8_of_cp437(std::string_view bytes) {
  std::string out;
  // Each byte is one CP437 character and may become several UTF-8 bytes: 0x81 is ü, which is C3
  // BC. The cast keeps bytes from 0x80 up from turning negative where char is signed.
  for (const char byte : bytes) out += text::utf8_of_cp437(static_cast<std::uint8_t>(byte));
  return out;
}

// ---------------------------------------------------------------------------
// Answers and refusals.

struct ArgumentCase {
  // Also the last part of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  std::vector<std::string> arguments;
  // On the terminal (standard output), with the terminal's CR before each LF.
  std::string terminal;
  std::string error_output;
  int status;
};

// GoogleTest finds this by the argument's type and shows the short name in place of the raw bytes
// of the struct.
void PrintTo(const ArgumentCase& c, std::ostream* out) { *out << c.name; }

// The full line for a wrong argument. It ends in a bare LF because standard error is captured
// apart from the terminal, which would add a CR.
std::string refused(const std::string& what) {
  return "spur7: " + what + "; try 'spur7 --help' for more information.\n";
}

class CommandLine : public testing::TestWithParam<ArgumentCase> {};

TEST_P(CommandLine, AnswersWithoutTouchingTheTerminal) {
  WorkDirectory dir;
  PtySession run({.directory = dir.path(), .arguments = GetParam().arguments});
  const std::optional<Ending> ending = run.wait_exit();
  ASSERT_TRUE(ending) << run.report();
  EXPECT_EQ(*ending, exited_with(GetParam().status)) << describe(*ending);
  // The output is compared as a whole, so whatever is still on its way from the terminal has to be
  // in before the comparison.
  run.settle();
  EXPECT_EQ(run.output(), GetParam().terminal);
  EXPECT_EQ(run.error_output(), GetParam().error_output);
  EXPECT_TRUE(same_modes(run.modes(), run.modes_at_start())) << describe(run.modes());
  // The session itself makes error-output.txt for the program's standard error, so this one name
  // means that the program created no file.
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"error-output.txt"}) << "nothing written";
}

// The cases also fix which argument wins: --version before --help answers with the version, a log
// beside --version changes nothing, and a wrong option is refused even when --help came first.
// Answers end with 0, refusals with 2, and each uses only one of the two outputs.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLine,
    testing::Values(
        ArgumentCase{"version", {"--version"}, "spur7 " SPUR7_VERSION "\r\n", "", 0},
        ArgumentCase{"version_then_help", {"--version", "--help"}, "spur7 " SPUR7_VERSION "\r\n", "", 0},
        ArgumentCase{"version_with_a_log", {"ride.txt", "--version"}, "spur7 " SPUR7_VERSION "\r\n", "", 0},
        ArgumentCase{"short_option", {"-h"}, "", refused("invalid option -- 'h'"), 2},
        ArgumentCase{"long_option_prefix", {"--helpme"}, "", refused("unrecognized option '--helpme'"), 2},
        ArgumentCase{"no_log", {"-w", "3"}, "", refused("no log given"), 2},
        ArgumentCase{"wrong_width",
                     {"-w", "x", "ride.txt"},
                     "",
                     refused("invalid line width 'x' for '-w' (0 to 9)"),
                     2},
        ArgumentCase{"wrong_option_after_help", {"--help", "-x"}, "", refused("invalid option -- 'x'"), 2}),
    [](const auto& info) { return std::string(info.param.name); });

// The help is plain text: both forms, every option with its default, the
// exit statuses and where the whole description is.
TEST(CommandLineHelp, PrintsTheUsageOnStandardOutput) {
  WorkDirectory dir;
  PtySession run({.directory = dir.path(), .arguments = {"--help"}});
  const std::optional<Ending> ending = run.wait_exit();
  ASSERT_TRUE(ending) << run.report();
  EXPECT_EQ(*ending, exited_with(0)) << describe(*ending);
  run.settle();
  const std::string& help = run.output();
  EXPECT_TRUE(help.starts_with("Usage: spur7\r\n  or:  spur7 [OPTION]... LOG...\r\n")) << help;
  for (const char* part :
       {"GPS receiver", "setsid -w spur7 <keys >transcript", "-o, --output=FILE", "-w, --width=N",
        "(default 3)", "-c, --colour=N", "--color=N", "(default 1)", "--check", "-v, --verbose",
        "Exit status:", "  2    a wrong argument", "man spur7\r\n"}) {
    // EXPECT rather than ASSERT, so one run lists all the missing parts.
    EXPECT_NE(help.find(part), std::string::npos) << part << " missing in:\n" << help;
  }
  for (std::size_t at = 0; at < help.size(); ++at) {
    const unsigned char byte = static_cast<unsigned char>(help[at]);
    // CR and LF are accepted only as a pair: a CR needs an LF after it and an LF needs a CR before
    // it. For a CR at the very end, help[at + 1] is the terminating null, so it counts as wrong
    // without reading past the string.
    const bool line_end =
        byte == '\r' ? help[at + 1] == '\n' : byte == '\n' && at > 0 && help[at - 1] == '\r';
    EXPECT_TRUE((byte >= 0x20 && byte < 0x7F) || line_end) << "byte " << int(byte) << " at " << at;
  }
  EXPECT_EQ(run.error_output(), "");
  EXPECT_TRUE(same_modes(run.modes(), run.modes_at_start())) << describe(run.modes());
}

// ---------------------------------------------------------------------------
// The command line writes what the dialogue writes.

enum class LogKind { bytes, missing, directory };

// One state of log.txt before the run. The bytes matter only for LogKind::bytes.
struct LogCase {
  const char* name;
  LogKind kind;
  std::string bytes;
};

void PrintTo(const LogCase& c, std::ostream* out) { *out << c.name; }

// For LogKind::missing nothing is made, so both programs meet a name that does not exist.
void make_log(const WorkDirectory& dir, const LogCase& c) {
  if (c.kind == LogKind::bytes) dir.write("log.txt", c.bytes);
  if (c.kind == LogKind::directory) std::filesystem::create_directory(dir.file("log.txt"));
}

class SameAsTheDialogue : public testing::TestWithParam<LogCase> {};

TEST_P(SameAsTheDialogue, OverlayStatusAndMessage) {
  // Both ways write log.ovl, so each gets its own directory, set up alike.
  WorkDirectory dialogue_dir;
  WorkDirectory command_line_dir;
  make_log(dialogue_dir, GetParam());
  make_log(command_line_dir, GetParam());
  // The keys answer the log name, the overlay name, width 3 and colour 1. The last two are the
  // command line's defaults, and log.ovl is the name it derives from log.txt, so the call below
  // needs no options.
  ScriptedRun dialogue({.directory = dialogue_dir.path(), .keys = "log.txt\rlog.ovl\r31"});
  const std::optional<Ending> dialogue_ending = dialogue.wait_exit();
  ASSERT_TRUE(dialogue_ending) << dialogue.transcript();
  const Call called = call(command_line_dir, {"log.txt"});

  EXPECT_EQ(called.ending, *dialogue_ending) << describe(called.ending) << "\n" << called.errors;
  // A failed conversion has to leave the same trace in both directories: either both hold an
  // overlay or neither does.
  ASSERT_EQ(command_line_dir.exists("log.ovl"), dialogue_dir.exists("log.ovl"));
  // Comparing inside EXPECT_TRUE keeps two whole overlays out of the failure message.
  EXPECT_TRUE(command_line_dir.read("log.ovl") == dialogue_dir.read("log.ovl")) << "the overlays differ";
  EXPECT_EQ(called.output, "");
  // A failure is one line, with the dialogue's message.
  const std::string transcript = dialogue.transcript();
  // The dialogue reports a failure as a line with the message followed by these words. If they are
  // absent the conversion went through, and the command line must have been silent as well.
  const std::size_t report = transcript.find(" in Modul SPUR_7");
  if (report == std::string::npos) {
    EXPECT_EQ(called.errors, "");
    return;
  }
  // The message runs from behind the last CR LF before the report up to the report. A line "Datei
  // nicht gefunden in Modul SPUR_7" gives "Datei nicht gefunden", so the command line has to begin
  // with "spur7: log.txt: Datei nicht gefunden (error ". The dialogue writes CP437 and the command
  // line UTF-8, hence the conversion. The number after "error" is not compared here.
  const std::size_t message = transcript.rfind("\r\n", report) + 2;
  const std::string expected =
      "spur7: log.txt: " + utf8_of_cp437(transcript.substr(message, report - message)) + " (error ";
  EXPECT_TRUE(called.errors.starts_with(expected)) << called.errors << "expected: " << expected;
  EXPECT_EQ(std::count(called.errors.begin(), called.errors.end(), '\n'), 1) << called.errors;
}

// 387 and 388 points lie on either side of a limit: at 388 the string space runs out with error
// 14, as the --check test below spells out.
INSTANTIATE_TEST_SUITE_P(Logs, SameAsTheDialogue,
                         testing::Values(LogCase{"example", LogKind::bytes, example_log()},
                                         LogCase{"no_point", LogKind::bytes, log_of_points(0)},
                                         LogCase{"points_387", LogKind::bytes, log_of_points(387)},
                                         LogCase{"points_388", LogKind::bytes, log_of_points(388)},
                                         LogCase{"lf_line_ends", LogKind::bytes, example_with_lf(false)},
                                         LogCase{"mixed_line_ends", LogKind::bytes, example_with_lf(true)},
                                         LogCase{"empty", LogKind::bytes, ""},
                                         LogCase{"missing", LogKind::missing, ""},
                                         LogCase{"directory", LogKind::directory, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// Width and colour reach the overlay as the dialogue's keys do.
TEST(CommandLineConversion, WidthAndColourInEveryFormGiveTheDialoguesOverlay) {
  WorkDirectory dialogue_dir;
  dialogue_dir.write("log.txt", example_log());
  ScriptedRun dialogue({.directory = dialogue_dir.path(), .keys = "log.txt\rlog.ovl\r72"});
  // An optional without a value compares unequal to any Ending, so this also catches a dialogue
  // that never ended.
  ASSERT_EQ(dialogue.wait_exit(), exited_with(0));
  // The four calls cover separate and attached values, long options with "=" and with a blank,
  // both spellings of colour, and options before and after the log. All mean width 7 and colour 2,
  // the "72" of the dialogue's keys.
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"-w", "7", "-c", "2", "log.txt"},
                                                    {"-w7", "-c2", "log.txt"},
                                                    {"log.txt", "--width=7", "--colour=2"},
                                                    {"--color", "2", "--width", "7", "log.txt"}}) {
    WorkDirectory dir;
    dir.write("log.txt", example_log());
    EXPECT_EQ(call(dir, arguments).ending, exited_with(0));
    EXPECT_TRUE(dir.read("log.ovl") == dialogue_dir.read("log.ovl")) << arguments.front();
  }
}

TEST(CommandLineConversion, ThreeLogsInOneCallGiveWhatThreeCallsGive) {
  // The logs differ in length, so anything carried over from one conversion to the next would show
  // in the later overlays. c.log shows that endings other than .txt are replaced by .ovl too.
  const std::vector<std::pair<std::string, std::string>> logs = {
      {"a.txt", example_log()}, {"b.txt", log_of_points(50)}, {"c.log", log_of_points(3)}};
  WorkDirectory one_call;
  WorkDirectory three_calls;
  for (const auto& [name, bytes] : logs) {
    one_call.write(name, bytes);
    three_calls.write(name, bytes);
  }
  EXPECT_EQ(call(one_call, {"-c", "4", "a.txt", "b.txt", "c.log"}).ending, exited_with(0));
  for (const auto& [name, bytes] : logs) EXPECT_EQ(call(three_calls, {"-c4", name}).ending, exited_with(0));
  for (const char* overlay : {"a.ovl", "b.ovl", "c.ovl"}) {
    ASSERT_TRUE(one_call.exists(overlay)) << overlay;
    EXPECT_TRUE(one_call.read(overlay) == three_calls.read(overlay)) << overlay;
  }
  // Equal lists mean that the single call left no additional file either.
  EXPECT_EQ(names_in(one_call), names_in(three_calls));
}

TEST(CommandLineConversion, AFailureAmongThreeLogsLeavesTheOtherTwoConverted) {
  WorkDirectory dir;
  dir.write("a.txt", example_log());
  dir.write("c.txt", example_log());
  const Call called = call(dir, {"a.txt", "missing.txt", "c.txt"});
  // One failed log is enough for status 1, although the logs before and after it are converted.
  EXPECT_EQ(called.ending, exited_with(1));
  EXPECT_EQ(called.errors, "spur7: missing.txt: Datei nicht gefunden (error 53)\n");
  EXPECT_TRUE(dir.read("a.ovl") == example_overlay());
  EXPECT_TRUE(dir.read("c.ovl") == example_overlay());
  EXPECT_FALSE(dir.exists("missing.ovl"));
}

TEST(CommandLineConversion, StandardInputAndStandardOutput) {
  WorkDirectory dir;
  dir.write("ride.txt", example_log());
  // With "-o -" the overlay itself is the output, so there must not be one byte more on standard
  // output.
  Call called = call(dir, {"-o", "-", "ride.txt"});
  EXPECT_EQ(called.ending, exited_with(0));
  EXPECT_TRUE(called.output == example_overlay()) << "the overlay on standard output";
  EXPECT_EQ(called.errors, "");

  // A log named "-" is standard input, which call fills with the example.
  called = call(dir, {"--output=from-input.ovl", "-"}, example_log());
  EXPECT_EQ(called.ending, exited_with(0)) << called.errors;
  EXPECT_TRUE(dir.read("from-input.ovl") == example_overlay());

  // The "-" attached to -o is its value. After "--" no more options are read, and the last "-"
  // still means standard input.
  called = call(dir, {"-o-", "--", "-"}, example_log());
  EXPECT_EQ(called.ending, exited_with(0)) << called.errors;
  EXPECT_TRUE(called.output == example_overlay());

  // Only the call with a file name for its overlay added a file; the two that wrote to standard
  // output left neither an overlay nor a ride.ovl.
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"from-input.ovl", "ride.txt"}));
}

// Host names as the shell gives them: no 8.3 rules, no case change.
TEST(CommandLineConversion, ALongNameWithBlanksAndUtf8BytesIsUsedAsItIs) {
  WorkDirectory dir;
  const std::string directory = "Touren 2024";
  std::filesystem::create_directory(dir.file(directory));
  // The name has several dots, blanks, a comma and parentheses. Only the final ".txt" gives way to
  // ".ovl", and the overlay goes into the log's directory, not the current one.
  const std::string log = directory + "/Fahrt am Tegernsee, Rückweg über Gmund (2024-05-01).GPS-Log.txt";
  dir.write(log, example_log());
  const Call called = call(dir, {log});
  EXPECT_EQ(called.ending, exited_with(0)) << called.errors;
  const std::string overlay = directory + "/Fahrt am Tegernsee, Rückweg über Gmund (2024-05-01).GPS-Log.ovl";
  ASSERT_TRUE(dir.exists(overlay));
  EXPECT_TRUE(dir.read(overlay) == example_overlay());
}

// Names that would make the overlay replace its own log, in every way.
TEST(CommandLineConversion, AnOverlayOntoItsOwnLogIsRefusedAndNothingChanges) {
  // The names differ in most cases, so comparing them as text would not be enough: a hard link is
  // the same file under a second name. In "the default name" the log is hard.ovl, and the overlay
  // name derived from it is hard.ovl again.
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
  };
  // Standard input is the file "keys" of the run.
  for (const Case& c :
       {Case{"the same name", {"-o", "ride.txt", "ride.txt"}},
        Case{"another path", {"-o", "./sub/../ride.txt", "ride.txt"}},
        Case{"a symbolic link", {"-o", "link.ovl", "ride.txt"}},
        Case{"a hard link", {"--output=hard.ovl", "ride.txt"}}, Case{"the default name", {"hard.ovl"}},
        Case{"standard input", {"-o", "keys", "-"}}}) {
    SCOPED_TRACE(c.what);
    WorkDirectory dir;
    dir.write("ride.txt", example_log());
    std::filesystem::create_directory(dir.file("sub"));
    // The target is relative to the link's own directory, so the link leads to the ride.txt beside
    // it.
    std::filesystem::create_symlink("ride.txt", dir.file("link.ovl"));
    std::filesystem::create_hard_link(dir.file("ride.txt"), dir.file("hard.ovl"));
    // The run is made directly and not through call, which would remove "keys" before the test can
    // see that it is unchanged.
    ScriptedRun run({.directory = dir.path(), .keys = example_log(), .arguments = c.arguments});
    const std::optional<Ending> ending = run.wait_exit();
    ASSERT_TRUE(ending);
    EXPECT_EQ(*ending, exited_with(1));
    const std::string errors = run.error_output();
    EXPECT_TRUE(errors.starts_with("spur7: ")) << errors;
    EXPECT_NE(errors.find("is the log itself; nothing written"), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_TRUE(dir.read("ride.txt") == example_log());
    EXPECT_TRUE(dir.read("keys") == example_log());
    // Writing a new file over the name would leave a plain file here, even with the log itself
    // intact.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.ovl")));
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"error-output.txt", "hard.ovl", "keys", "link.ovl",
                                                       "ride.txt", "sub", "transcript"}));
  }
}

// A conversion at a terminal sends it no byte and leaves its modes alone.
TEST(CommandLineConversion, AtATerminalNothingIsDrawnAndTheModesStay) {
  WorkDirectory dir;
  dir.write("ride.txt", example_log());
  // One log converts and one fails, so neither a success nor a failure may show on the terminal.
  // The error line goes to the captured standard error.
  PtySession run({.directory = dir.path(), .arguments = {"ride.txt", "missing.txt"}});
  const std::optional<Ending> ending = run.wait_exit();
  ASSERT_TRUE(ending) << run.report();
  EXPECT_EQ(*ending, exited_with(1)) << describe(*ending);
  run.settle();
  EXPECT_EQ(run.output(), "") << "no byte on the terminal";
  EXPECT_EQ(run.error_output(), "spur7: missing.txt: Datei nicht gefunden (error 53)\n");
  EXPECT_TRUE(same_modes(run.modes(), run.modes_at_start())) << describe(run.modes());
  EXPECT_TRUE(dir.read("ride.ovl") == example_overlay());
}

// A log that keeps the call waiting (a FIFO with no writer): a signal ends
// it as it ends a run, and the logs after it are not begun.
TEST(CommandLineConversion, ASignalEndsTheCallWhileALogKeepsItWaiting) {
  // Each signal has to give 128 plus its number: SIGHUP (1) gives 129, SIGINT (2) gives 130,
  // SIGTERM (15) gives 143.
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGUSR1}) {
    SCOPED_TRACE("signal " + std::to_string(signal_number));
    WorkDirectory dir;
    ASSERT_EQ(::mkfifo(dir.file("fifo.txt").c_str(), 0600), 0);
    dir.write("ride.txt", example_log());
    ScriptedRun run({.directory = dir.path(), .arguments = {"fifo.txt", "ride.txt"}});
    ASSERT_TRUE(wait_for_open_file(run.program(), dir.file("fifo.txt")));
    // An open FIFO does not yet mean that the call has reached its wait for data, so it gets a
    // moment to come to it.
    std::this_thread::sleep_for(50ms);
    run.send_signal(signal_number);
    // No writer ever comes, so only the signal can end the call. The limit turns a signal without
    // effect into a failure.
    const std::optional<Ending> ending = run.wait_exit(1000ms);
    ASSERT_TRUE(ending) << "still running a second after the signal";
    EXPECT_EQ(*ending, exited_with(128 + signal_number)) << describe(*ending);
    EXPECT_EQ(run.error_output(), "");
    EXPECT_FALSE(dir.exists("fifo.ovl"));
    EXPECT_FALSE(dir.exists("ride.ovl")) << "the next log is not begun";
  }
}

// The view compares characters; two bare literals would be compared as pointers.
bool can_preload() { return std::string_view(WRITE_FAULTS_SHIM) != ""; }

// The preloaded library comes before the C library when symbols are looked up. The second variable
// chooses the fault: "stop" to halt the program in the middle, or an errno value as a decimal
// number.
std::vector<std::pair<std::string, std::string>> write_fault(const std::string& fault) {
  return {{"LD_PRELOAD", WRITE_FAULTS_SHIM}, {"SPUR7_WRITE_FAULT", fault}};
}

// A signal while the overlay is written ends the call, SIGINT too; the old
// overlay stays as it was and the next log is not begun.
TEST(CommandLineConversion, ASignalWhileTheOverlayIsWrittenLeavesTheOldOneAndEndsTheCall) {
  if (!can_preload()) GTEST_SKIP() << "the sanitizers' runtime cannot be preloaded over";
  for (const int signal_number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE("signal " + std::to_string(signal_number));
    WorkDirectory dir;
    dir.write("a.txt", example_log());
    dir.write("b.txt", example_log());
    dir.write("a.ovl", "old overlay\r\n");
    ScriptedRun run({.directory = dir.path(),
                     .environment = write_fault("stop"),
                     .binary = PRELOADABLE_BINARY,
                     .arguments = {"a.txt", "b.txt"}});
    // The program has to be stopped before the signal is sent, or the overlay could be finished
    // first. A signal for a stopped process stays pending until SIGCONT, so it takes effect as
    // soon as the program goes on with the overlay half done.
    ASSERT_TRUE(wait_until_stopped(run.program()));
    run.send_signal(signal_number);
    run.send_signal(SIGCONT);
    const std::optional<Ending> ending = run.wait_exit();
    ASSERT_TRUE(ending);
    EXPECT_EQ(*ending, exited_with(128 + signal_number)) << describe(*ending);
    EXPECT_EQ(dir.read("a.ovl"), "old overlay\r\n");
    EXPECT_FALSE(dir.exists("b.ovl"));
    // The exact list also shows that no partly written file stays behind under another name.
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"a.ovl", "a.txt", "b.txt", "error-output.txt", "keys",
                                                       "transcript"}));
  }
}

// A write that fails is the overlay's error; the old overlay stays.
TEST(CommandLineConversion, AFullDiskNamesTheOverlayAndLeavesTheOldOne) {
  if (!can_preload()) GTEST_SKIP() << "the sanitizers' runtime cannot be preloaded over";
  WorkDirectory dir;
  dir.write("a.txt", example_log());
  dir.write("a.ovl", "old overlay\r\n");
  // The fault is ENOSPC, the errno value for a full disk, which the program has to report as error
  // 61. The message names a.ovl and not the log, since reading a.txt went well.
  ScriptedRun run({.directory = dir.path(),
                   .environment = write_fault(std::to_string(ENOSPC)),
                   .binary = PRELOADABLE_BINARY,
                   .arguments = {"a.txt"}});
  const std::optional<Ending> ending = run.wait_exit();
  ASSERT_TRUE(ending);
  EXPECT_EQ(*ending, exited_with(1));
  EXPECT_EQ(run.error_output(), "spur7: a.ovl: Diskette/Festplatte voll (error 61)\n");
  EXPECT_EQ(dir.read("a.ovl"), "old overlay\r\n");
}

// At a terminal Ctrl+Z stops the call as it stops any program, and it goes
// on after SIGCONT; Ctrl+C (SIGINT) then ends it with 130.
TEST(CommandLineConversion, AtATerminalAStopStopsTheCallAndAnInterruptEndsIt) {
  WorkDirectory dir;
  ASSERT_EQ(::mkfifo(dir.file("fifo.txt").c_str(), 0600), 0);
  PtySession run({.directory = dir.path(), .arguments = {"fifo.txt"}});
  ASSERT_TRUE(wait_for_open_file(run.program(), dir.file("fifo.txt")));
  run.send_signal(SIGTSTP);
  // Each step waits for the one before. SIGCONT discards a stop signal that is still pending, so
  // sending it too early could mean that the call never stops at all.
  ASSERT_TRUE(run.wait_until([&] { return run.stopped(); }, 1000ms)) << "not stopped a second after SIGTSTP";
  run.send_signal(SIGCONT);
  ASSERT_TRUE(run.wait_until([&] { return !run.stopped(); }, 1000ms)) << "not going on after SIGCONT";
  run.send_signal(SIGINT);
  const std::optional<Ending> ending = run.wait_exit(1000ms);
  ASSERT_TRUE(ending) << "still running a second after SIGINT";
  EXPECT_EQ(*ending, exited_with(130)) << describe(*ending);
  run.settle();
  // Unlike the dialogue, which repaints after SIGCONT, a conversion sends the terminal nothing
  // through stop, continuation and interrupt.
  EXPECT_EQ(run.output(), "");
  EXPECT_TRUE(same_modes(run.modes(), run.modes_at_start())) << describe(run.modes());
  EXPECT_FALSE(dir.exists("fifo.ovl"));
}

// ---------------------------------------------------------------------------
// --check and -v.

std::string ride_summary(const std::string& name, const std::string& line_ends, const std::string& verdict) {
  return name + ": 40 points, " + line_ends +
         " line ends, first point X=11.858895 Y=48.189526, last point X=11.855247 Y=48.188373, "
         "centre CenterLat=48.188373 CenterLong=11.855247, " +
         verdict + "\n";
}

// The example with its points 2 and 4 (lines 5 and 7) made short, its
// second header again after its point 5 (line 9, point 6), and its last
// line cut off inside the latitude.
std::string flawed_log() {
  std::vector<std::string> lines = example_lines();
  lines[4] = lines[4].substr(0, 120) + "\r\n";
  lines[6] = lines[6].substr(0, 130) + "\r\n";
  // Inserted after the two lines above are shortened, because it moves everything from index 8 on
  // by one. The copy turns 40 points into 41. Inserting an element of the same vector is allowed;
  // insert takes care of the overlap.
  lines.insert(lines.begin() + 8, lines[1]);
  // The cut also takes the CR LF, so the log ends without a line end. The summary still has to
  // call its line ends CR LF.
  lines.back() = lines.back().substr(0, 132);
  std::string log;
  for (const std::string& line : lines) log += line;
  return log;
}

TEST(CommandLineCheck, ReportsWhatEachLogWouldConvertIntoAndWritesNothing) {
  WorkDirectory dir;
  dir.write("ride.txt", example_log());
  dir.write("flawed.txt", flawed_log());
  dir.write("p388.txt", log_of_points(388));
  dir.write("p0.txt", log_of_points(0));
  dir.write("p1.txt", log_of_points(1));
  struct Case {
    std::vector<std::string> logs;
    std::string output;
    int status;
  };
  // The last point is the example's point 387 % 40 = 27, which is why it differs from the last
  // point in ride_summary.
  const std::string p388_summary =
      "p388.txt: 388 points, CR LF line ends, first point X=11.858895 Y=48.189526, last point X=11.856523 "
      "Y=48.188260, centre CenterLat=48.188260 CenterLong=11.856523, would fail: Platz für Zeichenkette "
      "nicht "
      "ausreichend (error 14)\n";
  // A warning gives status 1 even where the verdict is "converts". A log without points is no
  // failure: its points are "none", its centre is empty and the status is 0.
  for (const Case& c :
       {Case{{"ride.txt"}, ride_summary("ride.txt", "CR LF", "converts"), 0},
        Case{{"p0.txt"},
             "p0.txt: 0 points, CR LF line ends, first point none, last point none, centre empty, converts\n",
             0},
        Case{{"p1.txt"},
             "p1.txt: 1 point, CR LF line ends, first point X=11.858895 Y=48.189526, last point "
             "X=11.858895 Y=48.189526, centre CenterLat=48.189526 CenterLong=11.858895, converts\n",
             0},
        Case{{"flawed.txt"},
             "flawed.txt: 41 points, CR LF line ends, first point X=11.858895 Y=48.189526, last point "
             "X=11.855247 Y=48.18, centre CenterLat=48.18 CenterLong=11.855247, converts\n"
             "flawed.txt:5: warning: point 2: X \"11.8\" and Y \"\" are not plain decimal numbers\n"
             "flawed.txt:7: warning: point 4: Y \"48.\" is not a plain decimal number\n"
             "flawed.txt:9: warning: point 6: X \"at       \" and Y \"lt\" are not plain decimal numbers\n"
             "flawed.txt:43: warning: point 40: Y \"48.18\" is not a plain decimal number\n",
             1},
        Case{{"p388.txt"}, p388_summary, 1},
        Case{{"missing.txt"}, "missing.txt: would fail: Datei nicht gefunden (error 53)\n", 1},
        Case{{"ride.txt", "-"},
             ride_summary("ride.txt", "CR LF", "converts") +
                 ride_summary("standard input", "CR LF", "converts"),
             0}}) {
    SCOPED_TRACE(c.logs.front());
    std::vector<std::string> arguments = c.logs;
    arguments.insert(arguments.begin(), "--check");
    // Taken before the call and compared after it. This works because call removes the files of
    // its own run.
    const std::vector<std::string> before = names_in(dir);
    // Every case gets the example as standard input, but only the one with "-" among its logs
    // names it.
    const Call called = call(dir, arguments, example_log());
    EXPECT_EQ(called.ending, exited_with(c.status));
    EXPECT_EQ(called.output, c.output);
    // Under --check, warnings and failures are part of the report, so they go to standard output
    // and nothing goes to standard error.
    EXPECT_EQ(called.errors, "");
    EXPECT_EQ(names_in(dir), before) << "nothing written";
  }
}

TEST(CommandLineCheck, VerbosePrintsTheSummaryOfEachOverlayWritten) {
  WorkDirectory dir;
  dir.write("ride.txt", example_log());
  Call called = call(dir, {"-v", "ride.txt", "missing.txt"});
  EXPECT_EQ(called.ending, exited_with(1));
  // Only the log that was converted gets a summary; the missing one shows up as an error alone.
  EXPECT_EQ(called.output, ride_summary("ride.txt", "CR LF", "written to ride.ovl"));
  EXPECT_EQ(called.errors, "spur7: missing.txt: Datei nicht gefunden (error 53)\n");
  // With the overlay on standard output the summary goes to standard error.
  called = call(dir, {"--verbose", "-o", "-", "ride.txt"});
  EXPECT_EQ(called.ending, exited_with(0));
  EXPECT_TRUE(called.output == example_overlay());
  EXPECT_EQ(called.errors, ride_summary("ride.txt", "CR LF", "written to standard output"));
}

// LF and mixed line ends convert as CR LF ones do.
TEST(CommandLineCheck, LfAndMixedLogsConvertIntoTheExampleOverlay) {
  WorkDirectory dir;
  dir.write("lf.txt", example_with_lf(false));
  dir.write("mixed.txt", example_with_lf(true));
  const Call called = call(dir, {"--check", "lf.txt", "mixed.txt"});
  EXPECT_EQ(called.ending, exited_with(0));
  // Two logs with the same points differ in their summaries only by name and line ends.
  EXPECT_EQ(called.output,
            ride_summary("lf.txt", "LF", "converts") + ride_summary("mixed.txt", "mixed", "converts"));
  EXPECT_EQ(call(dir, {"lf.txt", "mixed.txt"}).ending, exited_with(0));
  // The expected overlay came from the CR LF log, so the line ends of a log must leave no trace in
  // the overlay.
  EXPECT_TRUE(dir.read("lf.ovl") == example_overlay());
  EXPECT_TRUE(dir.read("mixed.ovl") == example_overlay());
}

// The overlay is written whole or not at all.
TEST(CommandLineConversion, AFailedOverlayLeavesTheOldFileAsItWas) {
  WorkDirectory dir;
  // 388 points fail for lack of string space, so the conversion breaks off with an error of its
  // own, without any fault from outside.
  dir.write("p388.txt", log_of_points(388));
  dir.write("old.ovl", "old overlay\r\n");
  EXPECT_EQ(call(dir, {"-o", "old.ovl", "p388.txt"}).ending, exited_with(1));
  EXPECT_EQ(dir.read("old.ovl"), "old overlay\r\n");
  EXPECT_EQ(call(dir, {"p388.txt"}).ending, exited_with(1));
  EXPECT_FALSE(dir.exists("p388.ovl"));
  // With an old overlay it stays, without one none appears, and neither call leaves a partial file
  // under another name.
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"old.ovl", "p388.txt"}));
}

}  // namespace
}  // namespace e2e
