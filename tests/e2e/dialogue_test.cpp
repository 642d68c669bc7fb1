// A whole conversion typed at a terminal, from the title to "Fertig ", on a
// terminal of the xterm family and on one that reports every key.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "pty_session.h"
#include "screens.h"
#include "work_directory.h"

namespace e2e {
namespace {

class TypedDialogue : public testing::TestWithParam<TerminalKind> {};

}  // namespace

// Found by the printer of the tests' parameters, so outside the unnamed namespace.
void PrintTo(TerminalKind kind, std::ostream* out) {
  *out << (kind == TerminalKind::full_keyboard ? "full keyboard" : "xterm family");
}

namespace {

TEST_P(TypedDialogue, AWholeConversionTypedWithEditingKeys) {
  WorkDirectory dir;
  dir.write_log("log.txt");
  PtySession run({.directory = dir.path(), .terminal = GetParam()});

  ASSERT_TRUE(wait_for_screen(run, screen_of(title_screen))) << run.report();
  EXPECT_FALSE(run.emulator().cursor_visible()) << "the cursor is hidden outside a line entry";

  // The key that ends the pause is the first key of the input name.
  run.type_keys("l");
  ASSERT_TRUE(run.wait_for_text(10, 20, input_prompt + "l ")) << run.report();
  EXPECT_EQ(run.emulator().row(1), std::string(80, ' ')) << "the title is cleared";
  EXPECT_EQ(run.emulator().cursor(), (Position{10, 55}));
  EXPECT_TRUE(run.emulator().cursor_visible());

  // l + gg.txt, Home, Right, o (overwriting) gives log.txt; ü typed and rubbed out again.
  run.type_keys("gg.txt");
  run.press(Key::home);
  run.press(Key::right);
  run.type_keys("o");
  run.press(Key::end);
  run.press_character(U'ü');
  ASSERT_TRUE(run.wait_for_text(10, 54, "log.txtü")) << run.report();
  EXPECT_EQ(run.emulator().cursor(), (Position{10, 62}));
  run.press(Key::backspace);
  ASSERT_TRUE(run.wait_for_text(10, 54, "log.txt ")) << run.report();
  run.press(Key::enter);

  // zz, Esc (the whole line goes), then lg.ovlx, Left, Del, Ctrl+Left twice, Right, Ins, o
  // gives log.ovl.
  ASSERT_TRUE(run.wait_for_text(12, 20, output_prompt)) << run.report();
  run.type_keys("zz");
  ASSERT_TRUE(run.wait_for_text(12, 54, "zz")) << run.report();
  run.press(Key::escape);
  ASSERT_TRUE(run.wait_for_text(12, 54, "  ")) << run.report();
  run.type_keys("lg.ovlx");
  run.press(Key::left);
  run.press(Key::del);
  run.press(Key::ctrl_left);
  run.press(Key::ctrl_left);
  run.press(Key::right);
  run.press(Key::insert);
  run.type_keys("o");
  ASSERT_TRUE(run.wait_for_text(12, 54, "log.ovl")) << run.report();
  EXPECT_EQ(run.emulator().cursor(), (Position{12, 56}));
  run.press(Key::enter);

  // Keys that are no digit change nothing; 0 is no colour.
  ASSERT_TRUE(run.wait_for_text(14, 20, width_question)) << run.report();
  run.type_keys("x");
  run.press(Key::f1);
  run.type_keys("5");
  ASSERT_TRUE(run.wait_for_text(18, 22, colour_legend_2)) << run.report();
  run.type_keys("0");
  run.press(Key::up);
  run.type_keys("3");

  std::optional<Ending> ending = run.wait_exit();
  ASSERT_TRUE(ending) << run.report();
  EXPECT_EQ(*ending, exited_with(0)) << describe(*ending) << "\n" << run.report();
  EXPECT_SCREEN(run, finished_dialogue_screen("log.txt", "log.ovl"));
  EXPECT_EQ(run.emulator().cursor(), (Position{23, 1})) << "the shell goes on below the last text";
  EXPECT_EQ(run.emulator().scrolled_rows(), 0);
  EXPECT_EQ(dir.read("log.ovl"), expected_overlay_of_log("106", '3'));
  expect_terminal_handed_back(run);
  // The keyboard query only, unless the terminal speaks the protocol.
  const std::vector<std::string> asked = GetParam() == TerminalKind::full_keyboard
                                             ? std::vector<std::string>{"?u", ">31u", "<u"}
                                             : std::vector<std::string>{"?u"};
  EXPECT_EQ(run.emulator().keyboard_requests(), asked);
}

INSTANTIATE_TEST_SUITE_P(Terminals, TypedDialogue,
                         testing::Values(TerminalKind::xterm_family, TerminalKind::full_keyboard),
                         [](const auto& info) {
                           return info.param == TerminalKind::full_keyboard ? "FullKeyboard" : "XtermFamily";
                         });

// The first run that the README walks a new user through: started in the
// top directory of the sources, the example ride typed by its relative name.
TEST(Dialogue, TheFirstRunOfTheReadmeConvertsTheExampleRide) {
  WorkDirectory dir;
  const std::filesystem::path examples = SPUR7_EXAMPLES;
  std::filesystem::create_directory(dir.file("examples"));
  std::filesystem::copy_file(examples / "ride.txt", dir.file("examples/ride.txt"));
  PtySession run({.directory = dir.path()});
  ASSERT_TRUE(pass_title(run, "e")) << run.report();
  run.type_keys("xamples/ride.txt\rride.ovl\r31");
  std::optional<Ending> ending = run.wait_exit();
  ASSERT_TRUE(ending) << run.report();
  EXPECT_EQ(*ending, exited_with(0)) << describe(*ending) << "\n" << run.report();
  EXPECT_SCREEN(run, finished_dialogue_screen("examples/ride.txt", "ride.ovl"));
  std::ifstream shipped(examples / "ride.ovl", std::ios::binary);
  EXPECT_EQ(dir.read("ride.ovl"), std::string(std::istreambuf_iterator<char>(shipped), {}));
}

TEST(Dialogue, AMissingLogEndsWithTheReportAndTheContinuePrompt) {
  WorkDirectory dir;
  PtySession run({.directory = dir.path()});
  ASSERT_TRUE(pass_title(run, "n")) << run.report();
  run.type("ix.txt\rout.ovl\r1");
  run.type("2");
  ASSERT_TRUE(run.wait_for_text(24, 1, continue_prompt)) << run.report();
  EXPECT_TRUE(
      run.emulator().text_at(22, 1, 80).starts_with("Datei nicht gefunden in Modul SPUR_7   an Adresse "))
      << run.report();
  EXPECT_EQ(run.emulator().row(23), std::string(80, ' '));
  std::optional<Ending> ending = press_keys_until_exit(run);
  ASSERT_TRUE(ending) << run.report();
  EXPECT_EQ(*ending, exited_with(1)) << describe(*ending);
  expect_terminal_handed_back(run);
}

}  // namespace
}  // namespace e2e
