// The painter, checked through a terminal emulator: what the terminal shows
// after the painter's bytes equals the screen model, cell by cell.
#include "console/painter.h"

#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "console/line_entry.h"
#include "support/scripted_console_host.h"
#include "support/vterm_screen.h"
#include "text/cp437.h"
#include "text/literal.h"

namespace console {
namespace {

// Columns count from 1, like the screen's own cells. The result is UTF-8, so its size in bytes can
// exceed the column count: byte 84h adds the two bytes of "ä".
std::string glyph_row(const Screen& screen, int row, int columns = screen_width) {
  std::string text;
  for (int column = 1; column <= columns; ++column)
    text += text::utf8_of_cp437(screen.cell(row, column).byte);
  return text;
}

// The comparison covers only the top left part that both sides have, so a 10 by 40 terminal is
// checked on its 10 rows and the first 40 columns of each. Text alone is compared; colours, cursor
// and scrolling need their own checks.
void expect_shows(const support::VtermScreen& terminal, const Screen& screen) {
  const int rows = std::min(terminal.rows(), screen_height);
  const int columns = std::min(terminal.columns(), screen_width);
  for (int row = 1; row <= rows; ++row) {
    EXPECT_EQ(terminal.row_text(row), glyph_row(screen, row, columns)) << "row " << row;
  }
}

// Goes through write_character, cell by cell, so the console's fit rule and control bytes play no
// part. The cursor stays behind the last character, which the cursor tests rely on: "abc" at
// column 10 leaves it at column 13.
void write(Screen& screen, int row, int column, std::string_view text) {
  screen.place_cursor(row, column);
  for (char c : text) screen.write_character(static_cast<std::uint8_t>(c));
}

// Walks from lead byte to lead byte and checks the length and form of each sequence, not which
// code point it encodes. Empty input is valid.
bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    // Length 0 marks a byte that cannot start a sequence: 80h to BFh only continue one, and C0h
    // and C1h could only start overlong forms. E2h, for example, gives length 3.
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    // Must come before the inner loop: it keeps bytes[i + k] within the text when a sequence is
    // cut off at the end, and a length of 0 would leave i standing still for ever.
    if (length == 0 || i + length > bytes.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// A screen holding every byte 00h..FFh on rows 1 to 4, text on others,
// the labels on the key row and a character in the very last text cell.
Screen every_byte_screen() {
  Screen screen;
  screen.place_cursor(1, 1);
  // The counter is an int because an 8-bit one would wrap from FFh to 0 and never end the loop.
  // The 256 bytes fill rows 1 to 3 and 16 cells of row 4 (3 * 80 + 16).
  for (int byte = 0; byte <= 0xFF; ++byte) screen.write_character(static_cast<std::uint8_t>(byte));
  write(screen, 10, 20, "Geben Sie den Namen der Eingabedatei");
  write(screen, 24, 75, "Ende!");
  screen.set_labels(true);
  return screen;
}

// Columns come first here, while VtermScreen takes rows first: TerminalSize{40, 10} goes with
// terminal(10, 40).
constexpr TerminalSize standard{80, 25};

TEST(Painter, EveryByteShowsAsItsGlyph) {
  const Screen screen = every_byte_screen();
  Painter painter;
  support::VtermScreen terminal;
  // Old text comes first so that cells the first paint leaves out show up as differences, blank
  // ones included.
  terminal.feed("old content of the terminal\r\nmore");
  terminal.feed(painter.paint(screen, standard));
  expect_shows(terminal, screen);
  // A character in the last column of the bottom row, or a line feed there, can scroll a terminal;
  // the paint has to fill the screen without that.
  EXPECT_EQ(terminal.lines_scrolled_off(), 0);
  EXPECT_FALSE(terminal.cursor_visible());
  EXPECT_EQ(terminal.foreground_index(1, 1), -1);  // attribute 07h: the default colours
  EXPECT_EQ(terminal.background_index(1, 1), -1);
}

TEST(Painter, NoByteOfTheScreenReachesTheTerminalAsAControlByte) {
  Painter painter;
  const std::string out = painter.paint(every_byte_screen(), standard);
  EXPECT_TRUE(is_valid_utf8(out));
  // A byte-wise scan is enough, since every byte of a multi-byte UTF-8 sequence is 80h or above. A
  // byte below 20h is therefore a real control byte.
  for (const char c : out) {
    const auto byte = static_cast<unsigned char>(c);
    // Only the painter's own controls: ESC (sequences), CR, LF, BS, BEL.
    if (byte < 0x20 || byte == 0x7F) {
      EXPECT_TRUE(byte == 0x1B || byte == '\r' || byte == '\n' || byte == '\b' || byte == '\a')
          << "control byte " << static_cast<int>(byte);
    }
  }
  // The screen holds byte 07h as a character, but no bells were asked for, so not even the BEL
  // that the loop lets pass may occur.
  EXPECT_EQ(out.find('\a'), std::string::npos);
  EXPECT_EQ(out.find("\x1b[?1049h"), std::string::npos);  // the normal screen, not the alternate one
}

TEST(Painter, AnUnchangedScreenSendsNothingAndSmallChangesLittle) {
  Screen screen = every_byte_screen();
  Painter painter;
  support::VtermScreen terminal;
  terminal.feed(painter.paint(screen, standard));
  // The painter remembers what it has sent, so a second paint of the same screen has no difference
  // to send.
  EXPECT_EQ(painter.paint(screen, standard), "");

  write(screen, 12, 40, "x");
  const std::string one_cell = painter.paint(screen, standard);
  // An absolute move to row 12, column 40 takes 8 bytes (ESC [ 12;40 H) and the "x" one more, so 9
  // of the 10 are used at most by that route.
  EXPECT_LE(one_cell.size(), 10u);
  terminal.feed(one_cell);

  write(screen, 12, 44, "y");  // a short gap: sent through, no cursor move
  const std::string near = painter.paint(screen, standard);
  // After the "x" the terminal's cursor is at column 41. Three blanks for columns 41 to 43 and the
  // "y" make 4 bytes, fewer than an absolute move.
  EXPECT_LE(near.size(), 4u);
  terminal.feed(near);

  // The model scrolls its text window, yet the terminal must get there by repainting: a line
  // scrolled off the terminal would fail the last check.
  screen.scroll_text_window();
  terminal.feed(painter.paint(screen, standard));
  expect_shows(terminal, screen);
  EXPECT_EQ(terminal.lines_scrolled_off(), 0);
}

// Typing in a line entry: one character, the cursor one cell on, shown as
// an underline (or a block in insert mode), painted before each key wait.
TEST(Painter, TypingCostsFewBytesPerCharacter) {
  Screen screen;
  write(screen, 10, 20, "Geben Sie den Namen der Eingabedatei");
  Painter painter;
  support::VtermScreen terminal;
  screen.show_cursor(CursorShape::underline);
  // The prompt is painted before counting starts, so the average below is for keys alone.
  terminal.feed(painter.paint(screen, standard));

  std::size_t sent = 0;
  int keys = 0;
  // Shows the cursor, paints, then hides it again as a line entry does between key waits. No paint
  // happens while it is hidden, so the painter never sees that state and need not send it.
  const auto key_wait = [&] {
    screen.show_cursor(CursorShape::underline);
    const std::string out = painter.paint(screen, standard);
    sent += out.size();
    ++keys;
    terminal.feed(out);
    screen.show_cursor(CursorShape::hidden);
  };
  for (char c : std::string("c:\\daten\\gps\\log-2026-12-22-ausflug-zugspitze.txt")) {
    screen.write_character(static_cast<std::uint8_t>(c));
    // The prompt ends at column 55, so the 25th typed character fills column 80 and leaves the
    // wrap pending. The line end then puts the cursor at column 1 of the next row before the
    // paint.
    if (screen.pending_wrap()) screen.line_end();
    key_wait();
  }
  for (int i = 0; i < 6; ++i) {  // Backspace at the end: back one, a blank, back again
    screen.move_back();
    screen.write_character(' ');
    screen.move_back();
    key_wait();
  }
  expect_shows(terminal, screen);
  EXPECT_TRUE(terminal.cursor_visible());
  EXPECT_EQ(terminal.cursor_row(), screen.row());
  EXPECT_EQ(terminal.cursor_column(), screen.column());
  // The average runs over 55 keys: 49 typed characters and 6 backspaces.
  EXPECT_LE(sent / static_cast<std::size_t>(keys), 24u) << sent << " bytes for " << keys << " keys";
}

// The same through a real line entry, a key every 80 ms, the prompt included.
TEST(Painter, ALineEntryCostsFewBytesPerTypedCharacter) {
  using text::operator""_cp437;
  support::ScriptedConsoleHost host;
  // The closing carriage return ends the line entry and counts as a key in the average, which
  // makes 50.
  const std::string typed = "c:\\daten\\gps\\log-2026-12-22-ausflug-zugspitze.txt\r";
  for (char c : typed) host.type(std::string(1, c), std::chrono::milliseconds(80));
  const ScopedConsole scoped(host, {});
  clear_screen();
  set_cursor(10, 20);
  // Sends the output of clearing and placing the cursor now, so that it falls before the starting
  // mark and not into the measured bytes.
  current_console().flush();
  const std::size_t before = host.terminal_output.size();
  // The text that enter_line returns has to be given back with release_text; its content does not
  // matter here.
  text::release_text(enter_line("Geben Sie den Namen der Eingabedatei"_cp437));
  current_console().flush();
  const std::size_t sent = host.terminal_output.size() - before;
  EXPECT_LE(sent / typed.size(), 24u) << sent << " bytes for " << typed.size() << " keys";
  support::VtermScreen terminal;
  // The emulator gets the output from its very start, since the bytes after the mark only build on
  // what was painted before.
  terminal.feed(host.terminal_output);
  expect_shows(terminal, current_console().screen());
}

TEST(Painter, ASmallTerminalShowsTheTopLeftPartNeverWrappedOrScrolled) {
  Screen screen;
  for (int row = 1; row <= screen_height; ++row) {
    screen.place_cursor(row, 1);
    for (int column = 1; column <= screen_width; ++column) {
      // Neighbouring cells differ along a row and down a column, so text shifted by one cell is
      // noticed. A row wrapped at column 40 would put "Q" (1 + 41) at the start of row 2, where
      // "D" (2 + 1) belongs.
      screen.write_character(static_cast<std::uint8_t>('A' + (row + column) % 26));
    }
  }
  screen.place_cursor(20, 70);
  screen.show_cursor(CursorShape::underline);
  Painter painter;
  support::VtermScreen terminal(10, 40);
  terminal.feed(painter.paint(screen, TerminalSize{40, 10}));
  expect_shows(terminal, screen);
  EXPECT_EQ(terminal.lines_scrolled_off(), 0);
  EXPECT_FALSE(terminal.cursor_visible());  // its cell is outside the terminal

  screen.place_cursor(25, 80);
  // Changes only a cell outside the small terminal, the bottom right one of the screen. What the
  // terminal shows must stay the same, without a scroll.
  screen.write_character('#');
  terminal.feed(painter.paint(screen, TerminalSize{40, 10}));
  expect_shows(terminal, screen);
  EXPECT_EQ(terminal.lines_scrolled_off(), 0);
}

TEST(Painter, CursorShapeFollowsTheMode) {
  Screen screen;
  write(screen, 5, 10, "abc");
  Painter painter;
  support::VtermScreen terminal;
  screen.show_cursor(CursorShape::underline);
  terminal.feed(painter.paint(screen, standard));
  EXPECT_TRUE(terminal.cursor_visible());
  EXPECT_EQ(terminal.cursor_shape(), VTERM_PROP_CURSORSHAPE_UNDERLINE);
  EXPECT_EQ(terminal.cursor_row(), 5);
  EXPECT_EQ(terminal.cursor_column(), 13);

  screen.show_cursor(CursorShape::half_block);
  // No cell has changed since the last paint, so this checks that a new cursor shape alone is
  // sent.
  terminal.feed(painter.paint(screen, standard));
  EXPECT_EQ(terminal.cursor_shape(), VTERM_PROP_CURSORSHAPE_BLOCK);

  screen.show_cursor(CursorShape::hidden);
  terminal.feed(painter.paint(screen, standard));
  EXPECT_FALSE(terminal.cursor_visible());
}

TEST(Painter, BellsAreSentAsBelBytes) {
  Screen screen;
  Painter painter;
  support::VtermScreen terminal;
  terminal.feed(painter.paint(screen, standard));
  // The screen is unchanged, so the two bells must go out even when there is nothing to paint. The
  // count covers both feeds, which means that the first paint may not ring.
  terminal.feed(painter.paint(screen, standard, 2));
  EXPECT_EQ(terminal.bells(), 2);
}

TEST(Painter, ARepaintRequestOrANewSizePaintsEverythingAgain) {
  const Screen screen = every_byte_screen();
  Painter painter;
  support::VtermScreen terminal;
  terminal.feed(painter.paint(screen, standard));
  terminal.feed("\x1b[H\x1b[2Jscribbled over by someone else");
  // The painter cannot know that others wrote to the terminal. Without this request it would find
  // the screen unchanged and send nothing.
  painter.request_full_repaint();
  terminal.feed(painter.paint(screen, standard));
  expect_shows(terminal, screen);

  // No repaint is requested here: the change of size must be enough. The small size covers only
  // part of the screen, so the return to 80 by 25 has to bring back the rest.
  terminal.feed(painter.paint(screen, TerminalSize{40, 10}));
  terminal.feed(painter.paint(screen, standard));
  expect_shows(terminal, screen);
}

// The release moves the cursor where the next text goes and leaves the
// terminal's modes (auto-wrap, cursor shape and visibility) to the
// terminal's hand-back, which follows it (console_on_terminal_test.cpp).
TEST(Painter, ReleaseMovesTheCursorWhereTheNextTextGoesAndSendsNoMode) {
  Screen screen;
  write(screen, 22, 1, "Fertig ");
  Painter painter;
  support::VtermScreen terminal;
  terminal.feed(painter.paint(screen, standard));
  // The target is passed in and need not be the screen's own cursor, which stands at row 22,
  // column 8 after "Fertig ".
  const std::string out = painter.release(screen, standard, 23, 1);
  terminal.feed(out);
  expect_shows(terminal, screen);
  EXPECT_EQ(terminal.cursor_row(), 23);
  EXPECT_EQ(terminal.cursor_column(), 1);
  // The first prefix has no final letter, so it catches auto-wrap being switched on as well as
  // off.
  for (const std::string_view mode : {"\x1b[?7", "\x1b[0 q", "\x1b[?25h"}) {
    // substr(1) drops the ESC so that the failure message does not send a control byte to the
    // terminal of whoever runs the test.
    EXPECT_EQ(out.find(mode), std::string::npos) << mode.substr(1);
  }
}

}  // namespace
}  // namespace console
