// The key reports of the progressive keyboard protocol, the one in which the
// terminal reports every press, repeat and release, modifiers and lock keys
// alone included, and the PC key press that each makes. Pure tables: the key
// decoder parses a report, these name the key and give its keyboard-buffer
// entry through the PC key table (pc_keys.h).
//
// A report is CSI number[:shifted[:base]] [; 1+modifiers[:type] [; text]]
// and a final byte: u for most keys, ~ for the editing and function keys,
// and A-D, E, F, H, P-S for the keys that keep their xterm form.
#pragma once

#include <cstdint>

#include "console/pc_keys.h"

namespace console {

// The modifier bits of a report (its modifier parameter less one).
inline constexpr int report_shift = 1;
inline constexpr int report_alt = 2;
inline constexpr int report_ctrl = 4;
inline constexpr int report_super = 8;  // xterm's Meta in its own reports
inline constexpr int report_meta = 32;
inline constexpr int report_caps_lock = 64;
inline constexpr int report_num_lock = 128;

enum class KeyEventType : std::uint8_t { press = 1, repeat = 2, release = 3 };

// One key report, parsed. A missing number is 1, a missing field 0.
struct KeyReport {
  int number = 1;     // the key: a character (unshifted) or a functional key number
  char final = 'u';   // u, ~ or the letter of the xterm form
  int shifted = 0;    // the character that the key types with Shift, when reported
  int base = 0;       // the key at the same place on the US layout, when it differs
  int modifiers = 0;  // report_shift | report_ctrl | ..., lock states included
  KeyEventType type = KeyEventType::press;
  char32_t text = 0;  // the first character that the key types, when reported
  friend bool operator==(const KeyReport&, const KeyReport&) = default;
};

// The PC key that a report's number and final byte name: a typing key by its
// US character, the functional keys by their numbers, the keypad keys
// (57399 on) as reported, the modifiers and lock keys (AltGr counts as Alt).
// A character of another layout is Key::character; a key that the PC
// keyboard lacks (F13 on, the media and Super keys) is Key::unknown.
Key protocol_key(int number, char final);

// The key event that a report makes. A press or repeat carries the entry
// that the PC keyboard services make: the typed text becomes its code page
// 437 byte with the scan code of the key's place (unmappable_character
// without such a byte), Ctrl and Alt combinations come from the PC table,
// and the keypad gives its digit or its cursor key by NumLock (the num_lock
// bit or the key reported) and Shift as the PC decides. A release carries
// no entry.
DecodedKey protocol_key_event(const KeyReport& report);

}  // namespace console
