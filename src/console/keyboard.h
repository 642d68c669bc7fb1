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
  void push(KeyEntry entry) { entries_.push_back(entry); }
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
  }

 private:
  std::deque<KeyEntry> entries_;
};

}  // namespace console
