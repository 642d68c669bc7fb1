// A terminal emulator for the end-to-end tests: the program's output goes
// in, the screen comes out as text rows, the cursor and its properties; the
// keys come out as the bytes that a terminal sends for them.
#pragma once

#include <vterm.h>

#include <string>
#include <string_view>

namespace e2e {

struct Position {
  int row = 1;  // from 1
  int column = 1;
  friend bool operator==(const Position&, const Position&) = default;
};

// Keys as the emulator encodes them (xterm's sequences).
enum class Key {
  enter, escape, backspace, tab, up, down, left, right, home, end, insert, del, page_up, page_down,
  ctrl_left, ctrl_right, f1, f2, f10,
};

class Emulator {
 public:
  Emulator(int columns, int rows);
  ~Emulator();
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  // Feeds output of the program (UTF-8 and escape sequences).
  void feed(std::string_view bytes);
  void resize(int columns, int rows);

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  // One row as UTF-8 text, every cell one character (blank cells as blanks).
  std::string row(int row) const;
  // `length` cells from (row, column), clipped at the end of the row.
  std::string text_at(int row, int column, int length) const;
  // Every row, each followed by a line feed, for failure messages.
  std::string screen() const;
  Position cursor() const;
  bool cursor_visible() const { return cursor_visible_; }
  int cursor_shape() const { return cursor_shape_; }
  // Rows that went off the top of the screen since the start.
  int scrolled_rows() const { return scrolled_rows_; }
  // Whether auto-wrap is on: a character written into the last column of
  // the top row and one more go on in the next row. Overwrites both rows.
  bool probe_auto_wrap();

  // The bytes that the terminal sends for a key or a typed character, and
  // the answers to the program's queries; taken out.
  void press(Key key, VTermModifier modifiers = VTERM_MOD_NONE);
  void press_character(char32_t character, VTermModifier modifiers = VTERM_MOD_NONE);
  std::string take_outgoing();

 private:
  VTerm* terminal_;
  VTermScreen* screen_;
  int columns_;
  int rows_;
  bool cursor_visible_ = true;
  int cursor_shape_ = VTERM_PROP_CURSORSHAPE_BLOCK;
  int scrolled_rows_ = 0;
  std::string outgoing_;

  static int on_property(VTermProp property, VTermValue* value, void* self);
  static int on_push_line(int columns, const VTermScreenCell* cells, void* self);
  static void on_output(const char* bytes, std::size_t length, void* self);
};

// UTF-8 of one character, and the characters of UTF-8 text.
std::string utf8(char32_t character);
std::u32string characters_of(std::string_view text);

}  // namespace e2e
