// The line entry on a scripted console: keys typed as terminal bytes (or put
// straight into the keyboard buffer), the screen model, standard output and
// the printer as they come out.
#include "console/line_entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "support/expect_error.h"
#include "support/scripted_console_host.h"
#include "support/texts.h"
#include "text/literal.h"
#include "text/text_space.h"

namespace console {
namespace {

using text::operator""_cp437;

// The prompt has 34 characters with its closing blank. From column 20 the typed line therefore
// starts in column 54 and has 27 cells on that row; from column 1 it starts in column 35. enter()
// repeats the text as a literal, so both must change together.
constexpr std::string_view first_prompt = "Eingabe-Dateiname? (z.B. log.txt) ";
constexpr std::string_view correct_input = "Korrigieren Sie die Eingabe";

// Fills up to the full row width for comparison with row_text; a longer text would be cut off.
std::string padded(std::string_view text) {
  std::string row(text);
  row.resize(screen_width, ' ');
  return row;
}

class LineEntry : public testing::Test {
 protected:
  text::ScopedTextSpace space;
  support::ScriptedConsoleHost host;
  // Declared behind the host and the text space, so the console is destroyed before both of them.
  std::optional<ScopedConsole> scoped;
  // Null until start() is called, and valid only as long as the scoped console lives.
  Console* console = nullptr;

  // Separate from the fixture's construction so that a test can prepare the host and choose the
  // redirection first. enter_line is given only a prompt, so the console has to be in place before
  // it is called.
  void start(Redirection redirection = {}) {
    scoped.emplace(host, redirection);
    console = &scoped->console();
  }
  Screen& screen() { return console->screen(); }

  // enter_line with the first prompt of the run, the result as a string.
  std::string enter() { return support::consume(enter_line("Eingabe-Dateiname? (z.B. log.txt) "_cp437)); }

