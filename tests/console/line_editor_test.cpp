/*
 * Feeds key entries to a line editor and compares the line, the insertion point, the bells and the
 * cells of a Screen with what is expected. A script turns strings and keys into one list, and
 * type_slowly feeds that list, emptying the batch after each key while editing goes on. One
 * parameterized test runs a table of short edits; the tests after it cover wrapping, scrolling,
 * breaks, labels and the length limit. Tests about the batch itself call feed directly. Where a
 * test places the cursor, it does so before constructing the editor, which takes the start of the
 * line from it.
 */
#include "console/line_editor.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace {

using console::EditResult;
using console::KeyEntry;
using console::LineEditor;
using console::Screen;

// Extended keys: character code 0 and the PC scan code.
constexpr KeyEntry left{0, 0x4B};
constexpr KeyEntry right{0, 0x4D};
constexpr KeyEntry home{0, 0x47};
constexpr KeyEntry end{0, 0x4F};
constexpr KeyEntry up{0, 0x48};
constexpr KeyEntry page_up{0, 0x49};
constexpr KeyEntry ins{0, 0x52};
constexpr KeyEntry del{0, 0x53};
constexpr KeyEntry ctrl_left{0, 0x73};
constexpr KeyEntry ctrl_right{0, 0x74};
constexpr KeyEntry ctrl_end{0, 0x75};
constexpr KeyEntry ctrl_home{0, 0x77};
constexpr KeyEntry f1{0, 0x3B};
constexpr KeyEntry f12{0, 0x86};
constexpr KeyEntry shift_f12{0, 0x87};
constexpr KeyEntry alt_a{0, 0x1E};
constexpr KeyEntry alt_1{0, 0x78};
constexpr KeyEntry shift_tab{0, 0x0F};
// Character code 0 keeps this key apart from Ctrl+C, which ctrl('C') builds as character code 3
// with scan code 0: this one rings the bell, the other breaks.
constexpr KeyEntry ctrl_2{0, 0x03};
// Dropped without a bell, unlike shift_f12 or alt_a, which ring it.
constexpr KeyEntry unknown_extended{0, 0x4C};
// The character code is 0xE0 instead of 0, and the key still moves left. Without a scan code the
// same value is an ordinary character, as the feed_byte test at the end shows.
constexpr KeyEntry grey_left{0xE0, 0x4B};
// Keys typed as control characters.
constexpr KeyEntry enter{0x0D, 0x1C};
constexpr KeyEntry backspace{0x08, 0x0E};
// Shares scan code 0x0F with shift_tab, so the character code, 9 against 0, decides between
// inserting blanks and ringing the bell.
constexpr KeyEntry tab{0x09, 0x0F};
constexpr KeyEntry esc{0x1B, 0x01};
// Keeping the low five bits gives the control code: 'J' (0x4A) becomes 0x0A and ']' (0x5D) becomes
// 0x1D. The scan code stays 0, so the editor has to recognise these keys by the character code
// alone.
KeyEntry ctrl(char letter) { return KeyEntry{static_cast<std::uint8_t>(letter & 0x1F), 0}; }

// A key script: strings are typed character by character, keys as they are.
using Piece = std::variant<std::string_view, KeyEntry>;

// The pieces only view their text; that is enough even for a temporary string, because the
// characters are copied into the list before the caller's full expression ends. An empty string
// adds no key.
std::vector<KeyEntry> script(std::initializer_list<Piece> pieces) {
  std::vector<KeyEntry> keys;
  for (const Piece& piece : pieces) {
    if (const auto* typed = std::get_if<std::string_view>(&piece)) {
      // The cast keeps bytes above 0x7F intact where char is signed, so \x84 arrives as 0x84.
      for (const char c : *typed) keys.push_back(KeyEntry{static_cast<std::uint8_t>(c), 0});
    } else {
      keys.push_back(std::get<KeyEntry>(piece));
    }
  }
  return keys;
}

