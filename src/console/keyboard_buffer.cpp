/*
 * Turns buffered keys into poll bytes, popping until one entry decides the result.
 */
#include "console/keyboard_buffer.h"

namespace console {

PolledKey take_polled_key(KeyboardBuffer& buffer) {
  while (const std::optional<KeyEntry> entry = buffer.pop()) {
    // Must come first: its character 0 would count as extended and end the poll empty.
    if (*entry == break_code) continue;
    const bool extended = entry->character == 0 || marks_extended_key(entry->character);
    if (!extended) {
      if (entry->character == 0xFD) return {};
      return PolledKey{{entry->character, 0}, 1};
    }
    // E0h/48h and 00h/48h both give 00h 48h.
    if (is_polled_extended_key(entry->scan)) return PolledKey{{0, entry->scan}, 2};
    return {};
  }
  return {};
}

}  // namespace console
