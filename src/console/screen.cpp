/*
 * Keeps the text screen in memory as one flat array of cells, stored row by row, with a cursor
 * that later writes go to. A full row does not wrap at once: the column rests at 81 until the next
 * character, which goes through line_end and, at the bottom of the text window,
 * scroll_text_window. Scrolling and clearing work on rows 1 to 24, while draw_key_row rebuilds row
 * 25 from the label switch. Cursor moves change only the position, except that move_forward can
 * end a line and so scroll.
 */
#include "console/screen.h"

#include <algorithm>
#include <cassert>
#include <span>

namespace console {
namespace {

constexpr int text_window_bottom = screen_height - 1;
constexpr int label_width = 8;

}  // namespace

// Every cell starts blank with the normal attribute: Cell's own defaults.
Screen::Screen() = default;

const Cell& Screen::cell(int row, int column) const {
  assert(row >= 1 && row <= screen_height && column >= 1 && column <= screen_width);
  return cells_[static_cast<std::size_t>((row - 1) * screen_width + (column - 1))];
}

Cell& Screen::at(int row, int column) {
  assert(row >= 1 && row <= screen_height && column >= 1 && column <= screen_width);
  // Row 2, column 1 gives index 80. Column 81 would give the first cell of the next row, so a
  // pending wrap has to be resolved before coming here.
  return cells_[static_cast<std::size_t>((row - 1) * screen_width + (column - 1))];
}

std::string Screen::row_text(int row) const {
  std::string text(screen_width, ' ');
  for (int column = 1; column <= screen_width; ++column) {
    text[static_cast<std::size_t>(column - 1)] = static_cast<char>(cell(row, column).byte);
  }
  return text;
}

void Screen::place_cursor(int row, int column) {
  row_ = row;
  column_ = column;
}

void Screen::write_character(std::uint8_t byte) {
  if (pending_wrap()) line_end();
  at(row_, column_) = Cell{byte, normal_attribute};
  ++column_;
}

void Screen::act_on_control(std::uint8_t byte) {
  switch (byte) {
    case 0x07: ring_bell(); return;
    case 0x0B: place_cursor(1, 1); return;
    case 0x0C: clear_screen(); return;
    case 0x1C: move_right(); return;
    case 0x1D: move_left(); return;
    case 0x1E: move_up(); return;
    case 0x1F: move_down(); return;
    default: return;
  }
}

void Screen::line_end() {
  column_ = 1;
  if (row_ < text_window_bottom) {
    ++row_;
    return;
  }
  // From the bottom row of the text window, and from the key row, the text
  // window scrolls and the cursor stays on (or comes back to) its bottom row.
  row_ = text_window_bottom;
  scroll_text_window();
}

void Screen::scroll_text_window() {
  const auto row_start = [this](int row) {
    return cells_.begin() + static_cast<std::ptrdiff_t>((row - 1) * screen_width);
  };
  // The ranges overlap, which std::copy allows because the destination starts before the source.
  // The end is exclusive: the start of row 25 stops the copy after row 24.
  std::copy(row_start(2), row_start(text_window_bottom + 1), row_start(1));
  std::fill(row_start(text_window_bottom), row_start(text_window_bottom + 1), Cell{});
}

void Screen::clear_screen() {
#pragma GCC unroll 4
  // 24 * 80 = 1920 cells, which stops short of the key row.
  for (Cell& cell : std::span(cells_).first(text_window_bottom * screen_width)) cell = Cell{};
  draw_key_row();
  place_cursor(1, 1);
}

void Screen::move_back() {
  if (column_ > 1) {
    --column_;
  } else if (row_ > 1) {
    --row_;
    column_ = screen_width;
  }
}

void Screen::move_forward() {
  // Column 80 and the pending column 81 both end the line here, so this move never leaves a wrap
  // pending.
  if (column_ >= screen_width) {
    line_end();
  } else {
    ++column_;
  }
}

void Screen::set_labels(bool on) {
  labels_on_ = on;
  draw_key_row();
}

void Screen::draw_key_row() {
  // Blanking comes first, so switching the labels off also erases the old ones.
  for (int column = 1; column <= screen_width; ++column) at(screen_height, column) = Cell{};
  if (!labels_on_) return;
  for (int key = 1; key <= screen_width / label_width; ++key) {
    // Ten labels of 8 columns fill the row: key 1 starts at column 1, key 10 at column 73 with its
    // digits in 73 and 74.
    const int column = (key - 1) * label_width + 1;
    const std::string number = std::to_string(key);
    for (std::size_t i = 0; i < number.size(); ++i) {
      at(screen_height, column + static_cast<int>(i)).byte = static_cast<std::uint8_t>(number[i]);
    }
  }
}

// The four cursor-moving control bytes stay inside the text window and
// never scroll; from the pending-wrap state they act as from column W.
void Screen::move_right() {
  if (column_ < screen_width) {
    ++column_;
  } else if (row_ < text_window_bottom) {
    ++row_;
    column_ = 1;
  }
}

void Screen::move_left() {
  if (column_ > 1) {
    --column_;
  } else if (row_ > 1) {
    row_ = std::min(row_, text_window_bottom + 1) - 1;
    column_ = screen_width;
  }
}

void Screen::move_up() {
  column_ = std::min(column_, screen_width);
  if (row_ > 1) row_ = std::min(row_ - 1, text_window_bottom);
}

void Screen::move_down() {
  column_ = std::min(column_, screen_width);
  if (row_ < text_window_bottom) ++row_;
}

}  // namespace console