// Feeds each key as a slow typist would: the batch goes into the line
// before the next key arrives.
EditResult type_slowly(LineEditor& editor, const std::vector<KeyEntry>& keys) {
  // This is also the result for an empty script.
  EditResult result = EditResult::editing;
  for (const KeyEntry key : keys) {
    result = editor.feed(key);
    // Enter or a break stops the script: keys behind it are not fed, and the caller sees the line
    // as that key left it.
    if (result != EditResult::editing) return result;
    // Each character goes in as a batch of one, so a refused character rings for itself alone.
    // Tests that need several characters in one batch must not use this function.
    if (editor.has_batch()) editor.put_batch();
  }
  return result;
}

std::string line_of(const LineEditor& editor) {
  // The iterators come from two separate calls, so line() has to refer to the same storage both
  // times.
  return std::string(editor.line().begin(), editor.line().end());
}

// Rows and columns count from 1 and string positions from 0: cells(screen, 10, 78, 3) takes
// substr(77, 3), the last three columns of the row.
std::string cells(const Screen& screen, int row, int first, int count) {
  return screen.row_text(row).substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(count));
}

struct EditCase {
  std::string name;
  std::vector<KeyEntry> keys;
  std::string line;
  // Counts the bytes before the insertion point, so it runs from 0 to the length of the line.
  int point;
  // Cases that leave this out still check that no bell rang.
  unsigned bells = 0;
};

// The case's name in test names and failure messages, not a byte dump.
void PrintTo(const EditCase& c, std::ostream* out) { *out << c.name; }

class Editing : public testing::TestWithParam<EditCase> {};

// Every case starts at row 5, column 10; the screen must show the line there
// with the cursor at the insertion point.
TEST_P(Editing, GivesLinePointAndScreen) {
  const EditCase& c = GetParam();
  Screen screen;
  screen.place_cursor(5, 10);
  LineEditor editor(screen);
  EXPECT_EQ(type_slowly(editor, c.keys), EditResult::editing);
  EXPECT_EQ(line_of(editor), c.line);
  EXPECT_EQ(editor.state().point, c.point);
  EXPECT_EQ(screen.take_bells(), c.bells);
  // Padding to 30 cells makes leftovers fail too: for "ab" the screen must show those two bytes
  // and 28 blanks, so a deletion that did not blank the old end would be noticed.
  EXPECT_EQ(cells(screen, 5, 10, 30), (c.line + std::string(30, ' ')).substr(0, 30));
  EXPECT_EQ(screen.row(), 5);
  // Holds as long as no case wraps; the largest point here is 16, which is column 26.
  EXPECT_EQ(screen.column(), 10 + c.point);
}

