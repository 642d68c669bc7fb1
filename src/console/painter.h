// The painter: turns the screen model, or its difference from what the
// terminal shows, into one string of terminal bytes. It keeps a copy of what
// the terminal shows and where the terminal's cursor stands, so that an
// update sends only the cells that changed and no needless cursor moves.
//
// The screen stands at the top left of the terminal's normal screen. The
// first paint, and every paint after a repaint request or a size change,
// clears the whole terminal first. A terminal smaller than 80x25 shows the
// part that fits; auto-wrap is off from the first paint to the release, so
// nothing wraps or scrolls.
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
  // The bytes that hand the terminal back: what changed since the last
  // paint, auto-wrap on, the cursor shape reset, the cursor shown at
  // (row, column) of the screen (clamped to the terminal).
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
  std::optional<CursorShape> shape_;       // the last shape sent
  std::optional<std::uint8_t> attribute_;  // the last attribute sent

  void clear_terminal(std::string& out, TerminalSize size);
  void paint_cells(const Screen& screen, std::string& out);
  void paint_cursor(const Screen& screen, std::string& out);
  void move_to(int row, int column, std::string& out);
  void put_cell(int row, int column, const Cell& cell, std::string& out);
  void set_attribute(std::uint8_t attribute, std::string& out);
  Cell& shown(int row, int column);
};

}  // namespace console
