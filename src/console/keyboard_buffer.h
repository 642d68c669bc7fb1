// The keyboard buffer: keys typed and not yet read, each as the PC delivers
// it, a character code and a scan code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace console {

struct KeyEntry {
  std::uint8_t character = 0;  // 0 for an extended key
  std::uint8_t scan = 0;       // PC scan code
  friend bool operator==(const KeyEntry&, const KeyEntry&) = default;
};

// What the system leaves in the emptied buffer on Ctrl+Break.
inline constexpr KeyEntry break_code{0, 0};

class KeyboardBuffer {
 public:
  void push(KeyEntry entry) {
    entries_.push_back(entry);
    ++entries_put_;
  }
  std::optional<KeyEntry> pop() {
    if (entries_.empty()) return std::nullopt;
    KeyEntry front = entries_.front();
    entries_.pop_front();
    return front;
  }
  std::optional<KeyEntry> peek() const {
    if (entries_.empty()) return std::nullopt;
    return entries_.front();
  }
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  void clear() { entries_.clear(); }
  // Ctrl+Break: the buffer is emptied and holds the break code alone.
  void put_break() {
    entries_.clear();
    entries_.push_back(break_code);
    ++breaks_put_;
  }
  // How many entries of typed keys (push) and how many break codes
  // (put_break) have gone in so far, for telling what a step put in.
  std::size_t entries_put() const { return entries_put_; }
  std::size_t breaks_put() const { return breaks_put_; }

 private:
  std::deque<KeyEntry> entries_;
  std::size_t entries_put_ = 0;
  std::size_t breaks_put_ = 0;
};

// An enhanced keyboard marks its extra keys with the character codes E0h
// and F0h; an entry with either code counts as an extended key.
constexpr bool marks_extended_key(std::uint8_t character) { return character == 0xE0 || character == 0xF0; }

// Whether an extended key with this scan code is one that poll_key gives
// as two bytes: F1 to F12 alone and with Shift, Ctrl or Alt; Alt with a
// letter or a key of the digit row; the cursor and editing keys, also with
// Ctrl; Shift+Tab; Ctrl+PrtSc; Ctrl+2.
constexpr bool is_polled_extended_key(std::uint8_t scan) {
  return scan == 0x03 || scan == 0x0F || (scan >= 0x10 && scan <= 0x19) || (scan >= 0x1E && scan <= 0x26) ||
         (scan >= 0x2C && scan <= 0x32) || (scan >= 0x3B && scan <= 0x44) || (scan >= 0x47 && scan <= 0x49) ||
         scan == 0x4B || scan == 0x4D || (scan >= 0x4F && scan <= 0x8C);
}

// What poll_key gives: no byte, one byte (a character code) or two bytes
// (00h and a scan code).
struct PolledKey {
  std::uint8_t bytes[2] = {0, 0};
  std::uint8_t length = 0;
  friend bool operator==(const PolledKey&, const PolledKey&) = default;
};

// Takes the next entry out of the buffer and maps it as poll_key does: a
// character code 01h..FFh (not FDh, E0h, F0h) is one byte; a listed
// extended key is 00h and its scan code; the break code is passed over for
// the next entry; any other extended key and FDh are dropped and give
// nothing, leaving the entries behind them for the next poll.
PolledKey take_polled_key(KeyboardBuffer& buffer);

}  // namespace console