// Several cases tell the modes apart by their result. In DelKeepsInsertMode, Del leaves "bc" and
// the inserted X gives "Xbc", where overwriting would give "Xc". Tab fills up to the next multiple
// of eight: from point 9 it adds seven blanks to reach 16, and in overwrite mode it replaces
// "abcdefgh" by blanks and leaves "ij". Literals are split after \x84 because a hex escape would
// otherwise take the following c and d as further digits.
std::vector<EditCase> edit_cases() {
  return {
      {"OverwriteAtStart", script({"abc", home, "X"}), "Xbc", 1},
      {"InsertAtStart", script({"abc", home, ins, "X"}), "Xabc", 1},
      {"RightSwitchesBackToOverwrite", script({"abc", home, ins, right, "X"}), "aXc", 2},
      {"LeftSwitchesBackToOverwrite", script({"abc", ins, left, "X"}), "abX", 3},
      {"CtrlJSwitchesBackToOverwrite", script({"abc", home, ins, ctrl('J'), "X"}), "Xbc", 1},
      {"InsTwiceIsOverwrite", script({"abc", home, ins, ins, "X"}), "Xbc", 1},
      {"DelKeepsInsertMode", script({"abc", home, ins, del, "X"}), "Xbc", 1},
      {"TabKeepsInsertMode", script({"abc", home, ins, tab}), "        abc", 8},
      {"F1KeepsInsertMode", script({"abc", home, ins, f1, "X"}), "Xabc", 1},
      {"OverwriteRunsPastTheEnd", script({"abc", left, "XYZ"}), "abXYZ", 5},
      {"BackspaceDeletesBeforePoint", script({"abc", backspace}), "ab", 2},
      {"BackspaceInTheMiddle", script({"abc", left, backspace}), "ac", 1},
      {"BackspaceAtStartDeletesFirstByte", script({"abc", home, backspace}), "bc", 0},
      {"BackspaceOnEmptyLine", script({backspace}), "", 0},
      {"CtrlHIsBackspace", script({"abc", ctrl('H')}), "ab", 2},
      {"DelAtPoint", script({"abc", left, left, del}), "ac", 1},
      {"DelAtEndDoesNothing", script({"abc", del}), "abc", 3},
      {"LeftStopsAtStart", script({"ab", left, left, left}), "ab", 0},
      {"CtrlRightBracketIsLeft", script({"abc", ctrl(']')}), "abc", 2},
      {"RightAtEndAddsBlank", script({"abc", right}), "abc ", 4},
      {"RightInsideMoves", script({"abc", home, right}), "abc", 1},
      {"CtrlBackslashIsRight", script({"abc", home, ctrl('\\')}), "abc", 1},
      {"CtrlKIsHome", script({"abc", ctrl('K'), "X"}), "Xbc", 1},
      {"EndAndCtrlN", script({"abc", home, end, "d", home, ctrl('N'), "e"}), "abcde", 5},
      {"CtrlLeftToWordStart", script({"log.txt", ctrl_left}), "log.txt", 4},
      {"CtrlLeftTwice", script({"log.txt", ctrl_left, ctrl_left}), "log.txt", 0},
      {"CtrlBIsCtrlLeft", script({"log.txt", ctrl('B')}), "log.txt", 4},
      {"CtrlLeftOverNonLetters", script({"a1 __-x", left, ctrl_left}), "a1 __-x", 0},
      {"CtrlLeftUmlautIsNoLetter",
       script({"ab\x84"
               "cd",
               ctrl_left}),
       "ab\x84"
       "cd",
       3},
      {"CtrlRightToNextWord", script({"log.txt", home, ctrl_right}), "log.txt", 4},
      {"CtrlRightToEnd", script({"log.txt", home, ctrl_right, ctrl_right}), "log.txt", 7},
      {"CtrlRightFromBlanks", script({"a  b", home, right, ctrl_right}), "a  b", 3},
      {"CtrlFIsCtrlRight", script({"log.txt", home, ctrl('F')}), "log.txt", 4},
      {"CtrlEndDeletesToEnd", script({"abcd", left, left, ctrl_end}), "ab", 2},
      {"CtrlEIsCtrlEnd", script({"abcd", home, right, ctrl('E')}), "a", 1},
      {"EscDeletesLine", script({"abc", left, esc}), "", 0},
      {"CtrlUDeletesLine", script({"abc", ctrl('U')}), "", 0},
      {"EscThenTyping", script({"abc", esc, "d"}), "d", 1},
      {"CtrlRIsIns", script({"abc", home, ctrl('R'), "X"}), "Xabc", 1},
      {"TabToNextMultipleOfEight", script({"ab", tab}), "ab      ", 8},
      {"TabAtMultipleOfEight", script({tab}), "        ", 8},
      {"CtrlIIsTab", script({"abcdefghi", ctrl('I')}), "abcdefghi       ", 16},
      {"TabOverwrites", script({"abcdefghij", home, tab}), "        ij", 8},
      {"CtrlBackspaceIsOrdinary", script({"ab", KeyEntry{0x7F, 0x0E}}), "ab\x7F", 3},
      {"OrdinaryControlCodes", script({KeyEntry{0x01, 0}, KeyEntry{0x1A, 0}}), "\x01\x1A", 2},
      {"FDhIsDropped", script({"a", KeyEntry{0xFD, 0}, "b"}), "ab", 2},
      {"FunctionKeysDoNothing", script({"a", f1, f12, "b"}), "ab", 2},
      {"UnknownExtendedKeyIsDropped", script({"a", unknown_extended, "b"}), "ab", 2},
      {"EnhancedKeyboardGreyLeft", script({"ab", grey_left, "X"}), "aX", 2},
      {"BellKeys",
       script({"a", up, ctrl_home, ctrl('G'), ctrl('L'), KeyEntry{0x1E, 0}, KeyEntry{0x1F, 0}, alt_a,
               shift_f12}),
       "a", 1, 8},
      {"MoreBellKeys", script({"a", page_up, shift_tab, ctrl_2, alt_1, KeyEntry{0, 0x5E}}), "a", 1, 5},
  };
}

