// A terminal emulator in memory (libvterm) for tests: feed it the bytes that
// the program sends to the terminal and read back what the terminal would
// show, row by row as UTF-8, with its cursor, the bells and the lines that
// scrolled off its top. A test program that uses it links the library
// `vterm`.
#pragma once

#include <vterm.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "text/utf8.h"

namespace support {

class VtermScreen {
 public:
  explicit VtermScreen(int rows = 25, int columns = 80) : rows_(rows), columns_(columns) {
    vterm_ = vterm_new(rows, columns);
    vterm_set_utf8(vterm_, 1);
    screen_ = vterm_obtain_screen(vterm_);
    callbacks_.settermprop = &VtermScreen::on_property;
    callbacks_.bell = &VtermScreen::on_bell;
    callbacks_.sb_pushline = &VtermScreen::on_scroll_off;
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
  }
  ~VtermScreen() { vterm_free(vterm_); }
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  void feed(std::string_view bytes) {
    vterm_input_write(vterm_, bytes.data(), bytes.size());
    vterm_screen_flush_damage(screen_);
  }

  // A new window size, as when the user drags the window.
  void resize(int rows, int columns) {
    vterm_set_size(vterm_, rows, columns);
    vterm_screen_flush_damage(screen_);
    rows_ = rows;
    columns_ = columns;
  }

  int rows() const { return rows_; }
  int columns() const { return columns_; }

  // Row 1 is the top; every cell gives its character (an empty cell a blank).
  std::string row_text(int row) const {
    std::string text;
    for (int column = 1; column <= columns_; ++column) text += cell_text(row, column);
    return text;
  }
  std::string cell_text(int row, int column) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    if (cell.chars[0] == 0) return " ";
    std::string text;
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i)
      text += text::utf8_of(static_cast<char32_t>(cell.chars[i]));
    return text;
  }
  // The cell's colours as libvterm's palette indexes (-1 for the default).
  int foreground_index(int row, int column) const { return colour_index(row, column, true); }
  int background_index(int row, int column) const { return colour_index(row, column, false); }

  int cursor_row() const { return cursor().row + 1; }
  int cursor_column() const { return cursor().col + 1; }
  bool cursor_visible() const { return cursor_visible_; }
  // VTERM_PROP_CURSORSHAPE_BLOCK or _UNDERLINE; 0 before any was set.
  int cursor_shape() const { return cursor_shape_; }
  bool cursor_blinks() const { return cursor_blink_; }
  int bells() const { return bells_; }
  int lines_scrolled_off() const { return scrolled_off_; }

 private:
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermScreenCallbacks callbacks_{};
  int rows_;
  int columns_;
  bool cursor_visible_ = true;
  bool cursor_blink_ = false;
  int cursor_shape_ = 0;
  int bells_ = 0;
  int scrolled_off_ = 0;

  VTermPos cursor() const {
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
    return position;
  }

  int colour_index(int row, int column, bool foreground) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    const VTermColor& colour = foreground ? cell.fg : cell.bg;
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) return -1;
    if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
    return -2;
  }

  static int on_property(VTermProp property, VTermValue* value, void* user) {
    auto* self = static_cast<VtermScreen*>(user);
    if (property == VTERM_PROP_CURSORVISIBLE) self->cursor_visible_ = value->boolean != 0;
    if (property == VTERM_PROP_CURSORBLINK) self->cursor_blink_ = value->boolean != 0;
    if (property == VTERM_PROP_CURSORSHAPE) self->cursor_shape_ = value->number;
    return 1;
  }
  static int on_bell(void* user) {
    ++static_cast<VtermScreen*>(user)->bells_;
    return 1;
  }
  static int on_scroll_off(int, const VTermScreenCell*, void* user) {
    ++static_cast<VtermScreen*>(user)->scrolled_off_;
    return 1;
  }
};

}  // namespace support
