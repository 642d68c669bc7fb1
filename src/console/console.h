// The console: the screen model with its three ways of output, the painter,
// and three waits for keys over the keyboard input, on the host; with the
// operations that the conversion run, the line entry and the error report
// use.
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

  // The screen operations of the conversion run (the free functions below
  // forward here; their contracts are there).
  void clear_screen();
  void set_cursor(std::optional<int> row, std::optional<int> column);
  // The function-key labels on or off (Ctrl+T in a line entry).
  void toggle_labels();

  // --- Output ---------------------------------------------------------------
  // Three ways out, told apart by where their bytes go. The redirection of
  // standard output is fixed at start-up. The printer echo (switched by the
  // echo request, Ctrl+PrtSc) gets a copy of what goes onto the screen, and
  // only while standard output is the console.
  //
  // write_text: the texts of the conversion run and the line entry's prompt
  //   and messages (the fit rule and the control bytes: the free write_text).
  //   Redirected: into standard output, a line end as CR LF; the screen
  //   stays as it was. Otherwise: onto the screen, with the printer echo.
  // write_standard_output_or_printer: the finished line of a line entry,
  //   already in the form of redirected standard output (line ends as CR LF).
  //   Redirected: into standard output. Otherwise: to the printer while the
  //   printer echo is on, else nowhere. The screen is left alone.
  // write_standard_output_or_screen: the system's console output (the error
  //   report and the continue prompt), byte by byte and unchanged.
  //   Redirected: into standard output, and the screen's cursor follows its
  //   line ends. Otherwise: onto the screen, each byte as its glyph, and CR,
  //   LF and CR LF each as one line end; no fit rule, no printer echo.
  void write_text(text::Text t, bool line_end);
  void write_text(std::span<const std::uint8_t> bytes, bool line_end);  // without the text space
  void write_standard_output_or_printer(std::span<const std::uint8_t> bytes);
  void write_standard_output_or_screen(std::span<const std::uint8_t> bytes);

  // --- Keys -----------------------------------------------------------------
  // Three waits, one for each reader of the keyboard, told apart by what
  // ends them and what they do with the key:
  //
  //   wait                     ends at                  the key          cursor, requests    no keyboard
  //   pause_until_key_press    the next key press       stays            hidden, not served  returns
  //   take_key_showing_cursor  a keyboard-buffer entry  taken, returned  shown, served       ends the run
  //   drop_next_key            a keyboard-buffer entry  taken, dropped   hidden, not served  returns
  //
  // The pause of the conversion run (wait_key below has its rules).
  void pause_until_key_press();
  // The line entry's key: the next keyboard-buffer entry, taken out. While
  // none waits, the visible cursor is shown in `shape` at the cursor
  // position, the screen is painted, and the stop and echo requests are
  // served; afterwards the visible cursor is hidden again. Without a
  // keyboard (no terminal, or its input ended) the line entry cannot go on:
  // the run ends as on SIGHUP (end_on_signal).
  KeyEntry take_key_showing_cursor(CursorShape shape);
  // The continue prompt's key: waits until a keyboard-buffer entry is there
  // and takes it out unread; returns at once without a keyboard.
  void drop_next_key();
  // poll_key (its rules at the free function below), and the same on plain
  // bytes, without the text space.
  text::Text poll_key();
  PolledKey poll_key_bytes();
  // Whether a keyboard-buffer entry waits, after collecting the terminal's
  // pending input without waiting.
  bool key_waiting();
  // Every key typed ahead is discarded (keyboard buffer and pending input).
  void discard_typeahead();
  // Redirected standard input: the next byte, nothing at its end. A
  // terminating signal noted while it is read ends the run by the signal.
  std::optional<std::uint8_t> read_standard_input();

  // A key press or release found by a decoder of its own: it goes through
  // the keyboard hook as a typed key, as the decoded terminal input does.
  void take_key_press(const DecodedKey& key);

  // Paints what changed since the last paint, in one write; nothing without
  // a terminal or before the first screen operation.
  void flush();
  // Takes the signals noted and the keys typed while the run was busy,
  // without waiting: a stop is served, a terminating signal ends the run.
  void take_noted_signals();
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
  bool echoing() const;
  void collect_input();
  void wait_once(std::optional<std::chrono::milliseconds> timeout);
  void take_events(const HostEvents& events);
  void act_on(const InputOutcome& outcome);
  void serve_requests(CursorShape shape);
  void put_text_byte(std::uint8_t byte);
  void put_tab();
  void put_character(std::uint8_t byte);
  void put_line_end();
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
// write_text without a channel, onto the screen: the fit rule (a text
// longer than the room left on the row starts on the next row, unless it
// starts at column 1), then the bytes, the control bytes acting as such,
// then the line end if asked for. Redirected and with the printer echo: as
// Console's output says.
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
