// Runs under a file-size limit, with too few file descriptors, with an
// allocation that fails, and ended by a terminating signal while the log
// keeps the program waiting: each ends with its report or its signal's exit
// status, never by a signal of its own, and hands the terminal back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "pty_session.h"
#include "screens.h"
#include "scripted_run.h"
#include "work_directory.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// The limit of the file-size tests: two blocks of the overlay.
constexpr rlim_t file_size_limit = 1024;
constexpr std::string_view out_of_memory =
    "Speicherkapazit\x84t reicht nicht aus in Modul SPUR_7   an Adresse ";

// A log of `points` track points in the form of WorkDirectory::write_log,
// so that its overlay is longer than the file-size limit.
void write_long_log(const WorkDirectory& dir, std::string_view name, int points) {
  std::string log = "receiver log\r\nIdx  Date       Time\r\n";
  for (int index = 0; index < points; ++index) {
    std::string line(116, ' ');
    line.replace(0, 1, std::to_string(index % 10));
    log +=
        line + "11.8" + std::to_string(10000 + index) + "  48.1" + std::to_string(10000 + index) + " 512\r\n";
  }
  dir.write(name, log);
}

// The overlay of the long log as a run without limits writes it.
std::string unlimited_overlay(const WorkDirectory& dir) {
  ScriptedRun run({.directory = dir.path(), .keys = "long.txt\rfull.ovl\r31"});
  const std::optional<Ending> ending = run.wait_exit();
  EXPECT_EQ(ending, exited_with(0)) << run.error_output();
  return dir.read("full.ovl");
}

TEST(FileSizeLimit, ScriptedTheReportIsError61AndTheOldOverlayStays) {
  WorkDirectory dir;
  write_long_log(dir, "long.txt", 40);
  const std::string full = unlimited_overlay(dir);
  ASSERT_GT(full.size(), file_size_limit + 512);

  dir.write("log.ovl", "old");
  ScriptedRun run({.directory = dir.path(),
                   .keys = "long.txt\rlog.ovl\r31",
                   .limits = {{RLIMIT_FSIZE, file_size_limit}}});
  const std::optional<Ending> ending = run.wait_exit();
  ASSERT_TRUE(ending) << run.error_output();
  EXPECT_EQ(*ending, exited_with(1)) << describe(*ending);
  const std::string transcript = run.transcript();
  EXPECT_NE(
      transcript.find("Schreibe Overlay-File\r\n\r\nDiskette/Festplatte voll in Modul SPUR_7   an Adresse "),
      std::string::npos)
      << transcript;
  EXPECT_EQ(dir.read("log.ovl"), "old");
  EXPECT_EQ(run.error_output(), "");
}

TEST(FileSizeLimit, AtATerminalTheReportAndTheContinuePromptComeAndTheModesAreBack) {
  WorkDirectory dir;
  write_long_log(dir, "long.txt", 40);
  PtySession run({.directory = dir.path(), .limits = {{RLIMIT_FSIZE, file_size_limit}}});
  ASSERT_TRUE(pass_title(run, "l")) << run.report();
  run.type("ong.txt\rlog.ovl\r31");
  ASSERT_TRUE(run.wait_for_text(24, 1, continue_prompt)) << run.report();
  EXPECT_TRUE(
      run.emulator().text_at(22, 1, 80).starts_with("Diskette/Festplatte voll in Modul SPUR_7   an Adresse "))
      << run.report();
  const std::optional<Ending> ending = press_keys_until_exit(run);
  ASSERT_TRUE(ending) << run.report();
  EXPECT_EQ(*ending, exited_with(1)) << describe(*ending);
  EXPECT_FALSE(dir.exists("log.ovl"));
  expect_terminal_handed_back(run);
}

// What keeps the reading of the log waiting, or busy, for ever.
enum class Endless { fifo_without_writer, silent_fifo_writer, zero_device };

struct SignalCase {
  Endless input;
  int signal_number;
};

// clang-format off
constexpr SignalCase signal_cases[] = {
    {Endless::fifo_without_writer, SIGTERM}, {Endless::fifo_without_writer, SIGHUP}, {Endless::fifo_without_writer, SIGQUIT},
    {Endless::silent_fifo_writer,  SIGTERM}, {Endless::silent_fifo_writer,  SIGHUP}, {Endless::silent_fifo_writer,  SIGQUIT},
    {Endless::zero_device,         SIGTERM}, {Endless::zero_device,         SIGHUP}, {Endless::zero_device,         SIGQUIT},
};
// clang-format on

// The log's name as typed, with a FIFO made for it (and, for a silent
// writer, held open for writing by `writer` for as long as it lives).
class EndlessLog {
 public:
  EndlessLog(const WorkDirectory& dir, Endless input) : input_(input) {
    if (input == Endless::zero_device) return;
    const std::string path = dir.file("fifo");
    if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
    // Opened for reading and writing, so that opening does not wait; it
    // never writes, and it reads nothing before the program ends.
    if (input == Endless::silent_fifo_writer) writer_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  }
  ~EndlessLog() {
    if (writer_ >= 0) ::close(writer_);
  }
  EndlessLog(const EndlessLog&) = delete;
  EndlessLog& operator=(const EndlessLog&) = delete;

