// Every escape sequence that the painter sends (the terminal's modes,
// auto-wrap among them, are the terminal layer's: it takes them before the
// first paint and hands them back after the release):
//
//   ESC [ ? 2 5 l    hide the cursor
//   ESC [ ? 2 5 h    show the cursor
//   ESC [ 3 SP q     cursor shape: blinking underline (overwrite mode)
//   ESC [ 1 SP q     cursor shape: blinking block (insert mode)
//   ESC [ H          cursor to row 1, column 1
//   ESC [ r H        cursor to row r, column 1
//   ESC [ r ; c H    cursor to row r, column c
//   ESC [ n A / B    cursor n rows up / down (n omitted for 1)
//   ESC [ n C / D    cursor n columns right / left (n omitted for 1)
//   ESC [ c G        cursor to column c of its row
//   ESC [ 2 J        clear the whole terminal (after ESC [ H)
//   ESC [ 0 m        the terminal's default colours, in which every cell shows:
//                    the screen writes attribute 07h, light grey on black, only
//   CR               cursor to column 1 of its row
//   CR LF            cursor to column 1 of the next row (never from the last terminal row)
//   BS               cursor one column left
//   BEL              the bell
//
// Every cell byte is sent as the UTF-8 form of its code page 437 glyph, so
// no byte of the screen ever reaches the terminal as a control byte.
#include "console/painter.h"

#include <algorithm>
#include <cstdlib>

#include "text/cp437.h"

namespace console {
namespace {

constexpr std::string_view hide_cursor = "\x1b[?25l";
constexpr std::string_view show_cursor = "\x1b[?25h";
constexpr std::string_view underline_shape = "\x1b[3 q";
constexpr std::string_view block_shape = "\x1b[1 q";
constexpr std::string_view clear_all = "\x1b[H\x1b[2J";
constexpr std::string_view normal_colours = "\x1b[0m";
constexpr int max_backspaces = 3;

// 00h and 20h both show as a blank; a cell is only sent again when it looks different.
Cell as_shown(Cell cell) {
  if (cell.byte == 0x00) cell.byte = 0x20;
  return cell;
}

TerminalSize usable(TerminalSize size) {
  if (size.columns <= 0 || size.rows <= 0) return TerminalSize{};
  return size;
}

std::string csi(int n, char final) {
  std::string sequence = "\x1b[";
  if (n != 1) sequence += std::to_string(n);
  sequence += final;
  return sequence;
}

std::string cursor_position(int row, int column) {
  if (column == 1) return row == 1 ? std::string("\x1b[H") : "\x1b[" + std::to_string(row) + "H";
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

// The shortest bytes that move the terminal's cursor from (from_row,
// from_column) to (row, column); from_row 0 means not known.
std::string cursor_move(int from_row, int from_column, int row, int column, int terminal_rows) {
  std::string best = cursor_position(row, column);
  const auto consider = [&best](std::string candidate) {
    if (candidate.size() < best.size()) best = std::move(candidate);
  };
  if (from_row == 0 || from_column == 0) return best;
  if (from_row == row) {
    if (column == from_column) return {};
    if (column == 1) consider("\r");
    if (column > from_column) consider(csi(column - from_column, 'C'));
    if (column < from_column) {
      const int back = from_column - column;
      if (back <= max_backspaces) consider(std::string(static_cast<std::size_t>(back), '\b'));
      consider(csi(back, 'D'));
    }
    consider("\x1b[" + std::to_string(column) + "G");
    return best;
  }
  if (column == from_column) consider(csi(std::abs(row - from_row), row < from_row ? 'A' : 'B'));
  if (column == 1 && row == from_row + 1 && from_row < terminal_rows) consider("\r\n");
  return best;
}

}  // namespace

Cell& Painter::shown(int row, int column) {
  return shown_[static_cast<std::size_t>((row - 1) * screen_width + (column - 1))];
}

std::string Painter::paint(const Screen& screen, TerminalSize size, unsigned bells) {
  std::string out;
  size = usable(size);
  if (!started_ || full_repaint_ || size != size_) clear_terminal(out, size);
  paint_cells(screen, out);
  paint_cursor(screen, out);
  out.append(bells, '\a');
  return out;
}

std::string Painter::release(const Screen& screen, TerminalSize size, int row, int column) {
  std::string out;
  size = usable(size);
  if (!started_ || full_repaint_ || size != size_) clear_terminal(out, size);
  paint_cells(screen, out);
  move_to(std::clamp(row, 1, size_.rows), std::clamp(column, 1, size_.columns), out);
  started_ = false;
  return out;
}

// Clears the whole terminal and forgets what it showed, so that every cell
// is sent again; the cursor is hidden and the colours set again too, since
// a shell may have changed them while the program was stopped.
void Painter::clear_terminal(std::string& out, TerminalSize size) {
  out += hide_cursor;
  out += normal_colours;
  out += clear_all;
  shown_.fill(Cell{});
  started_ = true;
  full_repaint_ = false;
  size_ = size;
  row_ = 1;
  column_ = 1;
  cursor_shown_ = false;
  shape_.reset();
}

void Painter::paint_cells(const Screen& screen, std::string& out) {
  const int rows = std::min(screen_height, size_.rows);
  const int columns = std::min(screen_width, size_.columns);
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) {
      const Cell cell = as_shown(screen.cell(row, column));
      if (cell == shown(row, column)) continue;
      // Sending the unchanged cells in between can be shorter than a move.
      if (row_ == row && column_ >= 1 && column_ < column) {
        std::size_t gap_bytes = 0;
        for (int between = column_; between < column; ++between) {
          gap_bytes += text::utf8_of_cp437(shown(row, between).byte).size();
        }
        if (gap_bytes <= cursor_move(row_, column_, row, column, size_.rows).size()) {
          for (int between = column_; between < column; ++between) {
            put_cell(row, between, shown(row, between), out);
          }
        }
      }
      move_to(row, column, out);
      put_cell(row, column, cell, out);
    }
  }
}

void Painter::paint_cursor(const Screen& screen, std::string& out) {
  const int row = screen.row();
  const int column = std::min(screen.column(), screen_width);
  const bool inside = row <= size_.rows && column <= size_.columns;
  const CursorShape shape = screen.visible_cursor();
  if (shape == CursorShape::hidden || !inside) {
    if (cursor_shown_) out += hide_cursor;
    cursor_shown_ = false;
    return;
  }
  move_to(row, column, out);
  if (shape_ != shape) out += shape == CursorShape::underline ? underline_shape : block_shape;
  shape_ = shape;
  if (!cursor_shown_) out += show_cursor;
  cursor_shown_ = true;
}

void Painter::move_to(int row, int column, std::string& out) {
  if (row == row_ && column == column_) return;
  out += cursor_move(row_, column_, row, column, size_.rows);
  row_ = row;
  column_ = column;
}

void Painter::put_cell(int row, int column, const Cell& cell, std::string& out) {
  out += text::utf8_of_cp437(cell.byte);
  shown(row, column) = cell;
  // In the last column the cursor stays where it is (auto-wrap is off);
  // some terminals differ, so its place counts as unknown there.
  column_ = column < size_.columns ? column + 1 : 0;
}

}  // namespace console