  void expect_cursor(int row, int column) {
    EXPECT_EQ(screen().row(), row);
    EXPECT_EQ(screen().column(), column);
  }
};

// The 27 a's fill columns 54 to 80 and the b wraps to row 11, so Enter goes on to row 12.
TEST_F(LineEntry, FirstPromptOfTheRunLeavesTwentySevenCellsOnItsRow) {
  start();
  console->set_cursor(10, 20);
  host.type(std::string(27, 'a') + "b\r");
  EXPECT_EQ(enter(), std::string(27, 'a') + "b");
  EXPECT_EQ(screen().row_text(10), std::string(19, ' ') + std::string(first_prompt) + std::string(27, 'a'));
  EXPECT_EQ(screen().row_text(11), padded("b"));
  expect_cursor(12, 1);
}

// Enter moves to row 11 and one more line end to row 12, where the request stands; row 11 is
// passed over without being cleared. The prompt follows on row 13, and the accepted line leaves
// the cursor on row 14.
TEST_F(LineEntry, RefusedLineIsAskedForAgainTwoRowsBelow) {
  start();
  console->set_cursor(11, 1);
  console->write_text("unchanged"_cp437, false);
  console->set_cursor(10, 20);
  host.type("log,txt\r").type("log.txt\r");
  EXPECT_EQ(enter(), "log.txt");
  EXPECT_EQ(screen().row_text(10), padded(std::string(19, ' ') + std::string(first_prompt) + "log,txt"));
  EXPECT_EQ(screen().row_text(11), padded("unchanged"));
  EXPECT_EQ(screen().row_text(12), padded(correct_input));
  EXPECT_EQ(screen().row_text(13), padded(std::string(first_prompt) + "log.txt"));
  EXPECT_EQ(screen().row_text(13).rfind("log.txt"), 34u);  // typing from column 35
  expect_cursor(14, 1);
  // The second prompt of the run then covers the message from column 20 on.
  console->set_cursor(12, 20);
  host.type("log.ovl\r");
  EXPECT_EQ(support::consume(enter_line("Ausgabe-Dateiname? (z.B. log.ovl) "_cp437)), "log.ovl");
  // The 19 characters of "Korrigieren Sie die" end just before column 20, so they stay in front of
  // the new prompt.
  EXPECT_EQ(screen().row_text(12), padded("Korrigieren Sie dieAusgabe-Dateiname? (z.B. log.ovl) log.ovl"));
}

// Enter goes to the row below the insertion point, not below the end of the line: the cursor lands
// on row 11, which still shows the last three x.
TEST_F(LineEntry, EnterLeavesFromTheRowOfTheInsertionPoint) {
  start();
  console->set_cursor(10, 20);
  // 30 bytes, the last three on row 11; Home takes the insertion point back to row 10.
  host.type(std::string(30, 'x') + "\x1b[H\r");
  EXPECT_EQ(enter(), std::string(30, 'x'));
  expect_cursor(11, 1);
}

struct TypedCase {
  std::string_view name;
  std::string_view typed;  // terminal bytes
  std::string_view item;
};

void PrintTo(const TypedCase& c, std::ostream* out) { *out << c.name; }

// Adds the parameter to the LineEntry fixture, which does not derive from TestWithParam itself.
class TypedLines : public LineEntry, public testing::WithParamInterface<TypedCase> {};

TEST_P(TypedLines, GiveTheItem) {
  start();
  console->set_cursor(10, 20);
  host.type(GetParam().typed);
  EXPECT_EQ(enter(), GetParam().item);
  // Holds for the empty item too: neither the prompt nor the consumed result may remain held.
  EXPECT_EQ(space.space().held_temporaries(), 0);
}

// The escape sequences are Home (ESC [H), Ins (ESC [2~), Right (ESC [C) and Ctrl+Left (ESC [1;5D).
// In TabInsertsBlanks the X makes "Xab" with the point at 1, so Tab inserts seven blanks before
// "ab". A typed Tab becomes blanks, which are then stripped at the end, whereas item_of_line keeps
// a tab byte there. The byte 0x7F acts as Backspace here, although the editor treats a key with
// that character code as ordinary.
INSTANTIATE_TEST_SUITE_P(
    Terminal, TypedLines,
    testing::Values(TypedCase{"EnterAtOnce", "\r", ""},
                    TypedCase{"BlanksAroundTheName", "  log.txt  \r", "log.txt"},
                    TypedCase{"QuotedWithComma", "\"log,txt\"\r", "log,txt"},
                    TypedCase{"QuoteThenBlanks", "\"log.txt\"   \r", "log.txt"},
                    TypedCase{"TabBlanksAreTrailingBlanks", "abc\t\r", "abc"},
                    TypedCase{"TabInsertsBlanks", "ab\x1b[H\x1b[2~X\t\r", "X       ab"},
                    TypedCase{"HomeOverwrites", "abc\x1b[HX\r", "Xbc"},
                    TypedCase{"HomeInsInserts", "abc\x1b[H\x1b[2~X\r", "Xabc"},
                    TypedCase{"RightBackToOverwrite", "abc\x1b[H\x1b[2~\x1b[CX\r", "aXc"},
                    TypedCase{"EraseByteIsBackspace",
                              "abd\x7f"
                              "c\r",
                              "abc"},
                    TypedCase{"CtrlLeftTwice", "log.txt\x1b[1;5D\x1b[1;5DX\r", "Xog.txt"},
                    TypedCase{"CtrlUDeletesTheLine", "abc\x15x\r", "x"},
                    TypedCase{"CtrlEnterDoesNotEnd", "ab\n\r", "ab"}),
    [](const testing::TestParamInfo<TypedCase>& info) { return std::string(info.param.name); });

TEST_F(LineEntry, LoneEscDeletesTheLine) {
  start();
  console->set_cursor(1, 1);
  // ESC also begins the sequences of other keys, so the x arrives 200 ms later to let the ESC
  // count as a key by itself.
  host.type("abc\x1b").type("x\r", std::chrono::milliseconds(200));
  EXPECT_EQ(enter(), "x");
}

// Nothing comes from the terminal here: the line is made of the two pushed keys alone, so
// enter_line must not empty the buffer when it starts.
TEST_F(LineEntry, KeyLeftInTheBufferIsTheFirstKey) {
  start();
  console->set_cursor(10, 20);
  console->keyboard().push(KeyEntry{'l', 0x26});
  console->keyboard().push(KeyEntry{0x0D, 0x1C});
  EXPECT_EQ(enter(), "l");
  EXPECT_EQ(screen().cell(10, 54).byte, 'l');
}

TEST_F(LineEntry, TypedAheadCharactersGoInBySixteen) {
  start();
  console->set_cursor(1, 1);
  // All in one read: the batches fill the line to 240 bytes, the three
  // following full batches would pass 255 and are refused whole, and the
  // last twelve characters fit.
  host.type(std::string(300, 'x') + "\r");
  EXPECT_EQ(enter().size(), 252u);
  // Flushed first, so that output still held back is counted as well.
  console->flush();
  // 300 characters are 18 batches of 16 and 12 more. Fifteen batches make 240, three are refused
  // with one bell each, and 240 + 12 gives the 252 above.
  EXPECT_EQ(std::count(host.terminal_output.begin(), host.terminal_output.end(), '\a'), 3);
}

// The line occupies columns 54 and 55. The two Lefts go back to its start, but the break moves the
// cursor to column 56 and stays on row 10, without a line end.
TEST_F(LineEntry, CtrlCPutsTheCursorBehindTheLineAndBreaks) {
  start();
  console->set_cursor(10, 20);
  host.type("ab\x1b[D\x1b[D\x03");
  const auto end = support::end_of([&] { enter(); });
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->cause, base::EndCause::break_key);
  EXPECT_EQ(screen().row_text(10), padded(std::string(19, ' ') + std::string(first_prompt) + "ab"));
  expect_cursor(10, 56);
}

TEST_F(LineEntry, CtrlBreakLosesTheKeysTypedAheadOfIt) {
  start();
  console->set_cursor(10, 20);
  // One event carries both the characters and the interrupt, so "cd" is still waiting when the
  // break is handled. The "ab" came 10 ms earlier and is already in the line.
  HostEvents typed_then_break;
  typed_then_break.input = "cd";
  typed_then_break.interrupt = true;
  host.type("ab").add(typed_then_break, std::chrono::milliseconds(10));
  const auto end = support::end_of([&] { enter(); });
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->cause, base::EndCause::break_key);
  EXPECT_EQ(screen().row_text(10).substr(53, 3), "ab ");
  expect_cursor(10, 56);
}