  std::string name() const { return input_ == Endless::zero_device ? "\\dev\\zero" : "fifo"; }
  // The file that the program has open while it reads (or waits).
  std::string path(const WorkDirectory& dir) const {
    return input_ == Endless::zero_device ? "/dev/zero" : dir.file("fifo");
  }

 private:
  Endless input_;
  int writer_ = -1;
};

std::string describe(const SignalCase& c) {
  const char* inputs[] = {"FIFO without a writer", "FIFO with a silent writer", "/dev/zero"};
  return std::string(inputs[static_cast<int>(c.input)]) + ", signal " + std::to_string(c.signal_number);
}

TEST(TerminatingSignals, ScriptedEndTheRunWithinASecondWhileTheLogKeepsItWaiting) {
  for (const SignalCase& c : signal_cases) {
    SCOPED_TRACE(describe(c));
    WorkDirectory dir;
    const EndlessLog log(dir, c.input);
    ScriptedRun run({.directory = dir.path(), .keys = log.name() + "\rlog.ovl\r31"});
    ASSERT_TRUE(run.wait_for_transcript("Lese Rohdaten ein\r\n")) << run.transcript();
    ASSERT_TRUE(wait_for_open_file(run.program(), log.path(dir)));
    std::this_thread::sleep_for(50ms);
    run.send_signal(c.signal_number);
    const std::optional<Ending> ending = run.wait_exit(1000ms);
    ASSERT_TRUE(ending) << "still running a second after the signal";
    EXPECT_EQ(*ending, exited_with(128 + c.signal_number)) << describe(*ending);
    EXPECT_TRUE(run.transcript().ends_with("Lese Rohdaten ein\r\n")) << "no report";
    EXPECT_FALSE(dir.exists("log.ovl"));
  }
}

