// Terminals of other sizes than 80x25, and windows that change their size.
#include <gtest/gtest.h>

#include "pty_session.h"
#include "screens.h"
#include "work_directory.h"

namespace e2e {
namespace {

TEST(TerminalSize, AfterAResizeAndBackTheWholeScreenIsShownAgain) {
  WorkDirectory dir;
  PtySession run({.directory = dir.path()});
  ASSERT_TRUE(pass_title(run, "a")) << run.report();
  run.type("bc");
  const auto entry = std::vector<Placed>{{10, 20, input_prompt + "abc"}};
  ASSERT_TRUE(wait_for_screen(run, screen_of(entry))) << run.report();

  // The window loses what it showed with each change of size, so only the
  // program's repaint (after SIGWINCH) brings the screen back.
  run.resize(60, 20);
  run.emulator().feed("\x1b[H\x1b[2J");
  EXPECT_SCREEN(run, screen_of(entry, 60, 20));
  run.resize(80, 25);
  run.emulator().feed("\x1b[H\x1b[2J");
  EXPECT_SCREEN(run, screen_of(entry));
  EXPECT_EQ(run.emulator().cursor(), (Position{10, 57}));

  run.type("d");
  ASSERT_TRUE(run.wait_for_text(10, 54, "abcd")) << run.report();
  EXPECT_EQ(run.emulator().scrolled_rows(), 0);
}

TEST(TerminalSize, A40x10TerminalShowsWhatFitsAndNeverScrolls) {
  WorkDirectory dir;
  PtySession run({.directory = dir.path(), .columns = 40, .rows = 10});
  ASSERT_TRUE(pass_title(run, "a")) << run.report();
  // A name that runs past column 80 and so on into row 11, below the terminal.
  run.type("bcdefghijklmnopqrstuvwxyz0123456789");
  run.settle();
  EXPECT_SCREEN(run, screen_of({{10, 20, input_prompt + "abcdefg"}}, 40, 10));
  run.type("\rout.ovl\r1");
  run.type("2");
  // The report and the continue prompt stand below the terminal's last row.
  std::optional<Ending> ending = press_keys_until_exit(run);
  ASSERT_TRUE(ending) << run.report();
  EXPECT_EQ(*ending, exited_with(1)) << describe(*ending) << "\n" << run.report();
  EXPECT_EQ(run.emulator().scrolled_rows(), 0) << run.report();
  EXPECT_EQ(run.emulator().row(1), std::string(40, ' '));
  expect_terminal_handed_back(run);
}

}  // namespace
}  // namespace e2e
