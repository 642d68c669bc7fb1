// The text screen as the program sees it: 80x25 cells of a code page 437
// byte and an attribute, the cursor position with its pending-wrap state,
// the visible cursor, the key row and the bell. Pure: the painter shows it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace console {

inline constexpr int screen_width = 80;   // W
inline constexpr int screen_height = 25;  // H; rows 1..H-1 are the text window, H the key row
inline constexpr std::uint8_t normal_attribute = 0x07;

struct Cell {
  std::uint8_t byte = 0x20;
  std::uint8_t attribute = normal_attribute;
  friend bool operator==(const Cell&, const Cell&) = default;
};

enum class CursorShape : std::uint8_t {
  hidden,
  underline,   // overwrite mode
  half_block,  // insert mode
};

// Whether a byte of a text is a control byte that acts on the screen alone
// (07h, 0Bh, 0Ch, 1Ch to 1Fh: act_on_control). The other control bytes of a
// text, TAB, LF and CR, write blanks and line ends, which the console writes
// itself so that the printer echo follows them; every other byte shows its
// glyph.
constexpr bool acts_on_screen_alone(std::uint8_t byte) {
  return byte == 0x07 || byte == 0x0B || byte == 0x0C || (byte >= 0x1C && byte <= 0x1F);
}

class Screen {
 public:
  Screen();

  // Rows and columns count from 1.
  const Cell& cell(int row, int column) const;
  // The 80 bytes of a row, for tests and golden screens.
  std::string row_text(int row) const;

  // Cursor position: column screen_width + 1 is the pending-wrap state.
  int row() const { return row_; }
  int column() const { return column_; }
  bool pending_wrap() const { return column_ == screen_width + 1; }
  // Places the cursor without any check (set_cursor checks its arguments).
  void place_cursor(int row, int column);

  // Writing one character: a pending wrap first makes a line end; the byte
  // goes into the cell with attribute 07h; the column advances (to W + 1
  // after column W).
  void write_character(std::uint8_t byte);
  // Acts on a control byte for which acts_on_screen_alone holds: 07h rings
  // the bell, 0Bh homes the cursor, 0Ch clears the screen, 1Ch to 1Fh move
  // the cursor right, left, up and down. Any other byte does nothing.
  void act_on_control(std::uint8_t byte);
  // Column 1 of the next row; scrolls the text window from its bottom row,
  // and from the key row goes to row H - 1 and scrolls.
  void line_end();
  // Rows 2..H-1 move up one row, row H-1 becomes blank; the key row stays.
  void scroll_text_window();
  // Text window blank, key row redrawn (labels or blanks), cursor at 1,1.
  void clear_screen();

  // One cell back, across the start of a row to column W of the row above
  // (not above row 1); one cell forward, from column W to column 1 of the
  // next row (scrolling at the bottom of the text window). For the line entry.
  void move_back();
  void move_forward();

  // Function-key labels on the key row.
  bool labels_on() const { return labels_on_; }
  void set_labels(bool on);

  // The visible cursor: hidden, or shown at the cursor position.
  CursorShape visible_cursor() const { return visible_cursor_; }
  void show_cursor(CursorShape shape) { visible_cursor_ = shape; }

  // The bell: counted here, sounded by the painter in order with the cells.
  void ring_bell() { ++bells_; }
  unsigned take_bells() {
    unsigned rung = bells_;
    bells_ = 0;
    return rung;
  }

 private:
  std::array<Cell, screen_width * screen_height> cells_;
  int row_ = 1;
  int column_ = 1;
  bool labels_on_ = false;
  CursorShape visible_cursor_ = CursorShape::hidden;
  unsigned bells_ = 0;

  Cell& at(int row, int column);
  void draw_key_row();
  void move_right();
  void move_left();
  void move_up();
  void move_down();
};

}  // namespace console
