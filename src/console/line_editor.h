// The line editor: the edit state of one line entry and what each key does
// to it, on the screen model alone. It never waits and never paints; the
// caller owns the loop: it feeds keys, puts the batch into the line when no
// key is waiting, and acts on the result (Enter, break).
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "console/keyboard_buffer.h"
#include "console/screen.h"

namespace console {

// The longest line that a line entry takes.
inline constexpr int max_line_length = 255;

// Ordinary characters read ahead and put into the line together.
inline constexpr int batch_capacity = 16;

// What a key left the editing in.
enum class EditResult : std::uint8_t {
  editing,   // read the next key
  finished,  // Enter: the line is complete, the cursor at the insertion point
  broken,    // Ctrl+C or Ctrl+Break: the cursor behind the last byte; the caller breaks the run
};

struct EditState {
  std::array<std::uint8_t, max_line_length + 1> line{};  // the line's bytes, a NUL behind the last one
  int length = 0;                                        // bytes in the line, 0 to max_line_length
  int point = 0;                                     // insertion point, 0 (before the first byte) to length
  bool insert_mode = false;                          // insert or overwrite; every line starts in overwrite
  std::array<std::uint8_t, batch_capacity> batch{};  // ordinary characters read, not yet in the line
  int batch_count = 0;                               // characters in the batch, 0 to batch_capacity
  int start_row = 1;     // the cell of the line's first byte; moves up as the text window scrolls
  int start_column = 1;  // 1 to screen_width
};

class LineEditor {
 public:
  // Starts an empty line at the cursor of `screen`. In the pending-wrap
  // state (or on the key row, where the line could not wrap) the line starts
  // at column 1 of the next row, with a blank written into that cell.
  explicit LineEditor(Screen& screen);

  // Acts on one key of the keyboard buffer as the key table says. Every key
  // that is not an ordinary character first puts a waiting batch into the line.
  EditResult feed(KeyEntry key);
  // Acts on one byte of redirected standard input: its character code alone
  // (CR ends the line, LF does nothing); a NUL byte is no key and is dropped.
  EditResult feed_byte(std::uint8_t byte);

  bool has_batch() const { return state_.batch_count > 0; }
  // Puts the batch into the line: inserted or overwriting as the mode says.
  // A batch that would make the line longer than max_line_length is refused
  // whole and rings the bell once.
  void put_batch();
  // Puts a waiting batch, then moves the insertion point behind the last byte.
  void move_to_end();

  // The visible cursor's shape for the current mode.
  CursorShape cursor_shape() const {
    return state_.insert_mode ? CursorShape::half_block : CursorShape::underline;
  }
  std::span<const std::uint8_t> line() const {
    return {state_.line.data(), static_cast<std::size_t>(state_.length)};
  }
  const EditState& state() const { return state_; }

 private:
  Screen& screen_;
  EditState state_;

  void add_typed(std::uint8_t byte);

  EditResult enter();
  EditResult backspace();
  EditResult delete_at_point();
  EditResult left();
  EditResult right();
  EditResult home();
  EditResult end();
  EditResult word_left();
  EditResult word_right();
  EditResult delete_to_end();
  EditResult delete_line();
  EditResult toggle_insert();
  EditResult tab();
  EditResult toggle_labels();
  EditResult break_line();
  EditResult bell();
  EditResult nothing();

  void remove_bytes(int first, int count);
  void redraw(int first_changed, int old_length);
  void ensure_on_screen(int offset);
  void place_at(int offset);
  void place_cursor_at_point();
  int row_of(int offset) const;
  int column_of(int offset) const;

  // One row of the action table: whether the key switches back to
  // overwrite mode before it acts, and its handler.
  struct Action;
  static const Action actions[];
  static const Action& action_of(KeyEntry key);
};

}  // namespace console
