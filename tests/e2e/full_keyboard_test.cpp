// The whole PC keyboard on a terminal that reports every key (the
// progressive keyboard protocol), and what the program asks of terminals
// that do not.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "pty_session.h"
#include "screens.h"
#include "work_directory.h"

namespace e2e {
namespace {

// The whole recorded list is compared with this, so both the order and the absence of further
// requests count: first the query, then one push of flags 31, which is 16 + 8 + 4 + 2 + 1.
const std::vector<std::string> query_and_push = {"?u", ">31u"};

// Each test starts its own program in its own directory. `run` must stay declared after `dir`: its
// initializer reads dir.path(), and members are destroyed in reverse order, so the session goes
// before the directory.
class FullKeyboard : public testing::Test {
 protected:
  WorkDirectory dir;
  PtySession run{{.directory = dir.path(), .terminal = TerminalKind::full_keyboard}};

  // Passes the title with a and types b into the input-name entry.
  void type_ab() {
    ASSERT_TRUE(pass_title(run, "a")) << run.report();
    run.type_keys("b");
    // The prompt fills columns 20 to 53, so typed text starts at column 54. The blank after "ab"
    // shows that nothing else was typed.
    ASSERT_TRUE(run.wait_for_text(10, 54, "ab ")) << run.report();
  }
};

TEST_F(FullKeyboard, AModifierAloneEndsTheTitlePauseAndLeavesNothingBehind) {
  ASSERT_TRUE(wait_for_screen(run, screen_of(title_screen))) << run.report();
  EXPECT_EQ(run.emulator().keyboard_requests(), query_and_push);
  EXPECT_EQ(run.emulator().keyboard_flags(), 31);

  run.release(Key::enter);
  // Key number 97 is the letter a, 1 means no modifiers, 3 marks a release, and 97:98 are the code
  // points of the text.
  run.type("\x1b[97;1:3;97:98u");  // the release of a key that typed the text "ab"
  // Without this wait the title could still stand merely because the releases had not been read
  // yet.
  ASSERT_TRUE(run.wait_until_read()) << run.report();
  EXPECT_EQ(run.emulator().row(10).substr(19, title.size()), title)
      << "a release does not end the pause, nor type its text";

  // Unlike a letter, which would become the first character of the name, Shift has no text to pass
  // on to the entry.
  run.press(Key::shift);
  ASSERT_TRUE(run.wait_for_text(10, 20, input_prompt)) << run.report();
  EXPECT_EQ(run.emulator().cursor(), (Position{10, 54})) << "the first entry starts empty";
  // 27 cells from column 54 reach column 80, the end of the row.
  EXPECT_EQ(run.emulator().text_at(10, 54, 27), std::string(27, ' '));
  run.type_keys("l");
  ASSERT_TRUE(run.wait_for_text(10, 54, "l ")) << run.report();
}

TEST_F(FullKeyboard, CtrlPauseIsCtrlBreakAndBreaksTheRunBehindTheTypedText) {
  type_ab();
  run.press(Key::pause, VTERM_MOD_CTRL);
  EXPECT_SCREEN(run, screen_of({{10, 20, input_prompt + "ab*Break*"}, {11, 1, continue_prompt}}));
  std::optional<Ending> ending = press_keys_until_exit(run);
  ASSERT_TRUE(ending) << run.report();
  // 130 is 128 + 2, the number of SIGINT.
  EXPECT_EQ(*ending, exited_with(130)) << describe(*ending);
  EXPECT_EQ(run.emulator().keyboard_requests().back(), "<u");
  expect_terminal_handed_back(run);
}

TEST_F(FullKeyboard, CtrlCStaysTheCharacter03hThatBreaksTheLine) {
  type_ab();
  // With flag 8 set the key arrives as a report, not as the byte 03h, yet the screen and exit
  // status must equal those of Ctrl+Break.
  run.press_character(U'c', VTERM_MOD_CTRL);
  EXPECT_SCREEN(run, screen_of({{10, 20, input_prompt + "ab*Break*"}, {11, 1, continue_prompt}}));
  std::optional<Ending> ending = press_keys_until_exit(run);
  ASSERT_TRUE(ending) << run.report();
  EXPECT_EQ(*ending, exited_with(130)) << describe(*ending);
}

TEST_F(FullKeyboard, CtrlEnterDoesNothingAndCtrlBackspaceTypes7Fh) {
  type_ab();
  run.press(Key::enter, VTERM_MOD_CTRL);
  run.press(Key::backspace, VTERM_MOD_CTRL);
  run.type_keys("c");
  ASSERT_TRUE(run.wait_for_text(10, 54, "ab⌂c ")) << run.report();
  // Row 12 is where the output prompt would appear if Ctrl+Enter had ended the entry.
  EXPECT_EQ(run.emulator().row(12), std::string(80, ' ')) << "the entry goes on";
}

TEST_F(FullKeyboard, ShiftTabAndAltLettersRingAndCtrlLeftMovesByWords) {
  type_ab();
  run.type_keys(" cd");
  run.press(Key::tab, VTERM_MOD_SHIFT);
  run.press_character(U'x', VTERM_MOD_ALT);
  // From behind "ab cd" this moves to the c, which X then overwrites: "ab Xd". A character left by
  // Shift+Tab or Alt+X would show behind the d.
  run.press(Key::left, VTERM_MOD_CTRL);
  run.type_keys("X");
  ASSERT_TRUE(run.wait_for_text(10, 54, "ab Xd ")) << run.report();
}

// Ctrl+NumLock, and Pause alone, which the PC keyboard sends the same.
class StopRequest : public FullKeyboard, public testing::WithParamInterface<Key> {};

}  // namespace

// Found by the printer of the tests' parameters, so outside the unnamed namespace.
void PrintTo(Key key, std::ostream* out) { *out << (key == Key::num_lock ? "Ctrl+NumLock" : "Pause"); }

TEST_P(StopRequest, HoldsTheLineUntilAKeyOtherThanTheModifiersWhichIsSwallowed) {
  type_ab();
  run.press(GetParam(), GetParam() == Key::num_lock ? VTERM_MOD_CTRL : VTERM_MOD_NONE);
  ASSERT_TRUE(run.wait_until_read()) << run.report();
  // Held: Shift, Ctrl and Alt alone, the lock keys, Pause and Ins (which
  // would switch to insert mode) end nothing.
  for (Key key :
       {Key::shift, Key::ctrl, Key::alt, Key::num_lock, Key::scroll_lock, Key::pause, Key::insert}) {
    run.press(key);
  }
  // The x only ends the hold. The y then lands directly behind "ab", which proves that the x was
  // swallowed.
  run.type_keys("x");
  ASSERT_TRUE(run.wait_until_read()) << run.report();
  run.type_keys("y");
  ASSERT_TRUE(run.wait_for_text(10, 54, "aby ")) << run.report();
  // Had Ins been acted on during the hold, the cursor would have changed its shape.
  EXPECT_EQ(run.emulator().cursor_shape(), VTERM_PROP_CURSORSHAPE_UNDERLINE) << "still in overwrite mode";
}

namespace {

// GoogleTest allows only letters, digits and underscores in these names, so the printer's
// "Ctrl+NumLock" cannot serve here.
INSTANTIATE_TEST_SUITE_P(Keys, StopRequest, testing::Values(Key::num_lock, Key::pause), [](const auto& info) {
  return info.param == Key::num_lock ? "CtrlNumLock" : "Pause";
});

TEST_F(FullKeyboard, AStopPopsTheFlagsAndAContinuePushesThemAgain) {
  type_ab();
  run.send_signal(SIGTSTP);
  ASSERT_TRUE(run.wait_until([&] { return run.stopped(); })) << run.report();
  run.settle();
  // The push was made on top of flags 0, so the pop brings 0 back.
  EXPECT_EQ(run.emulator().keyboard_flags(), 0);
  EXPECT_EQ(run.emulator().keyboard_requests(), (std::vector<std::string>{"?u", ">31u", "<u"}));

  run.send_signal(SIGCONT);
  ASSERT_TRUE(run.wait_until([&] { return run.emulator().keyboard_flags() == 31; })) << run.report();
  // Continuing pushes at once, with no second query.
  EXPECT_EQ(run.emulator().keyboard_requests(), (std::vector<std::string>{"?u", ">31u", "<u", ">31u"}));
  run.type_keys("c");
  ASSERT_TRUE(run.wait_for_text(10, 54, "abc ")) << run.report();
  run.send_signal(SIGTERM);
  std::optional<Ending> ending = run.wait_exit();
  ASSERT_TRUE(ending) << run.report();
  EXPECT_EQ(*ending, exited_with(128 + SIGTERM)) << describe(*ending);
  expect_terminal_handed_back(run);
}

TEST(SilentTerminal, TheStartGoesOnWithoutAnyAnswerAndKeysAreAnXterm) {
  WorkDirectory dir;
  PtySession run({.directory = dir.path(), .terminal = TerminalKind::silent});
  ASSERT_TRUE(pass_title(run, "l")) << run.report();
  // Left goes back onto the l, and k overwrites it, so the entry reads "k" alone.
  run.press(Key::left);
  run.type_keys("k");
  ASSERT_TRUE(run.wait_for_text(10, 54, "k ")) << run.report();
  // With no answer to the query, no flags may be pushed.
  EXPECT_EQ(run.emulator().keyboard_requests(), (std::vector<std::string>{"?u"}));
}

}  // namespace
}  // namespace e2e
