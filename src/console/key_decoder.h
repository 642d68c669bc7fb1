// The key decoder: terminal bytes and the time between them in, key events
// out, each press with the keyboard-buffer entry that the PC would make of it.
//
// Pure and incremental: it never reads a file descriptor, and the events do
// not depend on how the bytes were split into reads as long as no gap
// reaches esc_timeout. The byte sequences of xterm, VTE, Konsole, tmux and
// screen, rxvt and the Linux console are known, in normal and application
// cursor and keypad modes, with modifiers in the CSI 1;m form and as rxvt
// suffixes; an Esc prefix is Alt. So are the reports of the progressive
// keyboard protocol (protocol_keys.h), with their releases and the keys
// that other terminals never report (Shift, Ctrl, Alt and the lock keys
// alone, Pause, PrtSc); both kinds may come mixed. A typed UTF-8 character
// becomes its code page 437 byte.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/keyboard_buffer.h"
#include "console/pc_keys.h"

namespace console {

// A lone Esc is told from the start of a sequence by this much silence.
inline constexpr std::chrono::milliseconds esc_timeout{50};
// An escape sequence without its final byte within this many bytes is
// dropped, with the rest of it up to its final byte. A key report with its
// shifted key, base key and text takes up to about 40.
inline constexpr std::size_t max_sequence_length = 64;

class KeyDecoder {
 public:
  using Duration = std::chrono::steady_clock::duration;

  // `erase_byte` is the byte that the terminal's erase setting names; it
  // becomes Backspace (08h, scan 0Eh).
  explicit KeyDecoder(std::uint8_t erase_byte = 0x7F) : erase_byte_(erase_byte) {}

  void set_erase_byte(std::uint8_t erase_byte) { erase_byte_ = erase_byte; }

  // Bytes that arrived `elapsed` after the previous call. Bytes left
  // undecided for esc_timeout or longer are decided first, as typed keys.
  std::vector<DecodedKey> feed(std::string_view bytes, Duration elapsed);
  // Time that passed without input; decides waiting bytes once esc_timeout
  // has passed since the last byte.
  std::vector<DecodedKey> advance(Duration elapsed);
  // How long until waiting bytes are decided; nothing when none wait.
  std::optional<Duration> time_left() const;
  bool pending() const { return !pending_.empty(); }
  // Forgets the waiting bytes.
  void reset();

 private:
  std::uint8_t erase_byte_;
  std::string pending_;    // the start of a sequence or character not yet complete
  Duration quiet_{};       // since the last byte arrived
  bool skipping_ = false;  // inside an overlong sequence, up to its final byte

  void decode(bool at_deadline, std::vector<DecodedKey>& out);
};

}  // namespace console