// Googletest requires these names to be unique and made of plain letters and digits, so a new case
// needs a name of that form.
INSTANTIATE_TEST_SUITE_P(Keys, Editing, testing::ValuesIn(edit_cases()),
                         [](const testing::TestParamInfo<EditCase>& info) { return info.param.name; });

// Enter leaves the insertion point alone: after two Lefts it stays at 1, which is column 2 for a
// line starting in column 1.
TEST(LineEditor, EnterEndsWhereverThePointStands) {
  Screen screen;
  screen.place_cursor(3, 1);
  LineEditor editor(screen);
  EXPECT_EQ(type_slowly(editor, script({"abc", left, left, enter})), EditResult::finished);
  EXPECT_EQ(line_of(editor), "abc");
  EXPECT_EQ(editor.state().point, 1);
  EXPECT_EQ(screen.column(), 2);
}

// Ctrl+M carries scan code 0, so the line ends on character code 0x0D without the scan code of the
// Enter key.
TEST(LineEditor, CtrlMIsEnterAndSwitchesBackToOverwrite) {
  Screen screen;
  LineEditor editor(screen);
  EXPECT_EQ(type_slowly(editor, script({"ab", ins, ctrl('M')})), EditResult::finished);
  EXPECT_FALSE(editor.state().insert_mode);
}

// The two Lefts leave the point at 1, so the batched x overwrites the b. The break then moves the
// point from 2 to the end, 3, and the cursor to column 54 + 3 = 57. Both forms of the break must
// do the same.
TEST(LineEditor, BreakPutsTheBatchThenTheCursorBehindTheLastByte) {
  for (const KeyEntry break_key : {ctrl('C'), console::break_code}) {
    Screen screen;
    screen.place_cursor(10, 54);
    LineEditor editor(screen);
    for (const KeyEntry key : script({"abc", left, left})) {
      editor.feed(key);
      editor.put_batch();
    }
    editor.feed(KeyEntry{'x', 0});  // still in the batch when the break arrives
    EXPECT_EQ(editor.feed(break_key), EditResult::broken);
    EXPECT_EQ(line_of(editor), "axc");
    EXPECT_EQ(editor.state().point, 3);
    EXPECT_EQ(screen.row(), 10);
    EXPECT_EQ(screen.column(), 57);
  }
}

// Every byte behind the insertion moves two cells, so the line covers eight cells. The ninth is
// still blank, and the cursor stands at column 1 + 3 = 4.
TEST(LineEditor, InsertRewritesFromThePointOn) {
  Screen screen;
  screen.place_cursor(2, 1);
  LineEditor editor(screen);
  type_slowly(editor, script({"abcdef", home, right, ins, "XY"}));
  EXPECT_EQ(cells(screen, 2, 1, 9), "aXYbcdef ");
  EXPECT_EQ(screen.column(), 4);
}

// The second script continues on the same editor, whose line is empty with the point at 0 after
// Ctrl+End. Deleting the x must then blank the third cell, where the z stood.
TEST(LineEditor, DeletingBlanksTheCellsNoLongerCovered) {
  Screen screen;
  screen.place_cursor(2, 1);
  LineEditor editor(screen);
  type_slowly(editor, script({"abcdef", home, ctrl_end}));
  EXPECT_EQ(screen.row_text(2), std::string(80, ' '));
  type_slowly(editor, script({"xyz", home, del}));
  EXPECT_EQ(cells(screen, 2, 1, 4), "yz  ");
}

