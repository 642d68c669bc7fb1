// The painter: turns the screen model, or its difference from what the
// terminal shows, into one string of terminal bytes. It keeps a copy of what
// the terminal shows and where the terminal's cursor stands, so that an
// update sends only the cells that changed and no needless cursor moves.
//
// The screen stands at the top left of the terminal's normal screen. The
// first paint, and every paint after a repaint request or a size change,
// clears the whole terminal first. A terminal smaller than 80x25 shows the
// part that fits. The terminal layer keeps auto-wrap off from before the
// first paint until it hands the terminal back, so nothing wraps or
// scrolls; the painter sends no mode of its own. Every cell shows in the
// terminal's default colours: the screen writes attribute 07h only.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "console/console_host.h"
#include "console/screen.h"

namespace console {

class Painter {
 public:
  // The bytes that make the terminal show `screen` (cells and visible
  // cursor), then `bells` BEL bytes. Empty when nothing changed.
  std::string paint(const Screen& screen, TerminalSize size, unsigned bells = 0);
  // The next paint clears the terminal and sends every cell again.
  void request_full_repaint() { full_repaint_ = true; }
  // The last bytes before the terminal is handed back: what changed since
  // the last paint, and the terminal's cursor moved to (row, column) of the
  // screen (clamped to the terminal), where the hand-back shows it. The
  // next paint starts afresh.
  std::string release(const Screen& screen, TerminalSize size, int row, int column);
  // Whether anything has been painted yet.
  bool started() const { return started_; }

 private:
  std::array<Cell, screen_width * screen_height> shown_{};  // what the terminal shows
  bool started_ = false;
  bool full_repaint_ = false;
  TerminalSize size_{};
  int row_ = 0;  // the terminal's cursor; 0 when not known
  int column_ = 0;
  bool cursor_shown_ = false;
  std::optional<CursorShape> shape_;  // the last shape sent

  void clear_terminal(std::string& out, TerminalSize size);
  void paint_cells(const Screen& screen, std::string& out);
  void paint_cursor(const Screen& screen, std::string& out);
  void move_to(int row, int column, std::string& out);
  void put_cell(int row, int column, const Cell& cell, std::string& out);
  Cell& shown(int row, int column);
};

}  // namespace console
