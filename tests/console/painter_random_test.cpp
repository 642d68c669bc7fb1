// The painter against a terminal emulator on random screens: random edits
// of the screen model, repaint requests and window sizes (80x25 and
// smaller), each frame painted on top of the one before, must leave the
// emulator showing the visible part of the model after every frame. The
// random sequences are seeded, so every run checks the same frames.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "console/painter.h"
#include "console/terminal.h"
#include "support/vterm_screen.h"
#include "text/cp437.h"

namespace console {
namespace {

class RandomFrames {
 public:
  explicit RandomFrames(unsigned seed) : random_(seed) {}

  int number(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  bool chance(int percent) { return number(1, 100) <= percent; }
  std::uint8_t byte() { return static_cast<std::uint8_t>(number(0, 255)); }

  // One edit of the kinds that the console and the line entry make.
  void edit(Screen& screen) {
    switch (number(0, 9)) {
      case 0:
      case 1:
      case 2: {  // a run of characters somewhere, any byte as its glyph
        screen.place_cursor(number(1, screen_height), number(1, screen_width));
        for (int left = number(1, 90); left > 0; --left) screen.write_character(byte());
        break;
      }
      case 3: {  // a text byte, the control bytes that act on the screen acting as such
        const std::uint8_t text_byte = chance(50) ? static_cast<std::uint8_t>(number(0, 0x1F)) : byte();
        if (acts_on_screen_alone(text_byte)) {
          screen.act_on_control(text_byte);
        } else {
          screen.write_character(text_byte);
        }
        break;
      }
      case 4: screen.line_end(); break;
      case 5:
        if (chance(20)) screen.clear_screen();
        break;
      case 6: screen.set_labels(!screen.labels_on()); break;
      case 7: screen.show_cursor(static_cast<CursorShape>(number(0, 2))); break;
      case 8: chance(50) ? screen.move_back() : screen.move_forward(); break;
      case 9: screen.scroll_text_window(); break;
    }
  }

  TerminalSize size() {
    constexpr TerminalSize usual[] = {{80, 25}, {80, 24}, {79, 25}, {40, 10}, {1, 1}};
    if (chance(50)) return usual[number(0, 4)];
    return TerminalSize{number(1, screen_width), number(1, screen_height)};
  }

 private:
  std::mt19937 random_;
};

std::string glyph_row(const Screen& screen, int row, int columns) {
  std::string text;
  for (int column = 1; column <= columns; ++column)
    text += text::utf8_of_cp437(screen.cell(row, column).byte);
  return text;
}

// The emulator shows the visible part of the screen, and its cursor is the
// screen's visible cursor where that lies inside the window.
void expect_shows(const support::VtermScreen& terminal, const Screen& screen, int frame) {
  for (int row = 1; row <= terminal.rows(); ++row) {
    ASSERT_EQ(terminal.row_text(row), glyph_row(screen, row, terminal.columns()))
        << "frame " << frame << ", row " << row << " of " << terminal.columns() << "x" << terminal.rows();
  }
  const int column = std::min(screen.column(), screen_width);
  const bool inside = screen.row() <= terminal.rows() && column <= terminal.columns();
  const bool shown = screen.visible_cursor() != CursorShape::hidden && inside;
  ASSERT_EQ(terminal.cursor_visible(), shown) << "frame " << frame;
  if (!shown) return;
  ASSERT_EQ(terminal.cursor_row(), screen.row()) << "frame " << frame;
  ASSERT_EQ(terminal.cursor_column(), column) << "frame " << frame;
  ASSERT_EQ(terminal.cursor_shape(), screen.visible_cursor() == CursorShape::underline
                                         ? VTERM_PROP_CURSORSHAPE_UNDERLINE
                                         : VTERM_PROP_CURSORSHAPE_BLOCK)
      << "frame " << frame;
}

class PainterOnRandomScreens : public ::testing::TestWithParam<unsigned> {};

TEST_P(PainterOnRandomScreens, TheTerminalShowsTheScreenAfterEveryFrame) {
  RandomFrames random(GetParam());
  Screen screen;
  Painter painter;
  TerminalSize size{80, 25};
  support::VtermScreen terminal(size.rows, size.columns);
  // What the terminal layer sends before the first paint: auto-wrap off.
  terminal.feed(take_screen_bytes);
  unsigned bells = 0;
  constexpr int frames = 200;
  for (int frame = 1; frame <= frames; ++frame) {
    for (int edits = random.number(0, 6); edits > 0; --edits) random.edit(screen);
    if (random.chance(5)) screen.ring_bell();
    if (random.chance(5)) painter.request_full_repaint();
    if (random.chance(8)) {
      size = random.size();
      terminal.resize(size.rows, size.columns);
    }
    const unsigned rung = screen.take_bells();
    bells += rung;
    // (The emulator's own resize may push lines off; the painter never does.)
    const int scrolled_off = terminal.lines_scrolled_off();
    terminal.feed(painter.paint(screen, size, rung));
    expect_shows(terminal, screen, frame);
    if (HasFatalFailure()) return;
    ASSERT_EQ(terminal.bells(), static_cast<int>(bells));
    ASSERT_EQ(terminal.lines_scrolled_off(), scrolled_off) << "frame " << frame;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, PainterOnRandomScreens, ::testing::Values(1u, 2u, 3u, 20240521u));

}  // namespace
}  // namespace console