TEST(LineEditor, LeavesTheScreenOutsideTheLineAlone) {
  Screen screen;
  // Dots instead of blanks make a stray blank visible. Row 25 is left out because it is the key
  // row.
  for (int row = 1; row <= 24; ++row) {
    screen.place_cursor(row, 1);
    for (int column = 1; column <= 80; ++column) screen.write_character('.');
  }
  screen.place_cursor(7, 70);
  LineEditor editor(screen);
  type_slowly(editor, script({"0123456789abcdef", home, del, del, end, backspace}));
  EXPECT_EQ(screen.row_text(6), std::string(80, '.'));
  // From column 70 the row has 11 cells. The 16 typed bytes reach column 5 of row 8; after three
  // deletions 13 remain, so row 8 keeps "de" and three blanked cells, and the dots begin again in
  // column 6.
  EXPECT_EQ(screen.row_text(7), std::string(69, '.') + "23456789abc");
  EXPECT_EQ(screen.row_text(8), "de   " + std::string(75, '.'));
  EXPECT_EQ(screen.row_text(9), std::string(80, '.'));
  EXPECT_EQ(screen.row(), 8);
  EXPECT_EQ(screen.column(), 3);
}

// Columns 78 to 80 take "abc" and row 11 takes "de". Three Lefts bring the point from 5 to 2, the
// cell of the c, which is column 80 of the row above.
TEST(LineEditor, LineWrapsAtTheLastColumnAndCursorMovesBackAcrossRows) {
  Screen screen;
  screen.place_cursor(10, 78);
  LineEditor editor(screen);
  type_slowly(editor, script({"abcde"}));
  EXPECT_EQ(cells(screen, 10, 78, 3), "abc");
  EXPECT_EQ(cells(screen, 11, 1, 3), "de ");
  type_slowly(editor, script({left, left, left}));
  EXPECT_EQ(screen.row(), 10);
  EXPECT_EQ(screen.column(), 80);
}

TEST(LineEditor, CursorBehindALineEndingInTheLastColumnStandsOnTheNextRow) {
  Screen screen;
  screen.place_cursor(11, 1);
  // Without a mark here, the check for a blank further down would pass even if the editor left the
  // cell alone.
  screen.write_character('#');
  screen.place_cursor(10, 78);
  LineEditor editor(screen);
  type_slowly(editor, script({"abc"}));
  EXPECT_EQ(screen.row(), 11);
  EXPECT_EQ(screen.column(), 1);
  EXPECT_EQ(screen.cell(11, 1).byte, ' ');  // blanked so that the cursor stays visible
  type_slowly(editor, script({left}));
  EXPECT_EQ(screen.row(), 10);
  EXPECT_EQ(screen.column(), 80);
  type_slowly(editor, script({end}));
  EXPECT_EQ(screen.row(), 11);
  EXPECT_EQ(screen.column(), 1);
}

TEST(LineEditor, LineStartsOnTheNextRowAfterAPendingWrap) {
  Screen screen;
  screen.place_cursor(11, 1);
  screen.write_character('#');
  screen.place_cursor(10, 80);
  screen.write_character('>');
  // The rest means something only if the '>' in column 80 has left the wrap pending, so the test
  // stops here otherwise.
  ASSERT_TRUE(screen.pending_wrap());
  LineEditor editor(screen);
  // The constructor alone has carried out the wrap and blanked the cell; no key has been fed yet.
  EXPECT_EQ(screen.row(), 11);
  EXPECT_EQ(screen.column(), 1);
  EXPECT_EQ(screen.cell(11, 1).byte, ' ');
  type_slowly(editor, script({"ab"}));
  EXPECT_EQ(cells(screen, 11, 1, 3), "ab ");
}

// The wrap has no row of the text window to go to, so constructing the editor scrolls: the row of
// p moves up to row 23 and the line starts on an emptied row 24.
TEST(LineEditor, PendingWrapOnTheBottomRowScrolls) {
  Screen screen;
  screen.place_cursor(24, 1);
  for (int column = 1; column <= 80; ++column) screen.write_character('p');
  LineEditor editor(screen);
  EXPECT_EQ(screen.row_text(23), std::string(80, 'p'));
  EXPECT_EQ(screen.row(), 24);
  EXPECT_EQ(screen.column(), 1);
  type_slowly(editor, script({"x"}));
  EXPECT_EQ(cells(screen, 24, 1, 2), "x ");
}