TEST_F(LineEntry, CtrlTSwitchesTheLabelsAndLeavesTheLine) {
  start();
  console->set_cursor(10, 20);
  host.type("ab\x14").type("c\r", std::chrono::milliseconds(100));
  EXPECT_EQ(enter(), "abc");
  EXPECT_TRUE(screen().labels_on());
  EXPECT_EQ(screen().row_text(25).substr(0, 10), "1       2 ");
  // The labels stay on from one line to the next, so this Ctrl+T switches them off again; the
  // Enter behind it gives an empty item.
  host.type("\x14\r");
  EXPECT_EQ(enter(), "");
  EXPECT_FALSE(screen().labels_on());
  EXPECT_EQ(screen().row_text(25), std::string(80, ' '));
}

TEST_F(LineEntry, PromptIsATemporaryThatIsReleased) {
  start();
  host.type("x\r");
  EXPECT_EQ(support::consume(enter_line(support::temporary_of("prompt? "))), "x");
  EXPECT_EQ(space.space().held_temporaries(), 0);
  EXPECT_EQ(screen().row_text(1), padded("prompt? x"));
}

// Eleven characters fit into columns 70 to 80 and four go to row 6. The prompt is not moved to a
// new row as a whole, and the line begins right behind it in column 5.
TEST_F(LineEntry, LongPromptWrapsWithoutTheFitRule) {
  start();
  console->set_cursor(5, 70);
  host.type("z\r");
  EXPECT_EQ(support::consume(enter_line(support::temporary_of(std::string(15, 'p')))), "z");
  EXPECT_EQ(screen().row_text(5), padded(std::string(69, ' ') + std::string(11, 'p')));
  EXPECT_EQ(screen().row_text(6), padded("ppppz"));
}

// Ten characters fill columns 71 to 80 exactly, which leaves the line to start in column 1 of row
// 6.
TEST_F(LineEntry, PromptEndingInTheLastColumnStartsTheLineOnTheNextRow) {
  start();
  console->set_cursor(5, 71);
  host.type("z\r");
  EXPECT_EQ(support::consume(enter_line(support::temporary_of(std::string(10, 'p')))), "z");
  EXPECT_EQ(screen().row_text(5), padded(std::string(70, ' ') + std::string(10, 'p')));
  EXPECT_EQ(screen().row_text(6), padded("z"));
}

