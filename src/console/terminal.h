// The real terminal: the controlling terminal of the process as the screen
// and the keyboard, the standard streams for redirected runs, and the
// printer. This is the only code that knows terminal modes.
//
// Bytes it sends of its own:
//   ESC [ ? 7 l    auto-wrap off, when it takes the screen (before its first
//                  write) and when it takes it again after a stop
//   ESC [ ? 7 h    auto-wrap on        } the hand-back string, when the
//   ESC [ 0 q      default cursor shape} terminal is handed back, before a
//   ESC [ ? 2 5 h  cursor shown        } stop and after a crash
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "console/console_host.h"

namespace console {

// What the signal handlers noted since they were last asked.
struct NotedSignals {
  bool interrupt = false;    // SIGINT
  bool stop = false;         // SIGTSTP
  bool continued = false;    // SIGCONT
  bool resized = false;      // SIGWINCH
  int terminate_signal = 0;  // SIGTERM, SIGHUP or SIGQUIT; 0 for none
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
};

inline constexpr std::string_view take_screen_bytes = "\x1b[?7l";
inline constexpr std::string_view hand_back_bytes = "\x1b[?7h\x1b[0 q\x1b[?25h";
// Terminal input read in one wait at most, so that a flood of keys cannot
// keep a wait from returning.
inline constexpr std::size_t max_input_per_wait = 64 * 1024;

class Terminal final : public ConsoleHost {
 public:
  // Opens the controlling terminal (/dev/tty, also when the standard streams
  // are redirected) and sets its keyboard modes: raw bytes, no echo, Ctrl+C
  // as the byte 03h. Without a controlling terminal there is no terminal:
  // nothing is shown and there is no keyboard. `signals` (may be null) are
  // the notes that wait_events reports; they must outlive the terminal.
  explicit Terminal(SignalNotes* signals);
  // The same on an open terminal descriptor, which the terminal takes over
  // (closed at the end); a descriptor that is no terminal is closed and
  // there is no terminal.
  Terminal(int terminal_descriptor, SignalNotes* signals);
  // Hands the terminal back (hand_back).
  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool has_terminal() const override { return descriptor_ >= 0; }
  // The size that the terminal reports; 80x25 when it reports none.
  TerminalSize terminal_size() override;
  // The erase character of the modes found at the start; 7Fh when it is unset.
  std::uint8_t erase_byte() const override;
  // One write of all the bytes, repeated over partial writes and
  // interruptions; failures (a hang-up) are ignored. The first write takes
  // the screen: auto-wrap off in front of the bytes.
  void write_terminal(std::string_view bytes) override;
  // Waits for terminal input or a noted signal, at most `timeout` (forever
  // when none is given), and reports all typed bytes that are available and
  // the signals noted. A stop request is served here: the terminal is handed
  // back, the process stops, and once continued the terminal is taken again
  // and a repaint reported. Without a terminal, or once its input has ended
  // (hang-up), it returns at once with keyboard_gone and the noted signals.
  HostEvents wait_events(std::optional<std::chrono::milliseconds> timeout) override;

  // Writes to descriptor 1, repeated over partial writes; failures are ignored.
  void write_standard_output(std::span<const std::uint8_t> bytes) override;
  // The next byte of descriptor 0, read through a buffer; nothing at its end
  // or on a read failure.
  std::optional<std::uint8_t> read_standard_input() override;
  // Writes to /dev/lp0 when it opens for writing; otherwise, and when a
  // write fails, the bytes are dropped.
  void write_printer(std::span<const std::uint8_t> bytes) override;

  // Puts back the terminal modes found at the start (only the settings that
  // were changed) and, once the screen was taken, sends the hand-back string.
  // Nothing happens when it was handed back already.
  void hand_back();

  // For crash handlers, async-signal-safe: puts back the modes of the
  // terminal that is taken now and sends the hand-back string when its screen
  // was taken. Does nothing when no terminal is taken.
  static void restore_after_crash() noexcept;

 private:
  int descriptor_ = -1;
  SignalNotes* signals_ = nullptr;
  bool taken_ = false;  // the keyboard modes are set and the terminal is to be handed back
  bool raw_ = false;    // setting the keyboard modes succeeded
  bool screen_taken_ = false;
  bool keyboard_gone_ = false;
  // The terminal modes found at the start, kept opaque here.
  struct Modes;
  std::unique_ptr<Modes> modes_;
  std::string input_buffer_;
  // Buffered standard input.
  std::unique_ptr<std::uint8_t[]> stdin_buffer_;
  std::size_t stdin_length_ = 0;
  std::size_t stdin_next_ = 0;
  bool stdin_ended_ = false;
  // The printer: opened at the first echo; -2 until then, -1 when it failed.
  int printer_ = -2;

  void take_modes();
  void restore_modes();
  void take_screen_again();
  bool read_available_input(std::string& into);
  void apply_notes(NotedSignals notes, HostEvents& events);
};

}  // namespace console
