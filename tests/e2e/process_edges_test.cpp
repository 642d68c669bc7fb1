// The process around the run: standard streams that are closed or fail,
// every signal that would end the process, a terminal that is not the
// controlling one, and a stop while a file keeps the run waiting.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pty_session.h"
#include "screens.h"
#include "scripted_run.h"
#include "work_directory.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

const std::string keys = "log.txt\rlog.ovl\r31";
const std::string input_ended = "Eingabe nach Dateiende in Modul SPUR_7   an Adresse ";

std::string names_of(const std::vector<int>& descriptors) {
  const char* names[] = {"<&-", ">&-", "2>&-"};
  std::string text;
  for (const int descriptor : descriptors) text += std::string(text.empty() ? "" : " ") + names[descriptor];
  return text;
}

bool closes(const std::vector<int>& descriptors, int descriptor) {
  return std::find(descriptors.begin(), descriptors.end(), descriptor) != descriptors.end();
}

// The files a run leaves in its directory, beside the ones the test made.
std::vector<std::string> files_in(const WorkDirectory& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

const std::vector<std::vector<int>> closed_stream_cases = {{0}, {1}, {2}, {0, 1}, {0, 2}, {1, 2}, {0, 1, 2}};

// A closed standard input is one that has ended; a closed standard output
// loses the transcript and nothing else. No case reads the program's own
// pipes as keys or opens its transcript as the log.
TEST(ClosedStandardStreams, ScriptedEachEndsWithinASecondAsAnEndedOrLostStream) {
  for (const std::vector<int>& closed : closed_stream_cases) {
    SCOPED_TRACE(names_of(closed));
    WorkDirectory dir;
    dir.write_log("log.txt");
    ScriptedRun run({.directory = dir.path(), .keys = keys, .closed_descriptors = closed});
    const std::optional<Ending> ending = run.wait_exit(1000ms);
    ASSERT_TRUE(ending) << "still running a second after the start";
    const bool input_closed = closes(closed, 0);
    EXPECT_EQ(*ending, exited_with(input_closed ? 1 : 0)) << describe(*ending) << "\n" << run.error_output();
    const std::string transcript = run.transcript();
    if (closes(closed, 1)) {
      EXPECT_EQ(transcript, "");
    } else if (input_closed) {
      EXPECT_TRUE(transcript.starts_with(title)) << transcript;
      EXPECT_NE(transcript.find(input_prompt + "\r\n" + input_ended), std::string::npos) << transcript;
    } else {
      EXPECT_TRUE(transcript.ends_with("Fertig \r\n")) << transcript;
    }
    std::vector<std::string> expected = {"error-output.txt", "keys", "log.txt", "transcript"};
    if (!input_closed) expected.insert(expected.begin() + 2, "log.ovl");
    EXPECT_EQ(files_in(dir), expected);
    if (!input_closed) {
      EXPECT_EQ(dir.read("log.ovl"), expected_overlay_of_log("104", '1'));
    }
    EXPECT_EQ(run.error_output(), "");
  }
}

const std::string keyboard_query_bytes = "\x1b[?u\x1b[c";

std::string standard_input_of(pid_t process) {
  std::error_code ignored;
  return std::filesystem::read_symlink("/proc/" + std::to_string(process) + "/fd/0", ignored).string();
}

TEST(ClosedStandardStreams, AtATerminalEachEndsWithinASecondOfItsLastKeyAndHandsTheTerminalBack) {
  for (const std::vector<int>& closed : closed_stream_cases) {
    SCOPED_TRACE(names_of(closed));
    WorkDirectory dir;
    dir.write_log("log.txt");
    PtySession run({.directory = dir.path(), .closed_descriptors = closed});
    // The title pause has begun once the title is shown, or, where the
    // title goes into a closed standard output, once the terminal's answer
    // to the keyboard query has been taken.
    if (closes(closed, 1)) {
      ASSERT_TRUE(run.wait_until([&] {
        return run.output().find(keyboard_query_bytes) != std::string::npos;
      })) << run.report();
      run.settle();
    } else {
      ASSERT_TRUE(wait_for_screen(run, screen_of(title_screen))) << run.report();
    }
    const bool input_closed = closes(closed, 0);
    if (input_closed) {
      EXPECT_EQ(standard_input_of(run.program()), "/dev/null");
    }
    // The first key ends the title pause; with standard input closed the
    // names come from there, and it has ended.
    run.type_keys("l");
    ASSERT_TRUE(run.wait_until_read()) << run.report();
    if (!input_closed) run.type(keys.substr(1));
    const std::optional<Ending> ending = run.wait_exit(1000ms);
    ASSERT_TRUE(ending) << "still running a second after the last key\n" << run.report();
    EXPECT_EQ(*ending, exited_with(input_closed ? 1 : 0)) << describe(*ending) << "\n" << run.report();
    run.settle();
    if (!closes(closed, 1)) {
      const std::string shown = input_closed ? input_ended : "Fertig ";
      EXPECT_NE(run.emulator().screen().find(shown), std::string::npos) << run.report();
    }
    if (!input_closed) {
      EXPECT_EQ(dir.read("log.ovl"), expected_overlay_of_log("104", '1'));
    }
    EXPECT_EQ(dir.exists("log.ovl"), !input_closed);
    expect_terminal_handed_back(run);
  }
}

// Every signal whose default action ends the process, but SIGKILL, SIGINT
// (the break key), the crash signals and the two that are ignored.
std::vector<int> terminating_signals() {
  std::vector<int> signals = {SIGHUP,    SIGQUIT, SIGTRAP,   SIGUSR1, SIGUSR2, SIGALRM, SIGTERM,
                              SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
    signals.push_back(signal_number);
  return signals;
}

class TerminatingSignal : public testing::TestWithParam<int> {};

// Ended in a line entry: the exit status names the signal, the terminal's
// modes are as before, and the cursor stands at column 1 below the entry.
TEST_P(TerminatingSignal, EndsTheRunAtATerminalAndHandsTheTerminalBack) {
  const int signal_number = GetParam();
  WorkDirectory dir;
  PtySession run({.directory = dir.path()});
  ASSERT_TRUE(pass_title(run, "a")) << run.report();
  ASSERT_TRUE(run.wait_for_text(10, 54, "a ")) << run.report();
  run.send_signal(signal_number);
  const std::optional<Ending> ending = run.wait_exit(1000ms);
  ASSERT_TRUE(ending) << "still running a second after the signal\n" << run.report();
  EXPECT_EQ(*ending, exited_with(128 + signal_number)) << describe(*ending) << "\n" << run.report();
  run.settle();
  EXPECT_EQ(run.emulator().text_at(10, 20, 35), input_prompt + "a");
  EXPECT_EQ(run.emulator().cursor(), (Position{11, 1}));
  expect_terminal_handed_back(run);
}

INSTANTIATE_TEST_SUITE_P(EveryOne, TerminatingSignal, testing::ValuesIn(terminating_signals()),
                         [](const testing::TestParamInfo<int>& info) {
                           const char* abbreviation = sigabbrev_np(info.param);
                           return info.param >= SIGRTMIN ? "RT" + std::to_string(info.param - SIGRTMIN)
                                                         : std::string(abbreviation);
                         });

// The terminal that a process group of its own holds, neither session leader
// nor controlling terminal of the program: the whole dialogue runs on it.
TEST(NoControllingTerminal, ATerminalAsStandardInputCarriesTheDialogue) {
  WorkDirectory dir;
  dir.write_log("log.txt");
  PtySession run({.directory = dir.path(), .own_session = true});
  ASSERT_TRUE(pass_title(run, "l")) << run.report();
  std::ifstream stat("/proc/" + std::to_string(run.program()) + "/stat");
  std::string line;
  std::getline(stat, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string state, parent, group, session, terminal;
  fields >> state >> parent >> group >> session >> terminal;
  EXPECT_EQ(terminal, "0") << "the program has a controlling terminal: " << line;
  run.type(keys.substr(1));
  EXPECT_SCREEN(run, finished_dialogue_screen("log.txt", "log.ovl"));
  const std::optional<Ending> ending = run.wait_exit();
  ASSERT_TRUE(ending) << run.report();
  EXPECT_EQ(*ending, exited_with(0)) << describe(*ending) << "\n" << run.report();
  EXPECT_EQ(dir.read("log.ovl"), expected_overlay_of_log("104", '1'));
  expect_terminal_handed_back(run);
}

// A stop while a FIFO keeps the run waiting (the log that no one writes
// yet, the overlay that no one reads yet): the screen as it stands is shown
// during the wait, the stop hands the terminal back at once, and after
// SIGCONT the screen is painted again and the run goes on.
TEST(StopDuringAFileWait, HandsTheTerminalBackAndPaintsTheScreenAgainOnceContinued) {
  for (const bool log_waits : {true, false}) {
    SCOPED_TRACE(log_waits ? "the log a FIFO" : "the overlay a FIFO");
    WorkDirectory dir;
    dir.write_log("log.txt");
    const std::string log = dir.read("log.txt");
    const std::string input = log_waits ? "fifo.txt" : "log.txt";
    ASSERT_EQ(::mkfifo(dir.file(log_waits ? "fifo.txt" : "fifo.ovl").c_str(), 0600), 0);
    PtySession run({.directory = dir.path()});
    ASSERT_TRUE(pass_title(run, input.substr(0, 1))) << run.report();
    run.type(input.substr(1) + "\rfifo.ovl\r31");
    std::vector<Placed> shown = {{10, 20, input_prompt + input}, {12, 20, output_prompt + "fifo.ovl"},
                                 {14, 20, width_question},       {16, 20, colour_question},
                                 {17, 22, colour_legend_1},      {18, 22, colour_legend_2},
                                 {20, 20, "Lese Rohdaten ein"}};
    if (!log_waits) shown.push_back({21, 20, "Schreibe Overlay-File"});
    const std::vector<std::string> waiting = screen_of(shown);
    EXPECT_SCREEN(run, waiting);
    if (log_waits) {
      ASSERT_TRUE(wait_for_open_file(run.program(), dir.file("fifo.txt"))) << run.report();
    }

    run.send_signal(SIGTSTP);
    ASSERT_TRUE(run.wait_until([&] { return run.stopped(); }, 1000ms))
        << "not stopped a second after SIGTSTP\n"
        << run.report();
    run.settle();
    EXPECT_TRUE(same_modes(run.modes(), run.modes_at_start())) << describe(run.modes());
    EXPECT_TRUE(run.emulator().cursor_visible());
    EXPECT_TRUE(run.emulator().probe_auto_wrap());
    run.emulator().feed("\r\n[1]+  Stopped                 spur7\r\n$ fg\r\n");

    run.send_signal(SIGCONT);
    EXPECT_SCREEN(run, waiting);
    EXPECT_FALSE(run.modes().c_lflag & (ICANON | ECHO)) << "the keyboard modes are set again";

    std::string overlay;
    std::thread other_end([&] {
      if (log_waits) {
        std::ofstream fifo(dir.file("fifo.txt"), std::ios::binary);
        fifo << log;
      } else {
        std::ifstream fifo(dir.file("fifo.ovl"), std::ios::binary);
        overlay.assign(std::istreambuf_iterator<char>(fifo), {});
      }
    });
    EXPECT_SCREEN(run, finished_dialogue_screen(input, "fifo.ovl"));
    const std::optional<Ending> ending = run.wait_exit();
    other_end.join();
    ASSERT_TRUE(ending) << run.report();
    EXPECT_EQ(*ending, exited_with(0)) << describe(*ending);
    EXPECT_EQ(log_waits ? dir.read("fifo.ovl") : overlay, expected_overlay_of_log("104", '1'));
    expect_terminal_handed_back(run);
  }
}

// Waits until the process has a handler for the signal; false if it never had.
bool wait_until_caught(pid_t process, int signal_number) {
  const auto deadline = std::chrono::steady_clock::now() + default_wait;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("SigCgt:") &&
          (std::stoull(line.substr(7), nullptr, 16) >> (signal_number - 1)) & 1)
        return true;
    }
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

// A failed write into redirected standard output: the run and its ending
// go on as usual, then one line on standard error says so; the status is 1
// instead of 0, and every other status stays.
TEST(StandardOutputThatFails, EndsWithALineOnStandardErrorAndStatus1InsteadOf0) {
  struct Case {
    std::string what;
    std::string keys;
    bool silent_input;
    int signal_number;
    int status;
  };
  const Case cases[] = {
      {"a whole conversion", keys, false, 0, 1},
      {"an error report", "missing.txt\rlog.ovl\r31", false, 0, 1},
      {"SIGTERM in a line entry", "", true, SIGTERM, 128 + SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WorkDirectory dir;
    dir.write_log("log.txt");
    ScriptedRun run({.directory = dir.path(),
                     .keys = c.keys,
                     .silent_input = c.silent_input,
                     .standard_output = "/dev/full"});
    if (c.signal_number != 0) {
      ASSERT_TRUE(wait_until_caught(run.program(), c.signal_number));
      std::this_thread::sleep_for(50ms);
      run.send_signal(c.signal_number);
    }
    const std::optional<Ending> ending = run.wait_exit();
    ASSERT_TRUE(ending);
    EXPECT_EQ(*ending, exited_with(c.status)) << describe(*ending);
    EXPECT_EQ(run.error_output(), "spur7: write error on standard output: No space left on device\n");
    EXPECT_EQ(dir.exists("log.ovl"), c.keys == keys);
    if (c.keys == keys) {
      EXPECT_EQ(dir.read("log.ovl"), expected_overlay_of_log("104", '1'));
    }
  }
}

}  // namespace
}  // namespace e2e
