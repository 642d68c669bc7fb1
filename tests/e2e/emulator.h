// A terminal emulator for the end-to-end tests: the program's output goes
// in, the screen comes out as text rows, the cursor and its properties; the
// keys come out as the bytes that a terminal sends for them.
//
// It plays one of three terminals (TerminalKind). The one that speaks the
// progressive keyboard protocol answers its query (CSI ? u) with its flags,
// keeps the flags that the program pushes (CSI > flags u) and pops (CSI < u)
// on a stack, and while flag 8 (every key as a report) is set, reports every
// key as that protocol does: each press, then its release (flag 2), Shift,
// Ctrl and Alt as keys of their own around the key they modify, the
// shifted and US-layout keys (flag 4) and the typed text (flag 16), with
// the lock states as modifier bits. Otherwise keys are sent as xterm does.
#pragma once

#include <vterm.h>

#include <string>
#include <string_view>
#include <vector>

namespace e2e {

struct Position {
  int row = 1;  // from 1
  int column = 1;
  friend bool operator==(const Position&, const Position&) = default;
};

// Which terminal the emulator plays.
enum class TerminalKind {
  xterm_family,   // answers the device attributes (CSI c), ignores the keyboard query
  full_keyboard,  // also speaks the progressive keyboard protocol
  silent,         // answers nothing at all
};

// Keys as the emulator encodes them. Shift, Ctrl, Alt, the lock keys, Pause
// and PrtSc send nothing on an xterm.
// clang-format off
enum class Key {
  enter, escape, backspace, tab, up, down, left, right, home, end, insert, del, page_up, page_down,
  ctrl_left, ctrl_right, f1, f2, f10,
  shift, ctrl, alt, caps_lock, num_lock, scroll_lock, pause, print_screen,
};
// clang-format on

class Emulator {
 public:
  Emulator(int columns, int rows, TerminalKind kind = TerminalKind::xterm_family);
  ~Emulator();
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  // Feeds output of the program (UTF-8 and escape sequences).
  void feed(std::string_view bytes);
  void resize(int columns, int rows);

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  TerminalKind kind() const { return kind_; }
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

  // The keyboard protocol's sequences that the program sent, in order, each
  // without its ESC [ ("?u", ">31u", "<u"), whatever the kind; and, for the
  // full_keyboard kind, its flags now and how many are pushed below them.
  const std::vector<std::string>& keyboard_requests() const { return keyboard_requests_; }
  int keyboard_flags() const { return keyboard_flags_; }
  std::size_t keyboard_stack_depth() const { return keyboard_stack_.size(); }

  // The bytes that the terminal sends for a key or a typed character
  // (pressed and let go), and the answers to the program's queries; taken
  // out.
  void press(Key key, VTermModifier modifiers = VTERM_MOD_NONE);
  void press_character(char32_t character, VTermModifier modifiers = VTERM_MOD_NONE);
  // Only the release of a key, which only the keyboard protocol reports.
  void release(Key key, VTermModifier modifiers = VTERM_MOD_NONE);
  std::string take_outgoing();

 private:
  VTerm* terminal_;
  VTermScreen* screen_;
  int columns_;
  int rows_;
  TerminalKind kind_;
  bool cursor_visible_ = true;
  int cursor_shape_ = VTERM_PROP_CURSORSHAPE_BLOCK;
  int scrolled_rows_ = 0;
  std::string outgoing_;
  std::string held_;  // the start of an escape sequence not yet complete
  bool feeding_ = false;
  std::vector<std::string> keyboard_requests_;
  int keyboard_flags_ = 0;
  std::vector<int> keyboard_stack_;
  bool caps_lock_on_ = false;
  bool num_lock_on_ = false;

  void write_to_vterm(std::string_view bytes);
  void keyboard_request(std::string_view request);
  bool reports_keys() const;
  int lock_bits() const;
  void report(int number, char final, int modifier_bits, int type, char32_t text = 0, char32_t shifted = 0,
              char32_t base = 0);
  void report_key(Key key, VTermModifier modifiers, bool press, bool release);
  void report_modifiers(VTermModifier modifiers, bool press);

  static int on_property(VTermProp property, VTermValue* value, void* self);
  static int on_push_line(int columns, const VTermScreenCell* cells, void* self);
  static void on_output(const char* bytes, std::size_t length, void* self);
};

// The characters of UTF-8 text.
std::u32string characters_of(std::string_view text);

}  // namespace e2e
