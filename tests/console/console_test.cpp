// The console operations: set_cursor's checks, poll_key, wait_key, the line
// entry's key wait with the hook's requests, redirection, the printer echo,
// the host's events and the release.
#include "console/console.h"

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/expect_error.h"
#include "support/scripted_console_host.h"
#include "support/vterm_screen.h"
#include "text/text.h"

namespace console {
namespace {

using std::chrono::milliseconds;

// The span borrows the text's storage and copies nothing. A temporary such as std::string(85, 'p')
// lives until the end of the full expression, so it may be passed directly in a call, but a span
// kept in a variable would dangle.
std::span<const std::uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// An ordinary key fills one byte; the second stays 0 and the length is 1, so a comparison covers
// the unused byte too.
PolledKey one(std::uint8_t byte) { return PolledKey{{byte, 0}, 1}; }
// An extended key is a 0 byte followed by its scan code, with length 2: Up is {0, 0x48}.
PolledKey extended(std::uint8_t scan) { return PolledKey{{0, scan}, 2}; }
const PolledKey nothing{};

// Builds a key press with the buffer entry that pc_entry gives for it, so a test can hand it
// straight to take_key_press without going through terminal bytes and their timing.
DecodedKey press(Key key, Modifiers modifiers) { return {key, modifiers, pc_entry(key, modifiers)}; }

class ConsoleTest : public ::testing::Test {
 protected:
  // Declared before the console because members are initialised in declaration order and the
  // console's initialiser uses the host. Destruction runs the other way round, so the host
  // outlives the console.
  support::ScriptedConsoleHost host;
  // Empty braces mean no redirection. Tests of redirection build a second Console on the same
  // host, with Redirection{true, false} for input and {false, true} for output.
  Console console{host, {}};
};

// --- set_cursor -----------------------------------------------------------

struct CursorCase {
  // Without a value the row is left out of the call and must keep its old value; the same goes for
  // the column.
  std::optional<int> row;
  std::optional<int> column;
  // Decides the fate of row 25 alone: it can be reached while the labels are off and is refused
  // while they are on.
  bool labels_on;
  bool refused;
};

class SetCursorTest : public ConsoleTest, public ::testing::WithParamInterface<CursorCase> {};

// The start position 7, 9 serves as a marker. After a refusal both coordinates must still hold it,
// so {1, 81} may not move the row before the column is found bad. After success an omitted
// coordinate falls back to it: {nullopt, 3} ends at row 7, column 3.
TEST_P(SetCursorTest, RefusesValuesOutsideTheScreenWithError5) {
  const CursorCase& c = GetParam();
  console.set_cursor(7, 9);
  if (c.labels_on) console.toggle_labels();
  // error_of gives nullopt when the call raises no error, which is what the accepted cases compare
  // against.
  const auto error = support::error_of([&] { console.set_cursor(c.row, c.column); });
  if (c.refused) {
    EXPECT_EQ(error, base::error::illegal_function_call);
    EXPECT_EQ(console.screen().row(), 7);
    EXPECT_EQ(console.screen().column(), 9);
  } else {
    EXPECT_EQ(error, std::nullopt);
    EXPECT_EQ(console.screen().row(), c.row.value_or(7));
    EXPECT_EQ(console.screen().column(), c.column.value_or(9));
  }
}

// The limits are tried on both sides: rows 0 and 26 and columns 0 and 81 are refused, while 1, 24
// and column 80 pass. The case {nullopt, 81} shows that leaving out the row does not spare the
// column its check.
INSTANTIATE_TEST_SUITE_P(Console, SetCursorTest,
                         ::testing::Values(CursorCase{1, 1, false, false}, CursorCase{24, 80, false, false},
                                           CursorCase{25, 1, false, false}, CursorCase{25, 1, true, true},
                                           CursorCase{24, 1, true, false}, CursorCase{0, 1, false, true},
                                           CursorCase{26, 1, false, true}, CursorCase{1, 0, false, true},
                                           CursorCase{1, 81, false, true}, CursorCase{256, 1, false, true},
                                           CursorCase{-1, 1, false, true}, CursorCase{1, 256, false, true},
                                           CursorCase{std::nullopt, 3, false, false},
                                           CursorCase{12, std::nullopt, false, false},
                                           CursorCase{std::nullopt, 81, false, true},
                                           CursorCase{std::nullopt, std::nullopt, false, false}));

// --- poll_key ---------------------------------------------------------------

struct PollCase {
  const char* name;
  // A std::string rather than a character pointer, because the CtrlTwo case consists of a single
  // NUL byte, which a plain literal would turn into an empty string.
  std::string typed;
  PolledKey first;
  PolledKey second;  // the next poll
};

// The case's name in test names and failure messages, not a byte dump.
void PrintTo(const PollCase& c, std::ostream* out) { *out << c.name; }

class PollKeyTest : public ConsoleTest, public ::testing::WithParamInterface<PollCase> {};

// The second poll tells a dropped key from a lost one. For "\x1b[Ex" the first poll uses up the
// keypad key and gives nothing, without going on to the x; the x must then come from the second
// poll.
TEST_P(PollKeyTest, MapsTheFirstEntry) {
  const PollCase& c = GetParam();
  host.type(c.typed);
  EXPECT_EQ(console.poll_key_bytes(), c.first);
  EXPECT_EQ(console.poll_key_bytes(), c.second);
}

// AltA is written as two adjacent literals because a hex escape takes every hex digit that
// follows: "\x1ba" would be one escape, not Esc and an a. The lambda turns each case's name into
// the test's suffix, so names must be unique and contain no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Console, PollKeyTest,
    ::testing::Values(
        PollCase{"Digit", "5", one(0x35), nothing}, PollCase{"F1", "\x1bOP", extended(0x3B), nothing},
        PollCase{"Up", "\x1b[A", extended(0x48), nothing}, PollCase{"CtrlC", "\x03", one(0x03), nothing},
        PollCase{"Enter", "\r", one(0x0D), nothing}, PollCase{"Backspace", "\x7f", one(0x08), nothing},
        PollCase{"ShiftF12", "\x1b[24;2~", extended(0x88), nothing},
        PollCase{"AltA",
                 "\x1b"
                 "a",
                 extended(0x1E), nothing},
        PollCase{"CtrlTwo", std::string(1, '\0'), extended(0x03), nothing},
        PollCase{"ShiftTab", "\x1b[Z", extended(0x0F), nothing},
        PollCase{"TwoKeysInOrder", "12", one('1'), one('2')},
        PollCase{"GermanLetter", "\xc3\xa4", one(0x84), nothing},
        // FDh and extended keys outside the list give nothing and keep what follows.
        PollCase{"FDhDropped", "\xc2\xb2x", nothing, one('x')},
        PollCase{"KeypadMiddleDropped", "\x1b[Ex", nothing, one('x')},
        PollCase{"AltBackspaceDropped", "\x1b\x7fx", nothing, one('x')},
        PollCase{"AltEnterDropped", "\x1b\rx", nothing, one('x')},
        PollCase{"AlphaIsAnExtendedMark", "\xce\xb1x", nothing, one('x')}),
    [](const auto& info) { return std::string(info.param.name); });

// The break code does not use up a poll as a dropped key does: the 7 behind it comes from the same
// call. With nothing behind it, the poll is simply empty.
TEST_F(ConsoleTest, PollKeyPassesOverTheBreakCode) {
  host.interrupt();
  host.type("7", milliseconds(0));
  EXPECT_EQ(console.poll_key_bytes(), one('7'));
  host.interrupt();
  EXPECT_EQ(console.poll_key_bytes(), nothing);
}

// The arrow arrives 5 ms after the a, and the b 5 ms after that. The three-byte sequence between
// two letters must come out as one key in its own place.
TEST_F(ConsoleTest, KeysTypedWhileBusyComeInTheOrderTyped) {
  host.type("a").type("\x1b[B", milliseconds(5)).type("b", milliseconds(5));
  console.set_cursor(1, 1);  // busy: nothing polls while these arrive
  EXPECT_EQ(console.poll_key_bytes(), one('a'));
  EXPECT_EQ(console.poll_key_bytes(), extended(0x50));
  EXPECT_EQ(console.poll_key_bytes(), one('b'));
}

// The recorded timeout must be above zero, so that a program polling in a loop does not spin, and
// at most esc_timeout, so that it is not held up for long. The ASSERTs come first because back()
// on an empty vector and dereferencing an empty optional are undefined.
TEST_F(ConsoleTest, AnEmptyPollWaitsBrieflyThenGivesNothing) {
  EXPECT_EQ(console.poll_key_bytes(), nothing);
  ASSERT_FALSE(host.wait_timeouts.empty());
  ASSERT_TRUE(host.wait_timeouts.back().has_value());
  EXPECT_GT(*host.wait_timeouts.back(), milliseconds(0));
  EXPECT_LE(*host.wait_timeouts.back(), esc_timeout);
}

// Left is an extended key, so the text holds two bytes, 00 4B. An empty poll gives a text of
// length 0.
TEST_F(ConsoleTest, PollKeyGivesATemporaryText) {
  host.type("\x1b[D");
  const text::Text key = console.poll_key();
  ASSERT_TRUE(key.is_temporary());
  const auto key_bytes = text::bytes_of(key);
  EXPECT_EQ(std::vector<std::uint8_t>(key_bytes.begin(), key_bytes.end()),
            (std::vector<std::uint8_t>{0x00, 0x4B}));
  // Comes after the last use of key_bytes, which is a view of the text's bytes.
  text::release_text(key);
  EXPECT_EQ(text::length_of(console.poll_key()), 0);
}

// At the end of redirected input the poll ends the run with its own cause instead of giving an
// empty result, since a program waiting for a key would otherwise loop for good.
TEST_F(ConsoleTest, PollKeyReadsRedirectedStandardInputToItsEnd) {
  Console redirected(host, Redirection{true, false});
  host.set_standard_input("3");
  EXPECT_EQ(redirected.poll_key_bytes(), one('3'));
  const auto end = support::end_of([&] { redirected.poll_key_bytes(); });
  ASSERT_TRUE(end);
  EXPECT_EQ(end->cause, base::EndCause::input_exhausted);
}

// Up to three polls are allowed, which leaves open which of them notices the loss of the keyboard.
// The bound also makes a failure show up as a failed assertion instead of an endless loop.
TEST_F(ConsoleTest, PollKeyWithoutAnyKeyboardEndsTheRunAsAHangUp) {
  host.hang_up();
  const auto end = support::end_of([&] {
    for (int i = 0; i < 3; ++i) console.poll_key_bytes();
  });
  ASSERT_TRUE(end);
  EXPECT_EQ(end->cause, base::EndCause::signal);
  EXPECT_EQ(end->signal_number, SIGHUP);
}

// The loop has no exit of its own. Once the script has been silent for idle_limit the host behaves
// like a lost keyboard, and the poll ends the run with SIGHUP.
TEST_F(ConsoleTest, APollingLoopEndsOnceTheScriptedKeyboardFallsSilent) {
  host.type("1");
  const auto end = support::end_of([&] {
    for (;;) console.poll_key_bytes();
  });
  ASSERT_TRUE(end);
  EXPECT_EQ(end->signal_number, SIGHUP);
  EXPECT_GE(host.elapsed(), support::ScriptedConsoleHost::idle_limit);
}

// The signal falls due 3 ms into the polling. Its own number must reach the end of the run, which
// sets SIGTERM apart from the SIGHUP of a lost keyboard.
TEST_F(ConsoleTest, ATerminatingSignalEndsTheRunFromAnyWait) {
  host.terminate(SIGTERM, milliseconds(3));
  const auto end = support::end_of([&] {
    for (int i = 0; i < 3; ++i) console.poll_key_bytes();
  });
  ASSERT_TRUE(end);
  EXPECT_EQ(end->cause, base::EndCause::signal);
  EXPECT_EQ(end->signal_number, SIGTERM);
}

TEST_F(ConsoleTest, ATerminatingSignalNotedWhileBusyEndsTheRunAtTheNextText) {
  // Noted while the run read or wrote its files, where nothing waits.
  host.terminate(SIGTERM);
  // Even an empty text must notice the signal, so the check cannot depend on there being bytes to
  // write.
  const auto end = support::end_of([&] { console.write_text(text::Text(), true); });
  ASSERT_TRUE(end);
  EXPECT_EQ(end->cause, base::EndCause::signal);
  EXPECT_EQ(end->signal_number, SIGTERM);
}

// --- wait_key ---------------------------------------------------------------

TEST_F(ConsoleTest, WaitKeyEndsAtTheNextKeyAndLeavesItInTheBuffer) {
  // The pause must end exactly when the key arrives, at 700 ms, and only look at it: peek still
  // finds the entry afterwards, and the size is 1.
  host.type("l", milliseconds(700));
  console.pause_until_key_press();
  EXPECT_EQ(host.elapsed(), milliseconds(700));
  EXPECT_EQ(console.keyboard().peek(), (KeyEntry{'l', 0x26}));
  EXPECT_EQ(console.keyboard().size(), 1u);
}

// The pause ends at a key that arrives during it, not at a filled buffer. The keys a and b are
// there already, and the Esc, though decided during the pause, does not end it either; the c at
// 400 ms does.
TEST_F(ConsoleTest, KeysWaitingBeforeThePauseNeitherEndItNorGetLost) {
  host.type("ab").type("\x1b", milliseconds(0)).type("c", milliseconds(400));
  console.pause_until_key_press();
  EXPECT_EQ(host.elapsed(), milliseconds(400));
  EXPECT_EQ(console.poll_key_bytes(), one('a'));
  EXPECT_EQ(console.poll_key_bytes(), one('b'));
  EXPECT_EQ(console.poll_key_bytes(), one(0x1B));  // the lone Esc, decided while paused
  EXPECT_EQ(console.poll_key_bytes(), one('c'));
}

// Ctrl+Break empties the buffer before it leaves its code: the x typed 50 ms earlier is gone, and
// the size is 1, not 2.
TEST_F(ConsoleTest, WaitKeyEndsAtCtrlBreakWithTheBreakCodeAlone) {
  host.type("x").interrupt(milliseconds(50));
  console.pause_until_key_press();
  EXPECT_EQ(console.keyboard().size(), 1u);
  EXPECT_EQ(console.keyboard().peek(), break_code);
}

// A terminal that reports every key: a release does not end the pause, a
// modifier alone does and leaves nothing; Ctrl+Pause is Ctrl+Break.
TEST_F(ConsoleTest, WaitKeyOnReportedKeysEndsAtAModifierAloneButNotAtARelease) {
  // The release arrives at 10 ms and is passed over; the modifier's press arrives 20 ms later, so
  // the pause ends at 30 ms.
  host.type("\x1b[97;1:3u", milliseconds(10)).type("\x1b[57442;5u\x1b[57442;1:3u", milliseconds(20));
  console.pause_until_key_press();
  EXPECT_EQ(host.elapsed(), milliseconds(30));
  EXPECT_TRUE(console.keyboard().empty());
  // The first pause ends at the x, which stays in the buffer. In the second, Ctrl and Ctrl+Pause
  // arrive in one piece, and the break code replaces the x, so the size stays 1.
  host.type("\x1b[120u", milliseconds(10)).type("\x1b[57442;5u\x1b[57362;5u", milliseconds(10));
  console.pause_until_key_press();
  EXPECT_EQ(console.keyboard().size(), 1u);
  console.pause_until_key_press();
  EXPECT_EQ(console.keyboard().size(), 1u);
  EXPECT_EQ(console.keyboard().peek(), break_code);
}

// Each delay counts from the event before. Pause comes at 0 ms, the modifiers at 100 ms do not
// lift the hold, the x at 200 ms lifts it and is swallowed, and the y at 300 ms is the key
// returned.
TEST_F(ConsoleTest, PauseAloneHoldsTheKeyWaitUntilAnOrdinaryKey) {
  host.type("\x1b[57362u").type("\x1b[57441;2u\x1b[57443;3u", milliseconds(100)).type("x", milliseconds(100));
  host.type("y", milliseconds(100));
  EXPECT_EQ(console.take_key_showing_cursor(CursorShape::underline), (KeyEntry{'y', 0x15}));
  EXPECT_EQ(host.elapsed(), milliseconds(300));
}

// The character produces no buffer entry, yet its arrival counts as a key press for the pause. The
// one trace it leaves is a single bell.
TEST_F(ConsoleTest, WaitKeyEndsAtAnUnmappableCharacterWhichOnlyRings) {
  host.type("\xe2\x82\xac", milliseconds(10));  // the euro sign: no glyph in the code page
  console.pause_until_key_press();
  EXPECT_TRUE(console.keyboard().empty());
  EXPECT_EQ(console.screen().take_bells(), 1u);
}

// An empty wait_timeouts shows that the host was not asked to wait at all, so the typed text stays
// unread.
TEST_F(ConsoleTest, WaitKeyWithoutATerminalReturnsAtOnce) {
  host.set_has_terminal(false);
  host.type("never read");
  console.pause_until_key_press();
  EXPECT_TRUE(host.wait_timeouts.empty());
  EXPECT_TRUE(console.keyboard().empty());
}

// Here a lost keyboard just ends the pause, and the call returns normally. The key wait of the
// line entry and poll_key end the run in the same situation.
TEST_F(ConsoleTest, WaitKeyEndsWhenTheKeyboardGoes) {
  host.hang_up(milliseconds(20));
  console.pause_until_key_press();
  EXPECT_TRUE(console.keyboard().empty());
}

// --- The line entry's key wait ----------------------------------------------

TEST_F(ConsoleTest, TheLineEntrysKeyWaitShowsTheCursorOnlyWhileWaiting) {
  // A first screen operation is needed, because the console paints nothing before one.
  console.clear_screen();
  console.set_cursor(10, 20);
  host.type("q", milliseconds(30));
  EXPECT_EQ(console.take_key_showing_cursor(CursorShape::half_block), (KeyEntry{'q', 0x10}));
  // The cursor must be hidden again once the key is taken. The two searches below cover the whole
  // output, so they show that the shape and the cursor were sent at some point during the wait.
  EXPECT_EQ(console.screen().visible_cursor(), CursorShape::hidden);
  EXPECT_NE(host.terminal_output.find("\x1b[1 q"), std::string::npos);
  EXPECT_NE(host.terminal_output.find("\x1b[?25h"), std::string::npos);
}

// key_waiting brings the k into the buffer, so the wait has nothing to wait for. The cleared
// screen stays unpainted, which keeps fast typing from causing a repaint for each key.
TEST_F(ConsoleTest, TheLineEntrysKeyWaitTakesAWaitingKeyWithoutPainting) {
  console.clear_screen();
  host.type("k");
  ASSERT_TRUE(console.key_waiting());
  EXPECT_EQ(console.take_key_showing_cursor(CursorShape::underline), (KeyEntry{'k', 0x25}));
  EXPECT_TRUE(host.terminal_output.empty());
}

TEST_F(ConsoleTest, TheLineEntrysKeyWaitWithoutAKeyboardEndsTheRunAsAHangUp) {
  console.clear_screen();
  host.hang_up();
  const auto end = support::end_of([&] { console.take_key_showing_cursor(CursorShape::underline); });
  ASSERT_TRUE(end);
  EXPECT_EQ(end->cause, base::EndCause::signal);
  EXPECT_EQ(end->signal_number, SIGHUP);
}

// The Ins at 100 ms does not lift the hold; if it did, the x at 200 ms would be returned. The x
// lifts it and is swallowed, and the y at 300 ms is the result.
TEST_F(ConsoleTest, AStopRequestHoldsTheKeyWaitUntilAKeyThatIsSwallowed) {
  console.take_key_press(DecodedKey{Key::num_lock, with_ctrl, std::nullopt});
  EXPECT_TRUE(console.keyboard().empty());
  host.type("\x1b[2~", milliseconds(100)).type("x", milliseconds(100)).type("y", milliseconds(100));
  EXPECT_EQ(console.take_key_showing_cursor(CursorShape::underline), (KeyEntry{'y', 0x15}));
  EXPECT_EQ(host.elapsed(), milliseconds(300));
  EXPECT_TRUE(console.keyboard().empty());
}

// The request waits behind the key's own entry. The first call finds {0x00, 0x72} in the buffer
// and returns it with the echo still off; the second finds the buffer empty and switches the echo
// on before waiting for the z.
TEST_F(ConsoleTest, AnEchoRequestSwitchesThePrinterEchoAtTheNextEmptyWait) {
  console.take_key_press(press(Key::print_screen, with_ctrl));
  EXPECT_EQ(console.take_key_showing_cursor(CursorShape::underline), (KeyEntry{0x00, 0x72}));
  EXPECT_FALSE(console.printer_echo());
  host.type("z", milliseconds(10));
  console.take_key_showing_cursor(CursorShape::underline);
  EXPECT_TRUE(console.printer_echo());
  // The H stands in column 1, the TAB fills columns 2 to 8 with seven blanks, and the i lands in
  // column 9.
  console.write_text(bytes("H\ti"), true);
  EXPECT_EQ(host.printer_output, "H       i\r\n") << "a TAB's blanks are echoed too";
}

// --- Output, redirection and the printer --------------------------------

TEST_F(ConsoleTest, RedirectedOutputTakesWriteTextWhileTheScreenKeepsCursorMoves) {
  // Redirected text leaves the screen's cursor alone: after two line ends it is still in row 5,
  // and that row is blank. An empty text with a line end sends just CR LF.
  Console redirected(host, Redirection{false, true});
  redirected.set_cursor(5, 5);
  redirected.write_text(bytes("Fertig "), true);
  redirected.write_text(bytes(""), true);
  EXPECT_EQ(host.standard_output, "Fertig \r\n\r\n");
  EXPECT_EQ(redirected.screen().row_text(5), std::string(80, ' '));
  EXPECT_EQ(redirected.screen().row(), 5);
  redirected.clear_screen();
  EXPECT_EQ(redirected.screen().row(), 1);
}

TEST_F(ConsoleTest, ConsoleOutputGoesOntoTheScreenWithCrLfAsLineEnd) {
  // The console must remember the CR across calls: the LF that follows completes the same line
  // end, so the row goes from 21 to 22, not 23.
  console.set_cursor(21, 70);
  console.write_standard_output_or_screen(bytes("\r"));
  console.write_standard_output_or_screen(bytes("\n"));  // one line end for a CR LF split over two writes
  EXPECT_EQ(console.screen().row(), 22);
  // Columns 60 to 80 hold 21 letters, a to u. The other five wrap to row 23, and the CR LF leads
  // to row 24, column 1.
  console.set_cursor(22, 60);
  console.write_standard_output_or_screen(bytes("abcdefghijklmnopqrstuvwxyz\r\n"));  // no fit rule: it wraps
  EXPECT_EQ(console.screen().row_text(22).substr(59), "abcdefghijklmnopqrstu");
  EXPECT_EQ(console.screen().row_text(23).substr(0, 6), "vwxyz ");
  EXPECT_EQ(console.screen().row(), 24);
  EXPECT_EQ(console.screen().column(), 1);
}

TEST_F(ConsoleTest, ConsoleOutputIntoRedirectedStandardOutputIsUnchanged) {
  Console redirected(host, Redirection{false, true});
  redirected.write_standard_output_or_screen(bytes("\r\nab\r\n"));
  EXPECT_EQ(host.standard_output, "\r\nab\r\n");
}

// Switching the echo on takes two key waits: one returns the Ctrl+PrtSc entry, and the next, on an
// empty buffer, carries out the request. The break falls due when the 81st character comes, so the
// 85 letters give 80, CR LF and 5.
TEST_F(ConsoleTest, PrinterEchoBreaksLinesBeforeThe81stCharacter) {
  console.take_key_press(press(Key::print_screen, with_ctrl));
  console.take_key_showing_cursor(CursorShape::underline);
  host.type("z", milliseconds(10));
  console.take_key_showing_cursor(CursorShape::underline);
  ASSERT_TRUE(console.printer_echo());
  console.set_cursor(1, 1);
  console.write_text(bytes(std::string(85, 'p')), false);
  EXPECT_EQ(host.printer_output, std::string(80, 'p') + "\r\n" + std::string(5, 'p'));
  host.printer_output.clear();
  console.write_standard_output_or_printer(bytes("ab\r\n"));
  EXPECT_EQ(host.printer_output, "ab\r\n");
}

// --- Painting and the end -------------------------------------------------

TEST_F(ConsoleTest, NothingIsPaintedBeforeTheFirstScreenOperation) {
  // Neither flush nor a poll counts as a screen operation, and release has nothing to undo, so the
  // terminal is left exactly as it was.
  console.flush();
  console.poll_key_bytes();
  EXPECT_TRUE(host.terminal_output.empty());
  console.release();
  EXPECT_TRUE(host.terminal_output.empty());
}

// Painting works on the difference from what was last sent. The second flush finds none and writes
// nothing; the third sends the bare d, without a cursor move, because the terminal's cursor
// already stands behind the c.
TEST_F(ConsoleTest, FlushPaintsOnceAndOnlyWhatChanged) {
  console.clear_screen();
  console.write_text(bytes("abc"), false);
  console.flush();
  ASSERT_EQ(host.terminal_writes.size(), 1u);
  console.flush();
  EXPECT_EQ(host.terminal_writes.size(), 1u);
  console.write_text(bytes("d"), false);
  console.flush();
  ASSERT_EQ(host.terminal_writes.size(), 2u);
  EXPECT_EQ(host.terminal_writes[1], "d");
}

// Two writes are expected for one explicit flush, because the poll paints the pending text too.
// The later write must erase the screen and send abc again although the text has not changed.
TEST_F(ConsoleTest, ARepaintRequestPaintsEverythingAgain) {
  console.clear_screen();
  console.write_text(bytes("abc"), false);
  host.request_repaint(milliseconds(1));
  console.poll_key_bytes();
  console.flush();
  ASSERT_EQ(host.terminal_writes.size(), 2u);
  EXPECT_NE(host.terminal_writes[1].find("\x1b[2J"), std::string::npos);
  EXPECT_NE(host.terminal_writes[1].find("abc"), std::string::npos);
}

TEST_F(ConsoleTest, WithoutATerminalNothingIsWritten) {
  host.set_has_terminal(false);
  console.clear_screen();
  console.write_text(bytes("abc"), true);
  console.flush();
  console.release();
  EXPECT_TRUE(host.terminal_output.empty());
}

// The line end after row 22 puts the cursor at row 23, column 1, which is where release must leave
// the terminal's cursor.
TEST_F(ConsoleTest, ReleaseBlanksTheLabelsAndPutsTheCursorWhereTextGoesOn) {
  console.toggle_labels();
  console.set_cursor(22, 1);
  console.write_text(bytes("Fertig "), true);
  console.release();
  EXPECT_EQ(console.screen().row_text(25), std::string(80, ' '));
  // The terminal's hand-back that follows shows the cursor there (on the
  // real terminal: console_on_terminal_test.cpp).
  const std::string& out = host.terminal_output;
  // Feeding the output to a terminal emulator checks the resulting picture, so the test does not
  // depend on which escape sequences produced it.
  support::VtermScreen terminal;
  terminal.feed(out);
  EXPECT_EQ(terminal.cursor_row(), 23);
  EXPECT_EQ(terminal.cursor_column(), 1);
  EXPECT_EQ(terminal.row_text(22).substr(0, 7), "Fertig ");
  // out is a reference to the host's growing output, so the size has to be saved to show that a
  // second release writes nothing.
  const std::size_t written = out.size();
  console.release();
  EXPECT_EQ(out.size(), written);
}

// After 80 characters the cursor still hangs at the end of row 10, with the wrap pending. Release
// must resolve that to row 11, column 1, or the next text would start in the full row.
TEST_F(ConsoleTest, ReleaseFromThePendingWrapStateGoesToTheNextRow) {
  console.set_cursor(10, 1);
  console.write_text(bytes(std::string(80, 'w')), false);
  console.release();
  support::VtermScreen terminal;
  terminal.feed(host.terminal_output);
  EXPECT_EQ(terminal.cursor_row(), 11);
  EXPECT_EQ(terminal.cursor_column(), 1);
}

// The final Esc is still undecided when the discard comes, so both the buffer and the half-read
// sequence have to be cleared. drop_next_key then waits the 10 ms for the d and removes it.
TEST_F(ConsoleTest, DiscardTypeaheadEmptiesBufferAndPendingInput) {
  host.type("abc\x1b");
  console.set_cursor(1, 1);
  ASSERT_TRUE(console.key_waiting());
  console.discard_typeahead();
  EXPECT_FALSE(console.key_waiting());
  host.type("d", milliseconds(10));
  console.drop_next_key();
  EXPECT_TRUE(console.keyboard().empty());
  EXPECT_EQ(host.elapsed(), milliseconds(10));
}

// Covers both forms: outer lends an existing console, inner builds its own. Scopes must end in
// reverse order for each to put back the console it found; after the last one there is no current
// console, and asking for it throws.
TEST(ScopedConsole, MakesItsConsoleCurrentAndPutsThePreviousBack) {
  support::ScriptedConsoleHost host;
  Console own(host, {});
  {
    const ScopedConsole outer(own);
    EXPECT_EQ(&current_console(), &own);
    {
      ScopedConsole inner(host, {});
      EXPECT_EQ(&current_console(), &inner.console());
      EXPECT_NE(&inner.console(), &own);
    }
    EXPECT_EQ(&current_console(), &own);
  }
  EXPECT_THROW(current_console(), std::logic_error);
}

}  // namespace
}  // namespace console
