// Ctrl+C, the signals a run can get at a terminal, and what the terminal is
// left in afterwards.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include "pty_session.h"
#include "screens.h"
#include "work_directory.h"

namespace e2e {
namespace {

// Starts a run and types "ab" into the input-name entry.
class InALineEntry : public testing::Test {
 protected:
  // The run starts in this directory, so the directory is declared first. Members are destroyed in
  // reverse order, so the run goes before the directory does.
  WorkDirectory dir;
  PtySession run{{.directory = dir.path()}};

  void SetUp() override {
    // The "a" that passes the title is already the first letter of the entry, so only "b" is left
    // to type. Waiting for the echo makes sure that a signal meets the run inside the entry.
    ASSERT_TRUE(pass_title(run, "a")) << run.report();
    run.type("b");
    ASSERT_TRUE(run.wait_for_text(10, 54, "ab ")) << run.report();
  }

  void expect_break_then_continue_prompt() {
    EXPECT_SCREEN(run, screen_of({{10, 20, input_prompt + "ab*Break*"}, {11, 1, continue_prompt}}));
    std::optional<Ending> ending = press_keys_until_exit(run);
    ASSERT_TRUE(ending) << run.report();
    // A break ends with 128 + SIGINT (2) = 130, whether it came from the key or from the signal.
    EXPECT_EQ(*ending, exited_with(130)) << describe(*ending);
    EXPECT_EQ(run.emulator().cursor(), (Position{12, 1}));
    expect_terminal_handed_back(run);
  }

  void expect_ended_by(int signal_number) {
    std::optional<Ending> ending = run.wait_exit();
    ASSERT_TRUE(ending) << run.report();
    EXPECT_EQ(*ending, exited_with(128 + signal_number)) << describe(*ending) << "\n" << run.report();
  }
};

TEST_F(InALineEntry, CtrlCBreaksTheRunBehindTheTypedText) {
  run.press_character(U'c', VTERM_MOD_CTRL);
  expect_break_then_continue_prompt();
}

TEST_F(InALineEntry, SigintIsTheBreakKey) {
  run.send_signal(SIGINT);
  expect_break_then_continue_prompt();
}

TEST_F(InALineEntry, SigtermEndsTheRunWithoutTheContinuePrompt) {
  run.send_signal(SIGTERM);
  expect_ended_by(SIGTERM);
  EXPECT_EQ(run.emulator().row(11), std::string(80, ' ')) << run.report();
  // The prompt takes the 34 columns 20 to 53 and the typed text starts at column 54, so 34 + 2 =
  // 36 columns hold both.
  EXPECT_EQ(run.emulator().text_at(10, 20, 36), input_prompt + "ab");
  expect_terminal_handed_back(run);
}

TEST_F(InALineEntry, AStopHandsTheTerminalBackAndAContinueRepaintsIt) {
  run.type("c");
  ASSERT_TRUE(run.wait_for_text(10, 54, "abc")) << run.report();
  run.send_signal(SIGTSTP);
  ASSERT_TRUE(run.wait_until([&] { return run.stopped(); })) << run.report();
  run.settle();  // all it wrote before it stopped
  EXPECT_TRUE(run.emulator().cursor_visible());
  EXPECT_TRUE(same_modes(run.modes(), run.modes_at_start())) << describe(run.modes());
  EXPECT_TRUE(run.emulator().probe_auto_wrap());
  // What a shell would write meanwhile.
  run.emulator().feed("\r\n[1]+  Stopped                 spur7\r\n$ fg\r\n");

  // The shell's lines were fed to the emulator alone, so the program has not seen them. The whole
  // screen matches again only if everything is repainted, not just the entry.
  run.send_signal(SIGCONT);
  EXPECT_SCREEN(run, screen_of({{10, 20, input_prompt + "abc"}}));
  EXPECT_EQ(run.emulator().cursor(), (Position{10, 57}));
  // Either bit still set makes the masked value nonzero and fails the check.
  EXPECT_FALSE(run.modes().c_lflag & (ICANON | ECHO)) << "the keyboard modes are set again";
  run.type("d");
  ASSERT_TRUE(run.wait_for_text(10, 54, "abcd")) << run.report();
  run.send_signal(SIGTERM);
  expect_ended_by(SIGTERM);
  expect_terminal_handed_back(run);
}

TEST_F(InALineEntry, AHangUpEndsTheRun) {
  run.hang_up();
  std::optional<Ending> ending = run.wait_exit();
  ASSERT_TRUE(ending) << run.report();
  EXPECT_EQ(*ending, exited_with(128 + SIGHUP)) << describe(*ending) << "\n" << run.error_output();
}

TEST(Signals, SighupDuringTheColourChoiceEndsTheRunAndHandsTheTerminalBack) {
  WorkDirectory dir;
  PtySession run({.directory = dir.path()});
  ASSERT_TRUE(pass_title(run, "l")) << run.report();
  // The "l" that passed the title begins "log.txt". The 4 answers the width, which leaves the run
  // waiting at the colour choice.
  run.type("og.txt\rlog.ovl\r4");
  ASSERT_TRUE(run.wait_for_text(18, 22, colour_legend_2)) << run.report();
  run.send_signal(SIGHUP);
  std::optional<Ending> ending = run.wait_exit();
  ASSERT_TRUE(ending) << run.report();
  EXPECT_EQ(*ending, exited_with(128 + SIGHUP)) << describe(*ending);
  EXPECT_FALSE(dir.exists("log.ovl")) << "the run ended before it wrote anything";
  EXPECT_EQ(run.emulator().cursor(), (Position{19, 1})) << "below the colour legend, the last row written";
  expect_terminal_handed_back(run);
}

}  // namespace
}  // namespace e2e
