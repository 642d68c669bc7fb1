// What the console needs of the machine it runs on: a terminal to show the
// screen on and to read keys from, the standard streams for redirected runs,
// and a printer. The real one is the terminal layer; tests script their own.
// The signal notes are what the terminal layer asks of the signal handlers.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace console {

struct TerminalSize {
  int columns = 80;
  int rows = 25;
  friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

// What happened while the console waited: bytes typed on the terminal and
// the signals noted since the last wait, in the program's own flow.
struct HostEvents {
  std::string input;           // terminal bytes, in the order typed
  bool interrupt = false;      // SIGINT: the Ctrl+Break of this keyboard
  bool repaint = false;        // resize, or continued after a stop: paint everything again
  int terminate_signal = 0;    // SIGTERM or another terminating signal: end the run
  bool keyboard_gone = false;  // the terminal's input ended (hang-up, no keyboard)
};

class ConsoleHost {
 public:
  virtual ~ConsoleHost() = default;

  // Whether there is a terminal at all; without one the screen is shown
  // nowhere, there is no keyboard and nothing waits for a key.
  virtual bool has_terminal() const = 0;
  virtual TerminalSize terminal_size() = 0;
  // The byte that the terminal's erase setting names (Backspace).
  virtual std::uint8_t erase_byte() const { return 0x7F; }
  // Sends bytes to the terminal in one write.
  virtual void write_terminal(std::string_view bytes) = 0;
  // Waits for terminal input or a noted signal, at most `timeout` (forever
  // when none is given), and reports what happened; a zero timeout only
  // collects what is there already.
  virtual HostEvents wait_events(std::optional<std::chrono::milliseconds> timeout) = 0;
  // The time now, for telling a lone Esc from the start of a key sequence;
  // a scripted host gives its own clock.
  virtual std::chrono::steady_clock::time_point now() { return std::chrono::steady_clock::now(); }

  // Standard output when it is not the terminal.
  virtual void write_standard_output(std::span<const std::uint8_t> bytes) = 0;
  // One byte of standard input when it is not the terminal; nothing at its end.
  virtual std::optional<std::uint8_t> read_standard_input() = 0;
  // The printer echo; a missing printer drops the bytes.
  virtual void write_printer(std::span<const std::uint8_t> bytes) = 0;
};

// What the signal handlers noted since they were last asked.
struct NotedSignals {
  bool interrupt = false;    // SIGINT
  bool stop = false;         // SIGTSTP
  bool continued = false;    // SIGCONT
  bool resized = false;      // SIGWINCH
  int terminate_signal = 0;  // SIGTERM or another terminating signal; 0 for none
  friend bool operator==(const NotedSignals&, const NotedSignals&) = default;
};

// The signal handlers as the terminal sees them. The handlers only note a
// signal; the terminal acts on the notes in the program's own flow.
class SignalNotes {
 public:
  virtual ~SignalNotes() = default;
  // A descriptor that becomes readable when a signal is noted.
  virtual int wake_descriptor() const = 0;
  // The notes made since the last call; they are cleared.
  virtual NotedSignals take_notes() = 0;
  // Stops the process as a terminal stop does; returns once it is continued.
  virtual void stop_process() = 0;
  // A descriptor that becomes readable once a terminating signal is noted
  // and stays readable from then on; -1 where there is none.
  virtual int termination_descriptor() const { return -1; }
};

}  // namespace console