// A line could not wrap on the key row (the row after it is the text
// window's bottom row), so it starts on the text window's bottom row.
TEST(LineEditor, LineAfterAPromptOnTheKeyRowStartsInTheTextWindow) {
  Screen screen;
  screen.place_cursor(24, 1);
  screen.write_character('w');
  screen.place_cursor(25, 1);
  screen.write_character('?');
  LineEditor editor(screen);
  type_slowly(editor, script({"ab"}));
  // The w has moved up from row 24, so the window was scrolled by one to make room and the line
  // did not overwrite it.
  EXPECT_EQ(screen.row_text(23).substr(0, 1), "w");
  EXPECT_EQ(cells(screen, 24, 1, 3), "ab ");
  EXPECT_EQ(cells(screen, 25, 1, 2), "? ");
  EXPECT_EQ(screen.row(), 24);
  EXPECT_EQ(screen.column(), 3);
}

TEST(LineEditor, LongLineScrollsTheTextWindowAndKeepsItsStart) {
  Screen screen;
  screen.place_cursor(24, 70);
  LineEditor editor(screen);
  const std::string typed(30, 'q');
  type_slowly(editor, script({typed}));
  // 11 bytes fit into columns 70 to 80 and 19 go to the next row. That row exists only after a
  // scroll, so the stored start row has to follow from 24 to 23; otherwise Home below would go to
  // the wrong row.
  EXPECT_EQ(editor.state().start_row, 23);
  EXPECT_EQ(cells(screen, 23, 70, 11), std::string(11, 'q'));
  EXPECT_EQ(cells(screen, 24, 1, 20), std::string(19, 'q') + " ");
  EXPECT_EQ(screen.row(), 24);
  EXPECT_EQ(screen.column(), 20);
  type_slowly(editor, script({home, "X"}));
  EXPECT_EQ(screen.cell(23, 70).byte, 'X');
  EXPECT_EQ(screen.row(), 23);
  EXPECT_EQ(screen.column(), 71);
}

TEST(LineEditor, KeyRowIsNeitherTouchedByTheLineNorScrolled) {
  Screen screen;
  screen.set_labels(true);
  const std::string labels = screen.row_text(25);
  screen.place_cursor(24, 1);
  LineEditor editor(screen);
  type_slowly(editor, script({std::string(200, 'k')}));
  EXPECT_EQ(screen.row_text(25), labels);
  // 200 bytes fill two rows of 80 and 40 cells of a third. The window has scrolled twice by then,
  // while the labels in row 25 stayed in place.
  EXPECT_EQ(screen.row_text(24), std::string(40, 'k') + std::string(40, ' '));
}

// Drawing and clearing row 25 must bring the cursor back to the insertion point, here column 2
// after one Left.
TEST(LineEditor, CtrlTSwitchesTheLabelsAndLeavesTheLine) {
  Screen screen;
  screen.place_cursor(10, 1);
  LineEditor editor(screen);
  type_slowly(editor, script({"ab", left, ctrl('T')}));
  EXPECT_TRUE(screen.labels_on());
  EXPECT_EQ(screen.row_text(25).substr(0, 18), "1       2       3 ");
  type_slowly(editor, script({ctrl('T')}));
  EXPECT_FALSE(screen.labels_on());
  EXPECT_EQ(screen.row_text(25), std::string(80, ' '));
  EXPECT_EQ(line_of(editor), "ab");
  EXPECT_EQ(cells(screen, 10, 1, 3), "ab ");
  EXPECT_EQ(screen.column(), 2);
}

// Home ends insert mode, and the shape follows at once without put_batch being called.
TEST(LineEditor, CursorShapeFollowsTheMode) {
  Screen screen;
  LineEditor editor(screen);
  EXPECT_EQ(editor.cursor_shape(), console::CursorShape::underline);
  editor.feed(ins);
  EXPECT_EQ(editor.cursor_shape(), console::CursorShape::half_block);
  editor.feed(home);
  EXPECT_EQ(editor.cursor_shape(), console::CursorShape::underline);
}

TEST(LineEditor, BatchOfSixteenGoesInBeforeTheSeventeenth) {
  Screen screen;
  LineEditor editor(screen);
  for (int i = 0; i < 16; ++i) editor.feed(KeyEntry{'a', 0});
  // Batched characters count neither in the line nor in its length until the batch is put.
  EXPECT_EQ(editor.state().length, 0);
  EXPECT_EQ(editor.state().batch_count, 16);
  editor.feed(KeyEntry{'b', 0});
  EXPECT_EQ(line_of(editor), std::string(16, 'a'));
  EXPECT_EQ(editor.state().batch_count, 1);
  editor.feed(left);  // any key that is no ordinary character puts the batch first
  EXPECT_EQ(line_of(editor), std::string(16, 'a') + "b");
  EXPECT_EQ(editor.state().point, 16);
}

