// The keys of the PC keyboard and the keyboard-buffer entry that each makes,
// alone and with Shift, Ctrl or Alt. This table is all that a key decoder
// needs to know about the PC: a decoder finds which key was pressed with
// which modifiers, the table gives the entry.
#pragma once

#include <cstdint>
#include <optional>

#include "console/keyboard_buffer.h"

namespace console {

// A key by what it is, not by what it types. The typing keys of the US
// layout carry their unshifted character as value (Key{'a'}, Key{'1'},
// Key{'['}, Key{' '}); every other key has a name from 80h on.
enum class Key : std::uint8_t {
  none = 0,
  escape = 0x80,
  backspace,
  tab,
  enter,
  f1,
  f2,
  f3,
  f4,
  f5,
  f6,
  f7,
  f8,
  f9,
  f10,
  f11,
  f12,
  insert,
  del,
  home,
  end,
  page_up,
  page_down,
  up,
  down,
  left,
  right,
  keypad_0,
  keypad_1,
  keypad_2,
  keypad_3,
  keypad_4,
  keypad_5,
  keypad_6,
  keypad_7,
  keypad_8,
  keypad_9,
  keypad_period,
  keypad_star,
  keypad_minus,
  keypad_plus,
  keypad_slash,
  keypad_enter,
  keypad_equals,
  keypad_begin,  // the middle key of the keypad with NumLock off
  print_screen,
  pause,  // with Ctrl: Break
  scroll_lock,
  num_lock,
  caps_lock,
  shift,
  ctrl,
  alt,
  character,             // a typed character that has no key of its own here (its entry is the byte)
  unmappable_character,  // a typed character without a code page 437 byte
  unknown,               // a key sequence that no table row names
};

constexpr Key typing_key(char unshifted) { return static_cast<Key>(static_cast<std::uint8_t>(unshifted)); }
constexpr Key function_key(int number) { return static_cast<Key>(static_cast<int>(Key::f1) + number - 1); }

struct Modifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

inline constexpr Modifiers no_modifiers{};
inline constexpr Modifiers with_shift{true, false, false};
inline constexpr Modifiers with_ctrl{false, true, false};
inline constexpr Modifiers with_alt{false, false, true};

// One key press (or repeat, which is a press again) or release as the
// terminal reported it.
struct DecodedKey {
  Key key = Key::none;
  Modifiers modifiers{};
  // What the keyboard services put into the buffer for it; nothing for a
  // combination that gives no entry (Key::unknown, unmappable_character)
  // and for a release.
  std::optional<KeyEntry> entry;
  bool release = false;  // only terminals that speak the keyboard protocol report releases
  friend bool operator==(const DecodedKey&, const DecodedKey&) = default;
};

// The key that types a printable ASCII character (20h to 7Eh) on the US
// layout, and whether Shift is needed for it.
struct TypingKey {
  Key key = Key::none;
  bool shift = false;
};
TypingKey typing_key_of(char character);

// The entry that the PC's keyboard services make of the key with these
// modifiers (Alt before Ctrl before Shift, as the keyboard services test
// them); nothing for a combination that they ignore, a modifier or lock
// key alone, and the keys that are not in the table.
std::optional<KeyEntry> pc_entry(Key key, Modifiers modifiers);

}  // namespace console
