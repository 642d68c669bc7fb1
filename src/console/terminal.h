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
//   ESC [ ? u      the keyboard query (request_full_keyboard), once at the
//   ESC [ c        start: does it speak the progressive keyboard protocol,
//                  and its device attributes, whose answer ends the wait
//   ESC [ > 3 1 u  only where it speaks the protocol: push its flags, after
//                  the query and when it takes the terminal again after a
//                  stop; 31 = 1 disambiguate keys + 2 report releases and
//                  repeats + 4 shifted and US-layout keys + 8 every key as
//                  a report (modifiers alone) + 16 the typed text (the
//                  character of any layout, AltGr and dead keys included)
//   ESC [ < u      pop them again, first at every hand-back (followed by
//   ESC [ c        the device attributes, read back with whatever the
//                  terminal still sent in the protocol's form) and after a
//                  crash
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

inline constexpr std::string_view take_screen_bytes = "\x1b[?7l";
inline constexpr std::string_view keyboard_query_bytes = "\x1b[?u\x1b[c";
inline constexpr std::string_view push_keyboard_bytes = "\x1b[>31u";
inline constexpr std::string_view pop_keyboard_bytes = "\x1b[<u";
inline constexpr std::string_view device_attributes_query = "\x1b[c";
// The longest wait for the answers to the keyboard query, for a terminal that
// answers neither; one that answers the device attributes ends it at once.
inline constexpr std::chrono::milliseconds keyboard_query_timeout{150};
inline constexpr std::string_view hand_back_bytes = "\x1b[?7h\x1b[0 q\x1b[?25h";
// Terminal input read in one wait at most, so that a flood of keys cannot
// keep a wait from returning.
inline constexpr std::size_t max_input_per_wait = 64 * 1024;

// What the terminal answered to the keyboard query.
struct KeyboardAnswer {
  bool answered = false;       // its device attributes came, which ended the wait
  bool full_keyboard = false;  // it speaks the protocol: the flags are pushed
  friend bool operator==(const KeyboardAnswer&, const KeyboardAnswer&) = default;
};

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

  // Writes to descriptor 1, repeated over partial writes; a failure drops
  // the bytes and is kept for standard_output_failure.
  void write_standard_output(std::span<const std::uint8_t> bytes) override;
  // The error number of the first write into standard output that failed;
  // 0 while none has.
  int standard_output_failure() const { return standard_output_failure_; }
  // The next byte of descriptor 0, read through a buffer; nothing at its end
  // or on a read failure, and nothing for now when a terminating signal
  // interrupts the read.
  std::optional<std::uint8_t> read_standard_input() override;
  // Whether standard input has a byte or its end to give before a
  // terminating signal is noted: a read that could wait is waited for
  // beside the signals' termination descriptor, so that a signal noted just
  // before the read is not missed. False once such a signal is noted.
  bool await_standard_input();
  // Writes to /dev/lp0 when it opens for writing; otherwise, and when a
  // write fails, the bytes are dropped.
  void write_printer(std::span<const std::uint8_t> bytes) override;

  // Asks whether the terminal speaks the progressive keyboard protocol
  // (keyboard_query_bytes) and waits for the answer to the device
  // attributes, which comes behind the other, at most `timeout`. Where it
  // speaks it, pushes the protocol's flags: from then on the terminal
  // reports every key press and release, which the key decoder knows, until
  // a hand-back pops them; taking the terminal again after a stop pushes
  // them again. Bytes that arrive meanwhile and answer nothing are keys
  // typed ahead: the next wait_events reports them first, in order. Sends
  // nothing without a terminal or when its keyboard modes could not be set.
  KeyboardAnswer request_full_keyboard(std::chrono::milliseconds timeout = keyboard_query_timeout);
  // Whether the terminal speaks the protocol (its flags are pushed while the
  // terminal is taken).
  bool full_keyboard() const { return full_keyboard_; }

  // Pops the keyboard flags where they are pushed, puts back the terminal
  // modes found at the start (only the settings that were changed) and,
  // once the screen was taken, sends the hand-back string. Nothing happens
  // when it was handed back already.
  void hand_back();

  // For crash handlers, async-signal-safe: pops the keyboard flags of the
  // terminal that is taken now where they are pushed, puts back its modes
  // and sends the hand-back string when its screen was taken. Does nothing
  // when no terminal is taken.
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
  bool full_keyboard_ = false;       // it speaks the keyboard protocol
  bool keyboard_pushed_ = false;     // its flags are pushed now
  bool answers_attributes_ = false;  // it answered the device attributes
  std::string typed_ahead_;          // keys read while answers were awaited
  bool stdin_ended_ = false;         // standard input came to its end
  int stdin_may_wait_ = -1;  // standard input can keep a read waiting (a pipe, a terminal); -1 unknown
  int standard_output_failure_ = 0;
  // The printer: opened at the first echo; -2 until then, -1 when it failed.
  int printer_ = -2;

  void take_modes();
  void restore_modes();
  void push_keyboard();
  void pop_keyboard();
  bool await_answers(std::chrono::milliseconds timeout, bool& keyboard_answered);
  void take_screen_again();
  bool read_available_input(std::string& into);
  void apply_notes(NotedSignals notes, HostEvents& events);
};

}  // namespace console