TEST_F(LineEntry, FullTextSpaceShowsItsMessageAndAsksAgain) {
  start();
  console->set_cursor(10, 20);
  // Two variables take every byte of the text space.
  text::TextVariable first;
  text::TextVariable second;
  text::assign_text(first, support::temporary_of(std::string(32766, 'f')));
  // The length is worked out from what the first variable left free, so the order of the two
  // assignments matters. The ASSERT below confirms that no byte remains.
  text::assign_text(second, support::temporary_of(std::string(space.space().free_bytes() - 2, 's')));
  ASSERT_EQ(space.space().free_bytes(), 0u);
  // The second answer has to be empty: with no byte free, an item with characters would be refused
  // like "log.txt" and the prompt would come again.
  host.type("log.txt\r").type("\r");
  EXPECT_EQ(enter(), "");
  EXPECT_EQ(screen().row_text(10).substr(53, 8), "log.txt ");
  EXPECT_EQ(screen().row_text(11), padded(""));
  EXPECT_EQ(screen().row_text(12), padded("Platz f\x81r Zeichenkette nicht ausreichend"));
  EXPECT_EQ(screen().row_text(13), padded(correct_input));
  EXPECT_EQ(screen().row_text(14), padded(first_prompt));
  expect_cursor(15, 1);
}

TEST_F(LineEntry, RedirectedInputIsReadByteByByteAndItsEndRaises62) {
  // The first line has 11 bytes up to its CR, which is the twelfth read. The LF behind it is left
  // for the second call.
  host.set_standard_input("  log.txt  \r\nlog\x1dX");
  start(Redirection{true, false});
  console->set_cursor(10, 20);
  EXPECT_EQ(enter(), "log.txt");
  EXPECT_EQ(host.standard_input_reads, 12u);  // nothing read beyond the CR
  console->set_cursor(12, 20);
  EXPECT_RAISES(enter(), base::error::input_past_end);
  // LF did nothing, Ctrl+] went back one, X overwrote the g; at the end the
  // cursor went behind the last byte.
  EXPECT_EQ(screen().row_text(12).substr(53, 4), "loX ");
  expect_cursor(12, 57);
  // The terminal was only looked at for signals, never waited on.
  for (const auto& timeout : host.wait_timeouts) EXPECT_EQ(timeout, std::chrono::milliseconds(0));
}

TEST_F(LineEntry, RedirectedOutputReceivesPromptRestOfLineAndLine) {
  start(Redirection{false, true});
  console->set_cursor(10, 20);
  host.type("abc\x1b[D\x1b[D\r");
  EXPECT_EQ(enter(), "abc");
  // Enter sends what lies from the insertion point on, "bc" after two Lefts, then the whole line
  // and a line end. The keys themselves are not echoed to the output as they are typed.
  EXPECT_EQ(host.standard_output, std::string(first_prompt) + "bc" + "abc" + "\r\n");
  // The line is on the screen where the cursor stood; the prompt is not.
  EXPECT_EQ(screen().row_text(10), padded(std::string(19, ' ') + "abc"));
  expect_cursor(11, 1);
}

TEST_F(LineEntry, RedirectedOutputReceivesTheCorrectionRequest) {
  start(Redirection{false, true});
  console->set_cursor(10, 20);
  host.type("a,b\r").type("c\r");
  EXPECT_EQ(enter(), "c");
  // The point stands at the end when Enter is pressed, so no rest precedes the line and "a,b"
  // appears once. The empty line end after it is the one that puts the request two rows below on a
  // screen.
  EXPECT_EQ(host.standard_output, std::string(first_prompt) + "a,b\r\n" + "\r\n" +
                                      std::string(correct_input) + "\r\n" + std::string(first_prompt) +
                                      "c\r\n");
  // The request and the prompt went only to standard output, so the screen cursor stayed on row
  // 11, where Enter had left it.
  EXPECT_EQ(screen().row_text(11), padded("c"));
}

TEST_F(LineEntry, PrinterEchoReceivesWhatRedirectedOutputWould) {
  start();
  console->set_cursor(10, 20);
  // Ctrl+PrtSc: the request is served once the line entry waits with the
  // buffer empty; its own key 72h only rings the bell.
  console->take_key_press(DecodedKey{Key::print_screen, with_ctrl, KeyEntry{0, 0x72}});
  // The delay lets the line entry wait first and so switch the echo on before the keys arrive.
  host.type("ab\x1b[D\r", std::chrono::milliseconds(100));
  EXPECT_EQ(enter(), "ab");
  EXPECT_TRUE(console->printer_echo());
  // The prompt is missing because it was written before the echo was on. One Left leaves the point
  // at 1, so the rest "b" comes first, then "ab" and the line end.
  EXPECT_EQ(host.printer_output, "bab\r\n");
}

}  // namespace
}  // namespace console
