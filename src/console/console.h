// The console: the screen model with its output paths (the fit rule, the
// printer echo, the console output), the painter, and thin wait loops over
// the keyboard input, on the host; with the operations that the conversion
// run, the line entry and the error report use.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "base/error.h"
#include "console/console_host.h"
#include "console/key_decoder.h"
#include "console/keyboard_buffer.h"
#include "console/keyboard_input.h"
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
  KeyboardBuffer& keyboard() { return input_.buffer(); }
  ConsoleHost& host() { return host_; }
  Redirection redirection() const { return redirection_; }
  bool printer_echo() const { return printer_echo_; }

  // The operations of the conversion run (the free functions below forward
  // here; their contracts are there).
  void clear_screen();
  void set_cursor(std::optional<int> row, std::optional<int> column);
  void write_text(text::Text t, bool line_end);
  void wait_key();
  text::Text poll_key();
  // write_text and poll_key on plain bytes, without the text space.
  void write_text(std::span<const std::uint8_t> bytes, bool line_end);
  PolledKey poll_key_bytes();

  // For the line entry: one character and a line end as write_text writes
  // them on the screen, with the printer echo while it is on and standard
  // output is the console (the screen model's own write_character and
  // line_end leave the printer out, for redrawing the line); the bell; the
  // function-key labels.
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
  // is hidden again. Without a keyboard (no terminal, or its input ended) the
  // line entry cannot go on: the run ends as on SIGHUP (end_on_signal).
  KeyEntry wait_for_key(CursorShape shape);
  // Redirected standard input: the next byte, nothing at its end. A
  // terminating signal noted while it is read ends the run by the signal.
  std::optional<std::uint8_t> read_standard_input();
  // Bytes in the form of redirected standard output (line ends as CR LF
  // already): into standard output when it is redirected, otherwise to the
  // printer while the printer echo is on, otherwise nowhere.
  void write_standard_output(std::span<const std::uint8_t> bytes);

  // For the error report and the continue prompt: the system's console
  // output, byte by byte and unchanged: into standard output when that is
  // redirected, otherwise onto the screen model (CR LF as a line end, no
  // fit rule, no control bytes acted on).
  void write_console_output(std::span<const std::uint8_t> bytes);
  // Every key typed ahead is discarded (keyboard buffer and pending input).
  void discard_typeahead();
  // Waits until a keyboard-buffer entry is there and takes it (the continue
  // prompt); returns at once without a keyboard.
  void await_key_press();

  // A key press or release found by a decoder of its own: it goes through
  // the keyboard hook as a typed key, as the decoded terminal input does.
  void take_key_press(const DecodedKey& key);

  // Paints what changed since the last paint, in one write; nothing without
  // a terminal or before the first screen operation.
  void flush();
  // Hands the terminal back (release_console); only the first call acts.
  void release();

 private:
  ConsoleHost& host_;
  Redirection redirection_;
  Screen screen_;
  KeyboardInput input_;
  bool printer_echo_ = false;
  bool screen_used_ = false;
  // The painter and the printer's line live in the implementation.
  struct State;
  std::unique_ptr<State> state_;

  bool keyboard_present() const;
  void collect_input();
  void take_noted_signals();
  void wait_once(std::optional<std::chrono::milliseconds> timeout);
  void take_events(const HostEvents& events);
  void act_on(const InputOutcome& outcome);
  void serve_requests(CursorShape shape);
  void put_text_byte(std::uint8_t byte);
  void write_tab();
  void echo(std::string_view bytes);
};

// The console of the run (set up by init_console) or one installed by a test.
Console& current_console();

// Sets up the console on the host (the screen part and the keyboard part of
// start-up) and makes it the current one, in place of any earlier one. The
// host must outlive it. The screen starts blank with the cursor at row 1,
// column 1, since the first paint clears the terminal; the labels and the
// printer echo are off.
void init_console(ConsoleHost& host, Redirection redirection);
// Makes a console the current one for as long as it lives and then puts
// back the one that was current before (none included). For tests and
// tools that run the conversion on a console of their own.
class ScopedConsole {
 public:
  // A console of the caller's, which must outlive the guard.
  explicit ScopedConsole(Console& console);
  // A console of the guard's own on `host`, which must outlive the guard.
  ScopedConsole(ConsoleHost& host, Redirection redirection);
  ScopedConsole(const ScopedConsole&) = delete;
  ScopedConsole& operator=(const ScopedConsole&) = delete;
  // The console that was current before is current again.
  ~ScopedConsole();

  // The console that the guard made current.
  Console& console() { return *console_; }

 private:
  Console* previous_;
  std::unique_ptr<Console> owned_;  // the guard's own console, if it has one
  Console* console_;
};
// Hands the screen back: labels off and key row blank, the visible cursor
// shown again where the next text would go, the terminal's own modes back.
// Only if a screen operation has happened.
void release_console();

// The operations of the conversion run, on the current console. Each takes
// the place of its call last, under which its failures are reported
// (defaulted to the caller's place).
void clear_screen(base::CallPlace where = base::CallPlace::here());
// Raises 5 for a value outside 0..255, a row outside 1..H-1 (H only while
// the labels are off), a column outside 1..W.
void set_cursor(std::optional<int> row, std::optional<int> column,
                base::CallPlace where = base::CallPlace::here());
// The screen side of write_text: fit rule, then the bytes, then the line
// end. With standard output redirected the bytes go there instead, the line
// end as CR LF.
void write_text(text::Text t, bool line_end, base::CallPlace where = base::CallPlace::here());
// Waits for the next key press that the terminal reports, without taking
// the key: it stays in the keyboard buffer behind the keys that were waiting
// already, which neither end the pause nor are lost. On a terminal that
// reports every key, Shift, Ctrl, Alt and the lock keys alone end it too,
// leaving nothing; a release never does. Ctrl+Break (the host's interrupt)
// ends it too. Returns at once without a terminal and when the keyboard goes.
void wait_key(base::CallPlace where = base::CallPlace::here());
// The next waiting key as a temporary text: empty, one byte (a character
// code) or two (00h and a scan code); the break code, FDh and the extended
// keys outside poll_key's list give nothing. With the buffer empty it waits
// a few milliseconds for a key (so that a polling loop does not keep a
// processor busy) and then gives the empty text. Redirected standard input:
// one byte of it; at its end the run ends (end_on_input_exhausted). Without
// any keyboard the run ends as on SIGHUP, since no key can ever come.
text::Text poll_key(base::CallPlace where = base::CallPlace::here());

}  // namespace console