TEST(TerminatingSignals, ScriptedEndTheRunWhileStandardInputKeepsALineEntryWaiting) {
  for (const int signal_number : {SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE("signal " + std::to_string(signal_number));
    WorkDirectory dir;
    ScriptedRun run({.directory = dir.path(), .silent_input = true});
    ASSERT_TRUE(run.wait_for_transcript(input_prompt.substr(0, 20))) << run.transcript();
    std::this_thread::sleep_for(50ms);
    run.send_signal(signal_number);
    const std::optional<Ending> ending = run.wait_exit(1000ms);
    ASSERT_TRUE(ending) << "still running a second after the signal";
    EXPECT_EQ(*ending, exited_with(128 + signal_number)) << describe(*ending);
  }
}

TEST(TerminatingSignals, AtATerminalEndTheRunWithinASecondAndHandTheTerminalBack) {
  for (const SignalCase& c : signal_cases) {
    SCOPED_TRACE(describe(c));
    WorkDirectory dir;
    const EndlessLog log(dir, c.input);
    PtySession run({.directory = dir.path()});
    const std::string name = log.name();
    ASSERT_TRUE(pass_title(run, name.substr(0, 1))) << run.report();
    run.type(name.substr(1) + "\rlog.ovl\r31");
    ASSERT_TRUE(wait_for_open_file(run.program(), log.path(dir))) << run.report();
    std::this_thread::sleep_for(50ms);
    run.send_signal(c.signal_number);
    const std::optional<Ending> ending = run.wait_exit(1000ms);
    ASSERT_TRUE(ending) << "still running a second after the signal\n" << run.report();
    EXPECT_EQ(*ending, exited_with(128 + c.signal_number)) << describe(*ending);
    run.settle();
    EXPECT_EQ(run.emulator().text_at(20, 20, 17), "Lese Rohdaten ein") << run.report();
    EXPECT_EQ(run.emulator().row(21), std::string(80, ' ')) << run.report();
    expect_terminal_handed_back(run);
  }
}

TEST(TooFewFileDescriptors, ScriptedTheStartUpReportsError67) {
  if (SPUR7_SANITIZED) GTEST_SKIP() << "the sanitizers' runtime needs file descriptors of its own";
  WorkDirectory dir;
  dir.write_log("log.txt");
  ScriptedRun run({.directory = dir.path(), .keys = "log.txt\rlog.ovl\r31", .limits = {{RLIMIT_NOFILE, 4}}});
  const std::optional<Ending> ending = run.wait_exit();
  ASSERT_TRUE(ending);
  EXPECT_EQ(*ending, exited_with(1)) << describe(*ending) << "\n" << run.error_output();
  // The location of a failure before the run: SSSS:OOOO and the line end.
  const std::string start = "\r\nZu viele Dateien in Modul SPUR_7   an Adresse ";
  const std::string transcript = run.transcript();
  EXPECT_TRUE(transcript.starts_with(start)) << transcript;
  EXPECT_EQ(transcript.size(), start.size() + 9 + 2) << transcript;
  EXPECT_EQ(run.error_output(), "");
}

TEST(TooFewFileDescriptors, AtATerminalTheReportIsShownAndTheModesStay) {
  if (SPUR7_SANITIZED) GTEST_SKIP() << "the sanitizers' runtime needs file descriptors of its own";
  WorkDirectory dir;
  PtySession run({.directory = dir.path(), .limits = {{RLIMIT_NOFILE, 4}}});
  const std::optional<Ending> ending = run.wait_exit();
  ASSERT_TRUE(ending) << run.report();
  EXPECT_EQ(*ending, exited_with(1)) << describe(*ending);
  run.settle();
  EXPECT_TRUE(run.emulator().text_at(2, 1, 80).starts_with("Zu viele Dateien in Modul SPUR_7   an Adresse "))
      << run.report();
  expect_terminal_handed_back(run);
}

// How many of the first allocations of a run are made to fail, one at a time.
constexpr int failing_allocations = 40;

bool can_fail_allocations() { return std::string_view(FAIL_MALLOC_SHIM) != ""; }

// The environment that makes allocation `n` of the run fail.
std::vector<std::pair<std::string, std::string>> failing_allocation(int n) {
  return {{"LD_PRELOAD", FAIL_MALLOC_SHIM}, {"SPUR7_FAIL_MALLOC", std::to_string(n)}};
}

// Runs `run_one(n, dir, reported)` for each of the first failing_allocations
// allocations made to fail, in a fresh work directory holding log.txt;
// run_one counts in `reported` the runs that reported the failure, and at
// least one must have. A fatal failure ends the loop.
template <class RunOne>
void for_each_failing_allocation(RunOne run_one) {
  if (!can_fail_allocations()) GTEST_SKIP() << "the sanitizers' allocator cannot be preloaded over";
  int reported = 0;
  for (int n = 1; n <= failing_allocations; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    WorkDirectory dir;
    dir.write_log("log.txt");
    run_one(n, dir, reported);
    if (::testing::Test::HasFatalFailure()) return;
  }
  EXPECT_GT(reported, 0) << "no allocation failed: the shim was not preloaded";
}

TEST(FailingAllocation, ScriptedEachEndsWithTheReportOfError7OrNormally) {
  for_each_failing_allocation([](int n, WorkDirectory& dir, int& reported) {
    ScriptedRun run({.directory = dir.path(),
                     .keys = "log.txt\rlog.ovl\r31",
                     .environment = failing_allocation(n),
                     .binary = PRELOADABLE_BINARY});
    const std::optional<Ending> ending = run.wait_exit();
    ASSERT_TRUE(ending) << run.error_output();
    ASSERT_TRUE(ending->exited) << describe(*ending) << "\n" << run.error_output();
    const std::string transcript = run.transcript();
    if (ending->code == 0) {
      EXPECT_TRUE(transcript.ends_with("Fertig \r\n")) << transcript;
      EXPECT_EQ(dir.read("log.ovl"), expected_overlay_of_log("104", '1'));
    } else {
      EXPECT_EQ(ending->code, 1);
      EXPECT_NE(transcript.find(out_of_memory), std::string::npos) << transcript;
      ++reported;
    }
    EXPECT_EQ(run.error_output(), "");
  });
}

// Types the dialogue of log.txt, width 3 and colour 1 as far as the run
// gets, and a key at the continue prompt; gives how the run ended.
std::optional<Ending> drive_dialogue_to_its_end(PtySession& run) {
  bool title_passed = false;
  bool names_typed = false;
  const auto deadline = std::chrono::steady_clock::now() + default_wait;
  while (std::chrono::steady_clock::now() < deadline) {
    if (const std::optional<Ending> ending = run.wait_exit(50ms)) return ending;
    const Emulator& screen = run.emulator();
    if (!title_passed && screen.text_at(10, 20, static_cast<int>(title.size())) == title) {
      run.type_keys("l");
      title_passed = true;
    } else if (!names_typed &&
               screen.text_at(10, 20, static_cast<int>(input_prompt.size()) + 1) == input_prompt + "l") {
      run.type("og.txt\rlog.ovl\r31");
      names_typed = true;
    } else if (joined(rows_of(screen)).find(continue_prompt) != std::string::npos) {
      run.type(" ");
    }
  }
  return std::nullopt;
}

TEST(FailingAllocation, AtATerminalEachEndsWithAReportOrNormallyAndHandsTheTerminalBack) {
  for_each_failing_allocation([](int n, WorkDirectory& dir, int& reported) {
    PtySession run(
        {.directory = dir.path(), .binary = PRELOADABLE_BINARY, .environment = failing_allocation(n)});
    const std::optional<Ending> ending = drive_dialogue_to_its_end(run);
    ASSERT_TRUE(ending) << run.report();
    ASSERT_TRUE(ending->exited) << describe(*ending) << "\n" << run.report();
    if (ending->code == 1) {
      ++reported;
    } else {
      EXPECT_EQ(ending->code, 0) << run.report();
      EXPECT_EQ(dir.read("log.ovl"), expected_overlay_of_log("104", '1'));
    }
    expect_terminal_handed_back(run);
  });
}

}  // namespace
}  // namespace e2e
