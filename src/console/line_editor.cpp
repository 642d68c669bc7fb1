#include "console/line_editor.h"

#include <algorithm>
#include <cstring>

namespace console {
namespace {

enum class Act : std::uint8_t {
  ordinary,         // goes into the batch
  enter,            // Enter, Ctrl+M
  backspace,        // Backspace, Ctrl+H
  delete_at_point,  // Del
  left,             // Left, Ctrl+]
  right,            // Right, Ctrl+backslash
  home,             // Home, Ctrl+K
  end,              // End, Ctrl+N
  word_left,        // Ctrl+Left, Ctrl+B
  word_right,       // Ctrl+Right, Ctrl+F
  delete_to_end,    // Ctrl+End, Ctrl+E
  delete_line,      // Esc, Ctrl+[, Ctrl+U
  toggle_insert,    // Ins, Ctrl+R
  tab,              // Tab, Ctrl+I
  toggle_labels,    // Ctrl+T
  break_line,       // Ctrl+C, Ctrl+Break
  overwrite_only,   // Ctrl+J, Ctrl+Enter: back to overwrite, nothing else
  nothing,          // F1 to F12
  bell,             // keys without a function that ring the bell
  drop,             // every other key: dropped
};

// The keys typed as control characters 00h to 1Fh, by character code;
// 00h stands for the extended keys, which go by their scan code.
// clang-format off
constexpr std::array<Act, 0x20> control_keys = {
    Act::drop,           Act::ordinary,      Act::word_left,     Act::break_line,     // 00-03
    Act::ordinary,       Act::delete_to_end, Act::word_right,    Act::bell,           // 04-07
    Act::backspace,      Act::tab,           Act::overwrite_only, Act::home,          // 08-0B
    Act::bell,           Act::enter,         Act::end,           Act::ordinary,       // 0C-0F
    Act::ordinary,       Act::ordinary,      Act::toggle_insert, Act::ordinary,       // 10-13
    Act::toggle_labels,  Act::delete_line,   Act::ordinary,      Act::ordinary,       // 14-17
    Act::ordinary,       Act::ordinary,      Act::ordinary,      Act::delete_line,    // 18-1B
    Act::right,          Act::left,          Act::bell,          Act::bell,           // 1C-1F
};
// clang-format on

// The extended keys by scan code ranges; a scan code in none of them is dropped.
struct ScanRange {
  std::uint8_t first;
  std::uint8_t last;
  Act act;
};
constexpr ScanRange extended_keys[] = {
    {0x03, 0x03, Act::bell},             // Ctrl+2
    {0x0F, 0x0F, Act::bell},             // Shift+Tab
    {0x10, 0x19, Act::bell},             // Alt+Q to Alt+P
    {0x1E, 0x26, Act::bell},             // Alt+A to Alt+L
    {0x2C, 0x32, Act::bell},             // Alt+Z to Alt+M
    {0x3B, 0x44, Act::nothing},          // F1 to F10
    {0x47, 0x47, Act::home},             // Home
    {0x48, 0x48, Act::bell},             // Up
    {0x49, 0x49, Act::bell},             // PgUp
    {0x4B, 0x4B, Act::left},             // Left
    {0x4D, 0x4D, Act::right},            // Right
    {0x4F, 0x4F, Act::end},              // End
    {0x50, 0x50, Act::bell},             // Down
    {0x51, 0x51, Act::bell},             // PgDn
    {0x52, 0x52, Act::toggle_insert},    // Ins
    {0x53, 0x53, Act::delete_at_point},  // Del
    {0x54, 0x71, Act::bell},             // F1 to F10 with Shift, Ctrl or Alt
    {0x72, 0x72, Act::bell},             // Ctrl+PrtSc
    {0x73, 0x73, Act::word_left},        // Ctrl+Left
    {0x74, 0x74, Act::word_right},       // Ctrl+Right
    {0x75, 0x75, Act::delete_to_end},    // Ctrl+End
    {0x76, 0x76, Act::bell},             // Ctrl+PgDn
    {0x77, 0x77, Act::bell},             // Ctrl+Home
    {0x78, 0x83, Act::bell},             // Alt with a key of the digit row
    {0x84, 0x84, Act::bell},             // Ctrl+PgUp
    {0x85, 0x86, Act::nothing},          // F11, F12
    {0x87, 0x8C, Act::bell},             // F11, F12 with Shift, Ctrl or Alt
};

Act extended_act(std::uint8_t scan) {
  for (const ScanRange& range : extended_keys) {
    if (scan >= range.first && scan <= range.last) return range.act;
  }
  return Act::drop;
}

Act act_of(KeyEntry key) {
  if (key == break_code) return Act::break_line;
  if (key.character == 0 || marks_extended_key(key.character)) return extended_act(key.scan);
  if (key.character < 0x20) return control_keys[key.character];
  // FDh is no key the keyboard delivers as a character.
  if (key.character == 0xFD) return Act::drop;
  return Act::ordinary;
}

// Only A to Z, a to z and 0 to 9 make up words for Ctrl+Left and Ctrl+Right.
bool is_word_byte(std::uint8_t byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9');
}

constexpr std::uint8_t blank = 0x20;

}  // namespace

struct LineEditor::Action {
  bool to_overwrite;  // the key switches back to overwrite mode before it acts
  EditResult (LineEditor::*handler)();
};

// Indexed by Act; the ordinary characters never reach it.
const LineEditor::Action LineEditor::actions[] = {
    {false, &LineEditor::nothing},          // ordinary
    {true, &LineEditor::enter},             // enter
    {false, &LineEditor::backspace},        // backspace
    {false, &LineEditor::delete_at_point},  // delete_at_point
    {true, &LineEditor::left},              // left
    {true, &LineEditor::right},             // right
    {true, &LineEditor::home},              // home
    {true, &LineEditor::end},               // end
    {true, &LineEditor::word_left},         // word_left
    {true, &LineEditor::word_right},        // word_right
    {true, &LineEditor::delete_to_end},     // delete_to_end
    {true, &LineEditor::delete_line},       // delete_line
    {false, &LineEditor::toggle_insert},    // toggle_insert
    {false, &LineEditor::tab},              // tab
    {false, &LineEditor::toggle_labels},    // toggle_labels
    {true, &LineEditor::break_line},        // break_line
    {true, &LineEditor::nothing},           // overwrite_only
    {false, &LineEditor::nothing},          // nothing
    {false, &LineEditor::bell},             // bell
    {false, &LineEditor::nothing},          // drop
};

LineEditor::LineEditor(Screen& screen) : screen_(screen) {
  if (screen_.pending_wrap() || screen_.row() == screen_height) {
    screen_.line_end();
    screen_.write_character(blank);
    screen_.place_cursor(screen_.row(), 1);
  }
  state_.start_row = screen_.row();
  state_.start_column = screen_.column();
}

EditResult LineEditor::feed(KeyEntry key) {
  static_assert(std::size(actions) == static_cast<std::size_t>(Act::drop) + 1);
  const Act act = act_of(key);
  if (act == Act::ordinary) {
    add_typed(key.character);
    return EditResult::editing;
  }
  put_batch();
  const Action& action = actions[static_cast<std::size_t>(act)];
  if (action.to_overwrite) state_.insert_mode = false;
  return (this->*action.handler)();
}

EditResult LineEditor::feed_byte(std::uint8_t byte) {
  if (byte == 0) {
    put_batch();
    return EditResult::editing;
  }
  // A byte of a file is a character code, whatever a keyboard would mark with it.
  if (marks_extended_key(byte)) {
    add_typed(byte);
    return EditResult::editing;
  }
  return feed(KeyEntry{byte, 0});
}

void LineEditor::add_typed(std::uint8_t byte) {
  if (state_.batch_count == batch_capacity) put_batch();
  state_.batch[static_cast<std::size_t>(state_.batch_count++)] = byte;
}

void LineEditor::put_batch() {
  const int count = state_.batch_count;
  if (count == 0) return;
  state_.batch_count = 0;
  const int old_length = state_.length;
  const int point = state_.point;
  const int new_length = state_.insert_mode ? old_length + count : std::max(old_length, point + count);
  if (new_length > max_line_length) {
    screen_.ring_bell();
    return;
  }
  std::uint8_t* at = state_.line.data() + point;
  if (state_.insert_mode) std::memmove(at + count, at, static_cast<std::size_t>(old_length - point));
  std::memcpy(at, state_.batch.data(), static_cast<std::size_t>(count));
  state_.length = new_length;
  state_.line[static_cast<std::size_t>(new_length)] = 0;
  state_.point = point + count;
  redraw(point, old_length);
}

void LineEditor::move_to_end() {
  put_batch();
  state_.point = state_.length;
  place_cursor_at_point();
}

EditResult LineEditor::enter() { return EditResult::finished; }

EditResult LineEditor::backspace() {
  if (state_.point > 0) {
    --state_.point;
    remove_bytes(state_.point, 1);
  } else if (state_.length > 0) {
    // At the start of the line Backspace takes the first byte.
    remove_bytes(0, 1);
  }
  return EditResult::editing;
}

EditResult LineEditor::delete_at_point() {
  if (state_.point < state_.length) remove_bytes(state_.point, 1);
  return EditResult::editing;
}

EditResult LineEditor::left() {
  if (state_.point > 0) {
    --state_.point;
    place_cursor_at_point();
  }
  return EditResult::editing;
}

EditResult LineEditor::right() {
  if (state_.point < state_.length) {
    ++state_.point;
    place_cursor_at_point();
  } else {
    add_typed(blank);
  }
  return EditResult::editing;
}

EditResult LineEditor::home() {
  state_.point = 0;
  place_cursor_at_point();
  return EditResult::editing;
}

EditResult LineEditor::end() {
  state_.point = state_.length;
  place_cursor_at_point();
  return EditResult::editing;
}

EditResult LineEditor::word_left() {
  int point = state_.point;
  while (point > 0 && !is_word_byte(state_.line[static_cast<std::size_t>(point - 1)])) --point;
  while (point > 0 && is_word_byte(state_.line[static_cast<std::size_t>(point - 1)])) --point;
  state_.point = point;
  place_cursor_at_point();
  return EditResult::editing;
}

EditResult LineEditor::word_right() {
  int point = state_.point;
  while (point < state_.length && is_word_byte(state_.line[static_cast<std::size_t>(point)])) ++point;
  while (point < state_.length && !is_word_byte(state_.line[static_cast<std::size_t>(point)])) ++point;
  state_.point = point;
  place_cursor_at_point();
  return EditResult::editing;
}

EditResult LineEditor::delete_to_end() {
  if (state_.point < state_.length) remove_bytes(state_.point, state_.length - state_.point);
  return EditResult::editing;
}

EditResult LineEditor::delete_line() {
  state_.point = 0;
  if (state_.length > 0) {
    remove_bytes(0, state_.length);
  } else {
    place_cursor_at_point();
  }
  return EditResult::editing;
}

EditResult LineEditor::toggle_insert() {
  state_.insert_mode = !state_.insert_mode;
  return EditResult::editing;
}

EditResult LineEditor::tab() {
  const int blanks = 8 - state_.point % 8;
  for (int i = 0; i < blanks; ++i) add_typed(blank);
  return EditResult::editing;
}

EditResult LineEditor::toggle_labels() {
  screen_.set_labels(!screen_.labels_on());
  return EditResult::editing;
}

EditResult LineEditor::break_line() {
  state_.point = state_.length;
  place_cursor_at_point();
  return EditResult::broken;
}

EditResult LineEditor::bell() {
  screen_.ring_bell();
  return EditResult::editing;
}

EditResult LineEditor::nothing() { return EditResult::editing; }

void LineEditor::remove_bytes(int first, int count) {
  const int old_length = state_.length;
  std::uint8_t* at = state_.line.data() + first;
  std::memmove(at, at + count, static_cast<std::size_t>(old_length - first - count));
  state_.length = old_length - count;
  state_.line[static_cast<std::size_t>(state_.length)] = 0;
  redraw(first, old_length);
}

// The bytes from first_changed to the end are written again, the cells that
// the line no longer covers are blanked, and the cursor goes back to the
// insertion point.
void LineEditor::redraw(int first_changed, int old_length) {
  for (int offset = first_changed; offset < state_.length; ++offset) {
    place_at(offset);
    screen_.write_character(state_.line[static_cast<std::size_t>(offset)]);
  }
  for (int offset = std::max(first_changed, state_.length); offset < old_length; ++offset) {
    place_at(offset);
    screen_.write_character(blank);
  }
  place_cursor_at_point();
}

// The cell of `offset` lies on the text window: the window scrolls at its
// bottom row, taking the line's start up with it.
void LineEditor::ensure_on_screen(int offset) {
  while (row_of(offset) > screen_height - 1) {
    screen_.scroll_text_window();
    --state_.start_row;
  }
}

void LineEditor::place_at(int offset) {
  ensure_on_screen(offset);
  screen_.place_cursor(row_of(offset), column_of(offset));
}

void LineEditor::place_cursor_at_point() {
  place_at(state_.point);
  // Behind a line that ends in the last column the cursor stands at the
  // start of the next row, on a blank, so that it stays visible.
  if (state_.point == state_.length && state_.length > 0 && column_of(state_.point) == 1) {
    screen_.write_character(blank);
    place_at(state_.point);
  }
}

int LineEditor::row_of(int offset) const {
  return state_.start_row + (state_.start_column - 1 + offset) / screen_width;
}

int LineEditor::column_of(int offset) const { return (state_.start_column - 1 + offset) % screen_width + 1; }

}  // namespace console
