// The console: the screen model, the keyboard buffer and its hook, the
// painter and the host, with the operations that the conversion run, the
// line entry and the error report use.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "console/console_host.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "text/text.h"

namespace console {

// Fixed at start-up: which standard streams are not the console.
struct Redirection {
  bool input = false;
  bool output = false;
};

class Console {
 public:
  Console(ConsoleHost& host, Redirection redirection);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  Screen& screen() { return screen_; }
  const Screen& screen() const { return screen_; }
  KeyboardBuffer& keyboard() { return keyboard_; }
  ConsoleHost& host() { return host_; }
  Redirection redirection() const { return redirection_; }
  bool printer_echo() const { return printer_echo_; }

  // The operations of the conversion run (the free functions below forward here).
  void clear_screen();
  void set_cursor(std::optional<int> row, std::optional<int> column);
  void write_text(text::Text t, bool line_end);
  void wait_key();
  text::Text poll_key();

  // For the line entry: one character and a line end as write_text writes
  // them (with the printer echo), the bell, the function-key labels.
  void write_character(std::uint8_t byte);
  void line_end();
  void bell();
  void toggle_labels();
  // Whether a keyboard-buffer entry waits, after collecting the terminal's
  // pending input without waiting.
  bool key_waiting();
  // The next keyboard-buffer entry, taken out. While none waits, the visible
  // cursor is shown in `shape` at the cursor position, the screen is painted,
  // and the stop and echo requests are served; afterwards the visible cursor
  // is hidden again.
  KeyEntry wait_for_key(CursorShape shape);
  // Redirected standard input: the next byte, nothing at its end.
  std::optional<std::uint8_t> read_standard_input();
  // Redirected standard output (and the printer echo while it is on).
  void write_standard_output(std::span<const std::uint8_t> bytes);

  // For the error report and the continue prompt: the system's console
  // output, byte by byte and unchanged: into standard output when that is
  // redirected, otherwise onto the screen model (CR LF as a line end, no
  // fit rule, no control bytes acted on).
  void write_console_output(std::span<const std::uint8_t> bytes);
  // Every key typed ahead is discarded (keyboard buffer and pending input).
  void discard_typeahead();
  // Waits for the next key press and takes its key (the continue prompt).
  void await_key_press();

  // Paints what changed since the last paint, in one write.
  void flush();
  // Hands the terminal back (release_console).
  void release();

 private:
  ConsoleHost& host_;
  Redirection redirection_;
  Screen screen_;
  KeyboardBuffer keyboard_;
  bool printer_echo_ = false;
  bool screen_used_ = false;
  // Painter, key decoder and keyboard hook state live in the implementation.
  struct State;
  std::unique_ptr<State> state_;
};

// The console of the run (set up by init_console) or one installed by a test.
Console& current_console();

// Sets up the console on the host (the screen part and the keyboard part of
// start-up) and makes it the current one.
void init_console(ConsoleHost& host, Redirection redirection);
// Hands the screen back: labels off and key row blank, the visible cursor
// shown again where the next text would go, the terminal's own modes back.
// Only if a screen operation has happened.
void release_console();

// The operations of the conversion run, on the current console.
void clear_screen();
// Raises 5 for a value outside 0..255, a row outside 1..H-1 (H only while
// the labels are off), a column outside 1..W.
void set_cursor(std::optional<int> row, std::optional<int> column);
// The screen side of write_text: fit rule, then the bytes, then the line end.
void write_text(text::Text t, bool line_end);
// Waits for the next key press without taking the key.
void wait_key();
// The next waiting key as a temporary text (empty, one or two bytes); never waits.
text::Text poll_key();

}  // namespace console
