// The screen as write_text, the line end and the control bytes change it.
#include "console/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "console/console.h"
#include "support/scripted_console_host.h"

namespace console {
namespace {

// The span only points into the text, so the text has to outlive the call that uses it. The length
// comes from the view, so a NUL byte does not end it.
std::span<const std::uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string blank_row() { return std::string(screen_width, ' '); }

// Fills up to the 80 columns that row_text gives. Longer text would be cut by the same resize, so
// an expectation must fit in one row.
std::string padded(std::string text) {
  text.resize(screen_width, ' ');
  return text;
}

// Runs text through a real Console on a scripted host and looks at the resulting Screen. The
// members depend on their order: console is built from host, and screen refers into console.
class ScreenTest : public ::testing::Test {
 protected:
  support::ScriptedConsoleHost host;
  Console console{host, {}};
  Screen& screen = console.screen();

  void write(std::string_view text, bool line_end = false) { console.write_text(bytes(text), line_end); }
  // Rows and columns count from 1; row 25 is the key row below the text window of rows 1 to 24.
  void at(int row, int column) { console.set_cursor(row, column); }
  // The column may be 81: a row that was just filled leaves the cursor there until the next output
  // wraps it.
  void expect_cursor(int row, int column) {
    EXPECT_EQ(screen.row(), row);
    EXPECT_EQ(screen.column(), column);
  }
};

// The 80th character leaves the wrap pending instead of moving down. The line end must use up that
// pending wrap: the cursor lands on row 4, where moving twice would give row 5.
TEST_F(ScreenTest, FullRowWithLineEndMovesDownOnceOnly) {
  at(3, 1);
  write(std::string(80, 'x'), true);
  expect_cursor(4, 1);
  write("y");
  EXPECT_EQ(screen.row_text(3), std::string(80, 'x'));
  EXPECT_EQ(screen.row_text(4), padded("y"));
}

TEST_F(ScreenTest, FitRuleMovesATextThatDoesNotFitToTheNextRow) {
  const std::string text(30, 't');
  // The room is 80 - 60 + 1 = 21 columns, too few for 30, so the whole text moves and the cursor
  // ends at column 31 of row 6.
  at(5, 60);
  write(text);
  EXPECT_EQ(screen.row_text(5), blank_row());
  EXPECT_EQ(screen.row_text(6), padded(text));
  expect_cursor(6, 31);

  at(8, 51);  // room 30: fits and ends in the pending-wrap state
  write(text);
  EXPECT_EQ(screen.row_text(8), std::string(50, ' ') + text);
  expect_cursor(8, 81);
  EXPECT_TRUE(screen.pending_wrap());

  at(10, 51);  // 31 bytes for room 30
  write(text + "u");
  EXPECT_EQ(screen.row_text(10), blank_row());
  EXPECT_EQ(screen.row_text(11), padded(text + "u"));
}

TEST_F(ScreenTest, FitRuleNeverActsAtColumnOneOrForTheEmptyText) {
  at(2, 1);
  const std::string long_text(100, 'L');  // longer than a row: starts at column 1 and wraps
  write(long_text);
  EXPECT_EQ(screen.row_text(2), std::string(80, 'L'));
  EXPECT_EQ(screen.row_text(3), padded(std::string(20, 'L')));

  at(6, 80);
  write("");
  expect_cursor(6, 80);
  // From column 40 there is room for 41 of the 100 characters. The text first moves to row 8 and
  // only then wraps, so row 7 stays blank.
  at(7, 40);
  write(long_text);
  EXPECT_EQ(screen.row_text(7), blank_row());
  EXPECT_EQ(screen.row_text(8), std::string(80, 'L'));

  // In the pending-wrap state the room is 0: even one byte goes to the next row.
  at(12, 80);
  write("a");
  write("b");
  EXPECT_EQ(screen.row_text(12), std::string(79, ' ') + "a");
  EXPECT_EQ(screen.row_text(13), padded("b"));
}

TEST_F(ScreenTest, EmptyTextWithLineEndOnlyMovesToTheNextRow) {
  at(7, 33);
  write("", true);
  expect_cursor(8, 1);
  EXPECT_EQ(screen.row_text(7), blank_row());
}

TEST_F(ScreenTest, LineEndOnTheBottomRowScrollsTheTextWindowOnly) {
  at(1, 1);
  write("first", true);
  write("second");
  at(25, 1);
  write("key row");
  // The line end shifts rows 2 to 24 up by one: "second" reaches row 1, and "bottom", written from
  // column 10, ends on row 23 behind nine blanks.
  at(24, 10);
  write("bottom", true);
  expect_cursor(24, 1);
  EXPECT_EQ(screen.row_text(1), padded("second"));
  EXPECT_EQ(screen.row_text(23), padded("         bottom"));
  EXPECT_EQ(screen.row_text(24), blank_row());
  EXPECT_EQ(screen.row_text(25), padded("key row"));
}

TEST_F(ScreenTest, LineEndFromTheKeyRowScrollsAndStaysOnTheBottomRow) {
  at(24, 1);
  write("last text row");
  at(25, 3);
  // The key row is outside the scrolled window, so its "k" stays while row 24 moves to row 23 and
  // the cursor goes to the freed row 24.
  write("k", true);
  expect_cursor(24, 1);
  EXPECT_EQ(screen.row_text(23), padded("last text row"));
  EXPECT_EQ(screen.row_text(25), padded("  k"));
}

TEST_F(ScreenTest, TextRunningPastTheBottomRowScrolls) {
  at(24, 1);
  // Filling row 24 does not scroll yet; the "b" that follows takes the pending wrap and scrolls.
  write(std::string(80, 'a') + "bc");
  expect_cursor(24, 3);
  EXPECT_EQ(screen.row_text(23), std::string(80, 'a'));
  EXPECT_EQ(screen.row_text(24), padded("bc"));
}

TEST_F(ScreenTest, ClearScreenBlanksEveryRowAndHomesTheCursor) {
  for (int row = 1; row <= screen_height; ++row) {
    at(row, 1);
    write("filled row");
  }
  console.clear_screen();
  for (int row = 1; row <= screen_height; ++row) EXPECT_EQ(screen.row_text(row), blank_row()) << row;
  expect_cursor(1, 1);
  for (int row = 1; row <= screen_height; ++row) {
    for (int column = 1; column <= screen_width; ++column) {
      // An assertion that ends the test, so one wrong attribute is not reported for up to 2000
      // cells.
      ASSERT_EQ(screen.cell(row, column).attribute, normal_attribute);
    }
  }
}

// Ten labels of eight columns each, 80 in all.
const std::string labels_row =
    "1       2       3       4       5       6       7       8       9       10      ";

TEST_F(ScreenTest, LabelsShowOnTheKeyRowAndClearScreenRedrawsThem) {
  at(10, 10);
  console.toggle_labels();
  EXPECT_EQ(screen.row_text(25), labels_row);
  expect_cursor(10, 10);
  console.clear_screen();
  EXPECT_EQ(screen.row_text(25), labels_row);
  console.toggle_labels();
  EXPECT_EQ(screen.row_text(25), blank_row());
}

struct ControlCase {
  const char* name;
  int row;
  int column;
  std::uint8_t byte;
  int expected_row;
  int expected_column;
  // Given without its trailing blanks, which the test pads. A NUL needs std::string(1, '\0'),
  // because a literal would end at it and give an empty string.
  std::string expected_row_text;  // of the starting row, after the byte
};

// The case's name in test names and failure messages, not a byte dump.
void PrintTo(const ControlCase& c, std::ostream* out) { *out << c.name; }

class ControlByteTest : public ScreenTest, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(ControlByteTest, MovesTheCursorAndWritesAsTheRuleSays) {
  const ControlCase& c = GetParam();
  at(c.row, c.column);
  const std::uint8_t byte[] = {c.byte};
  console.write_text(byte, false);
  expect_cursor(c.expected_row, c.expected_column);
  EXPECT_EQ(screen.row_text(c.row), padded(c.expected_row_text));
}

// Tab stops lie at columns 1, 9, 17 and on to 73; a tab from 73 fills the row and ends at 81, the
// pending wrap. The cursor bytes cross row ends but stop at the edges of the text window: 0x1C at
// row 24, column 80 stays there and does not scroll.
INSTANTIATE_TEST_SUITE_P(
    Screen, ControlByteTest,
    ::testing::Values(ControlCase{"TabToNextStop", 3, 1, 0x09, 3, 9, ""},
                      ControlCase{"TabFromAStopGoesAFullStop", 3, 9, 0x09, 3, 17, ""},
                      ControlCase{"TabInTheLastStopEndsPendingWrap", 3, 73, 0x09, 3, 81, ""},
                      ControlCase{"LineFeedIsALineEnd", 3, 40, 0x0A, 4, 1, ""},
                      ControlCase{"CarriageReturnIsALineEnd", 3, 40, 0x0D, 4, 1, ""},
                      ControlCase{"HomeByte", 12, 40, 0x0B, 1, 1, ""},
                      ControlCase{"RightAcrossTheRowEnd", 5, 80, 0x1C, 6, 1, ""},
                      ControlCase{"RightNeverLeavesTheTextWindow", 24, 80, 0x1C, 24, 80, ""},
                      ControlCase{"LeftAcrossTheRowStart", 5, 1, 0x1D, 4, 80, ""},
                      ControlCase{"LeftNeverAboveRowOne", 1, 1, 0x1D, 1, 1, ""},
                      ControlCase{"UpStopsAtRowOne", 1, 7, 0x1E, 1, 7, ""},
                      ControlCase{"UpFromTheKeyRow", 25, 7, 0x1E, 24, 7, ""},
                      ControlCase{"DownStopsAtTheBottomRow", 24, 7, 0x1F, 24, 7, ""},
                      ControlCase{"DownOneRow", 10, 7, 0x1F, 11, 7, ""},
                      ControlCase{"NulIsACharacter", 3, 1, 0x00, 3, 2, std::string(1, '\0')},
                      ControlCase{"EscIsACharacter", 3, 1, 0x1B, 3, 2, "\x1b"},
                      ControlCase{"BackspaceIsACharacter", 3, 1, 0x08, 3, 2, "\x08"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScreenTest, TabWritesBlanksOverWhatWasThere) {
  at(3, 1);
  write("abcdefghij");
  at(3, 2);
  // From column 2 the tab blanks columns 2 to 8, which held "bcdefgh", and stops at 9, where "i"
  // is kept.
  write("\t");
  EXPECT_EQ(screen.row_text(3), padded("a       ij"));
}

TEST_F(ScreenTest, BellRingsAndFormFeedClears) {
  at(4, 4);
  write("text\a");
  EXPECT_EQ(screen.take_bells(), 1u);
  write("\f");
  EXPECT_EQ(screen.row_text(4), blank_row());
  expect_cursor(1, 1);
}

TEST(ScreenModel, MoveBackAndForwardCrossRowEnds) {
  Screen screen;
  screen.place_cursor(5, 1);
  screen.move_back();
  EXPECT_EQ(screen.row(), 4);
  EXPECT_EQ(screen.column(), 80);
  screen.move_forward();
  EXPECT_EQ(screen.row(), 5);
  EXPECT_EQ(screen.column(), 1);
  screen.place_cursor(1, 1);
  screen.move_back();
  EXPECT_EQ(screen.row(), 1);
  EXPECT_EQ(screen.column(), 1);
  screen.place_cursor(24, 80);
  screen.write_character('z');
  // Writing the 'z' moved the cursor, so it is set back. Unlike the control byte 0x1C,
  // move_forward scrolls from this corner, which the 'z' on row 23 shows.
  screen.place_cursor(24, 80);
  screen.move_forward();  // scrolls at the bottom of the text window
  EXPECT_EQ(screen.row(), 24);
  EXPECT_EQ(screen.column(), 1);
  EXPECT_EQ(screen.cell(23, 80).byte, 'z');
}

}  // namespace
}  // namespace console