// The editor is built on the screen, so the screen has to stay declared first: members are
// initialised in the order of their declaration.
class LongLine : public testing::Test {
 protected:
  Screen screen;
  LineEditor editor{screen};

  // Puts every character singly, so that no batch is refused near the limit, and discards earlier
  // bells so that a test counts only its own. The length must not exceed max_line_length. A failed
  // ASSERT leaves only this function, not the calling test.
  void fill(int length) {
    for (int i = 0; i < length; ++i) {
      editor.feed(KeyEntry{static_cast<std::uint8_t>('a' + i % 26), 0});
      editor.put_batch();
    }
    ASSERT_EQ(editor.state().length, length);
    screen.take_bells();
  }
};

TEST_F(LongLine, LastByteOfTheLimitGoesIn) {
  fill(console::max_line_length - 1);
  type_slowly(editor, script({"z"}));
  EXPECT_EQ(editor.state().length, console::max_line_length);
  EXPECT_EQ(screen.take_bells(), 0u);
}

// The character, Right, which would add a blank at the end, and Tab would each lengthen the line,
// so each rings once.
TEST_F(LongLine, FullLineRefusesCharactersAndRightWithTheBell) {
  fill(console::max_line_length);
  const std::string before = line_of(editor);
  type_slowly(editor, script({"z", right, tab}));
  EXPECT_EQ(line_of(editor), before);
  EXPECT_EQ(editor.state().point, console::max_line_length);
  EXPECT_EQ(screen.take_bells(), 3u);
  type_slowly(editor, script({home, "Z"}));  // overwriting stays within the limit
  EXPECT_EQ(editor.state().line[0], 'Z');
  EXPECT_EQ(screen.take_bells(), 0u);
}

TEST_F(LongLine, BatchThatWouldPassTheLimitIsRefusedWhole) {
  fill(console::max_line_length - 3);
  // Fed without type_slowly to keep all four in one batch. Three would fit; typed singly, w, x and
  // y would go in and only z would be refused.
  for (const char c : std::string_view("wxyz")) editor.feed(KeyEntry{static_cast<std::uint8_t>(c), 0});
  editor.put_batch();
  EXPECT_EQ(editor.state().length, console::max_line_length - 3);
  EXPECT_EQ(screen.take_bells(), 1u);
  EXPECT_FALSE(editor.has_batch());
}

// At point 0 overwriting would have the whole line to use, but an insertion lengthens it: the a
// takes the last free byte and the b is refused. Position 1 proves the shift, since fill had put a
// b there.
TEST_F(LongLine, InsertModeCountsTheWholeLine) {
  fill(console::max_line_length - 1);
  type_slowly(editor, script({home, ins, "ab"}));
  EXPECT_EQ(editor.state().length, console::max_line_length);
  EXPECT_EQ(editor.state().line[1], 'a');  // the a went in before the old first byte
  EXPECT_EQ(screen.take_bells(), 1u);
}

// The zero and the LF change nothing, 0xE0 goes in as a character, and 0x1D steps back onto the b,
// which the c overwrites. No put_batch is needed: control codes put the batch first, and the CR
// does so for the c.
TEST(LineEditor, StandardInputBytesAreCharacterCodes) {
  Screen screen;
  LineEditor editor(screen);
  for (const std::uint8_t byte : std::initializer_list<std::uint8_t>{'a', 0x00, '\n', 0xE0, 'b', 0x1D, 'c'}) {
    EXPECT_EQ(editor.feed_byte(byte), EditResult::editing);
  }
  EXPECT_EQ(editor.feed_byte('\r'), EditResult::finished);
  EXPECT_EQ(line_of(editor),
            "a\xE0"
            "c");
  // The editor still takes input after a finished line.
  EXPECT_EQ(editor.feed_byte(0x03), EditResult::broken);
}

}  // namespace
