/*
 * Finds the keyboard-buffer entry for a key and its modifiers by searching a table built at
 * compile time, where a row holds one packed word for each modifier column. The letter and
 * function-key rows are computed from their scan codes; the others are written out. A second,
 * smaller table serves the opposite direction, from an ASCII character to the key and Shift state
 * that type it, and its result can be passed on to the entry lookup. All the data is constant, so
 * calls may come in any order.
 */
#include "console/pc_keys.h"

#include <array>

namespace console {
namespace {

// One key's entries as the PC keyboard services give them: scan code in the
// high byte, character code in the low byte (1E61h is 'a' on key 1Eh).
// no_entry marks a combination that gives nothing.
constexpr std::uint16_t no_entry = 0xFFFF;

// The columns stand alone and none falls back on another, so a key that gives the same entry with
// Shift repeats its plain word there, as the Escape row does.
struct PcKeyRow {
  Key key;
  std::uint16_t plain;
  std::uint16_t shift;
  std::uint16_t ctrl;
  std::uint16_t alt;
};

// The offsets hold only for 'a' to 'z': less 20h is the capital, less 60h the control code, and
// Alt leaves the character byte 0. letter('q', 0x10) gives 1071h, 1051h, 1011h and 1000h.
constexpr PcKeyRow letter(char lower, std::uint16_t scan) {
  const auto code = static_cast<std::uint16_t>(lower);
  return {typing_key(lower), static_cast<std::uint16_t>(scan << 8 | code),
          static_cast<std::uint16_t>(scan << 8 | (code - 0x20)),
          static_cast<std::uint16_t>(scan << 8 | (code - 0x60)), static_cast<std::uint16_t>(scan << 8)};
}

constexpr PcKeyRow function(int number) {
  // F1..F10 are scan codes 3Bh..44h with Shift, Ctrl and Alt at 54h, 5Eh,
  // 68h; F11 and F12 are 85h and 86h with the others from 87h on.
  if (number <= 10) {
    // Counts from 0, so F10 has n = 9 and gives 4400h, 5D00h, 6700h and 7100h. These runs are ten
    // codes long: going on to F11 would make its Shift code 54h + 10 = 5Eh, which is Ctrl+F1.
    const auto n = static_cast<std::uint16_t>(number - 1);
    return {function_key(number), static_cast<std::uint16_t>((0x3B + n) << 8),
            static_cast<std::uint16_t>((0x54 + n) << 8), static_cast<std::uint16_t>((0x5E + n) << 8),
            static_cast<std::uint16_t>((0x68 + n) << 8)};
  }
  // Here each modifier has a run of two codes, so F12 has n = 1 and gives 8600h, 8800h, 8A00h and
  // 8C00h.
  const auto n = static_cast<std::uint16_t>(number - 11);
  return {function_key(number), static_cast<std::uint16_t>((0x85 + n) << 8),
          static_cast<std::uint16_t>((0x87 + n) << 8), static_cast<std::uint16_t>((0x89 + n) << 8),
          static_cast<std::uint16_t>((0x8B + n) << 8)};
}

// Each key has one row, since the search stops at the first match. Different keys may share an
// entry, as '/' and the keypad slash share 352Fh, so an entry does not tell which key made it.
constexpr std::array pc_keys = {
    PcKeyRow{Key::escape, 0x011B, 0x011B, 0x011B, 0x0100},
    PcKeyRow{typing_key('1'), 0x0231, 0x0221, no_entry, 0x7800},
    PcKeyRow{typing_key('2'), 0x0332, 0x0340, 0x0300, 0x7900},  // Ctrl+2 is the NUL key
    PcKeyRow{typing_key('3'), 0x0433, 0x0423, no_entry, 0x7A00},
    PcKeyRow{typing_key('4'), 0x0534, 0x0524, no_entry, 0x7B00},
    PcKeyRow{typing_key('5'), 0x0635, 0x0625, no_entry, 0x7C00},
    PcKeyRow{typing_key('6'), 0x0736, 0x075E, 0x071E, 0x7D00},
    PcKeyRow{typing_key('7'), 0x0837, 0x0826, no_entry, 0x7E00},
    PcKeyRow{typing_key('8'), 0x0938, 0x092A, no_entry, 0x7F00},
    PcKeyRow{typing_key('9'), 0x0A39, 0x0A28, no_entry, 0x8000},
    PcKeyRow{typing_key('0'), 0x0B30, 0x0B29, no_entry, 0x8100},
    PcKeyRow{typing_key('-'), 0x0C2D, 0x0C5F, 0x0C1F, 0x8200},
    PcKeyRow{typing_key('='), 0x0D3D, 0x0D2B, no_entry, 0x8300},
    PcKeyRow{Key::backspace, 0x0E08, 0x0E08, 0x0E7F, 0x0E00},
    PcKeyRow{Key::tab, 0x0F09, 0x0F00, 0x9400, 0xA500},
    letter('q', 0x10),
    letter('w', 0x11),
    letter('e', 0x12),
    letter('r', 0x13),
    letter('t', 0x14),
    letter('y', 0x15),
    letter('u', 0x16),
    letter('i', 0x17),
    letter('o', 0x18),
    letter('p', 0x19),
    PcKeyRow{typing_key('['), 0x1A5B, 0x1A7B, 0x1A1B, 0x1A00},
    PcKeyRow{typing_key(']'), 0x1B5D, 0x1B7D, 0x1B1D, 0x1B00},
    PcKeyRow{Key::enter, 0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},
    letter('a', 0x1E),
    letter('s', 0x1F),
    letter('d', 0x20),
    letter('f', 0x21),
    letter('g', 0x22),
    letter('h', 0x23),
    letter('j', 0x24),
    letter('k', 0x25),
    letter('l', 0x26),
    PcKeyRow{typing_key(';'), 0x273B, 0x273A, no_entry, 0x2700},
    PcKeyRow{typing_key('\''), 0x2827, 0x2822, no_entry, 0x2800},
    PcKeyRow{typing_key('`'), 0x2960, 0x297E, no_entry, 0x2900},
    PcKeyRow{typing_key('\\'), 0x2B5C, 0x2B7C, 0x2B1C, 0x2B00},
    letter('z', 0x2C),
    letter('x', 0x2D),
    letter('c', 0x2E),
    letter('v', 0x2F),
    letter('b', 0x30),
    letter('n', 0x31),
    letter('m', 0x32),
    PcKeyRow{typing_key(','), 0x332C, 0x333C, no_entry, 0x3300},
    PcKeyRow{typing_key('.'), 0x342E, 0x343E, no_entry, 0x3400},
    PcKeyRow{typing_key('/'), 0x352F, 0x353F, no_entry, 0x3500},
    PcKeyRow{typing_key(' '), 0x3920, 0x3920, 0x3920, 0x3920},
    function(1),
    function(2),
    function(3),
    function(4),
    function(5),
    function(6),
    function(7),
    function(8),
    function(9),
    function(10),
    function(11),
    function(12),
    // The cursor block gives the same entries as the keypad with NumLock off.
    PcKeyRow{Key::home, 0x4700, 0x4700, 0x7700, 0x9700},
    PcKeyRow{Key::up, 0x4800, 0x4800, 0x8D00, 0x9800},
    PcKeyRow{Key::page_up, 0x4900, 0x4900, 0x8400, 0x9900},
    PcKeyRow{Key::left, 0x4B00, 0x4B00, 0x7300, 0x9B00},
    PcKeyRow{Key::keypad_begin, 0x4C00, 0x4C00, 0x8F00, no_entry},
    PcKeyRow{Key::right, 0x4D00, 0x4D00, 0x7400, 0x9D00},
    PcKeyRow{Key::end, 0x4F00, 0x4F00, 0x7500, 0x9F00},
    PcKeyRow{Key::down, 0x5000, 0x5000, 0x9100, 0xA000},
    PcKeyRow{Key::page_down, 0x5100, 0x5100, 0x7600, 0xA100},
    PcKeyRow{Key::insert, 0x5200, 0x5200, 0x9200, 0xA200},
    PcKeyRow{Key::del, 0x5300, 0x5300, 0x9300, 0xA300},
    // The keypad with NumLock on; its Enter and slash are the main keys'.
    PcKeyRow{Key::keypad_7, 0x4737, 0x4737, no_entry, no_entry},
    PcKeyRow{Key::keypad_8, 0x4838, 0x4838, no_entry, no_entry},
    PcKeyRow{Key::keypad_9, 0x4939, 0x4939, no_entry, no_entry},
    PcKeyRow{Key::keypad_4, 0x4B34, 0x4B34, no_entry, no_entry},
    PcKeyRow{Key::keypad_5, 0x4C35, 0x4C35, no_entry, no_entry},
    PcKeyRow{Key::keypad_6, 0x4D36, 0x4D36, no_entry, no_entry},
    PcKeyRow{Key::keypad_1, 0x4F31, 0x4F31, no_entry, no_entry},
    PcKeyRow{Key::keypad_2, 0x5032, 0x5032, no_entry, no_entry},
    PcKeyRow{Key::keypad_3, 0x5133, 0x5133, no_entry, no_entry},
    PcKeyRow{Key::keypad_0, 0x5230, 0x5230, no_entry, no_entry},
    PcKeyRow{Key::keypad_period, 0x532E, 0x532E, no_entry, no_entry},
    // Ctrl with the keypad asterisk is Ctrl+PrtSc: both send key 37h.
    PcKeyRow{Key::keypad_star, 0x372A, 0x372A, 0x7200, 0x3700},
    PcKeyRow{Key::keypad_minus, 0x4A2D, 0x4A2D, 0x8E00, 0x4A00},
    PcKeyRow{Key::keypad_plus, 0x4E2B, 0x4E2B, 0x9000, 0x4E00},
    PcKeyRow{Key::keypad_slash, 0x352F, 0x352F, no_entry, 0x3500},
    PcKeyRow{Key::keypad_enter, 0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},
    PcKeyRow{Key::keypad_equals, 0x0D3D, 0x0D3D, no_entry, 0x8300},
    PcKeyRow{Key::print_screen, no_entry, no_entry, 0x7200, no_entry},
};

// The US layout: the characters typed with Shift, and the key that types them.
struct ShiftedCharacter {
  char shifted;
  char unshifted;
};

// Each pair must agree with the shift column of pc_keys: '@' names '2', whose shift word 0340h
// holds 40h. The count must match too, since a spare row would be zero-filled and match character
// 00h.
constexpr std::array<ShiftedCharacter, 21> shifted_characters = {{
    {'!', '1'},  {'@', '2'}, {'#', '3'},  {'$', '4'}, {'%', '5'}, {'^', '6'}, {'&', '7'},
    {'*', '8'},  {'(', '9'}, {')', '0'},  {'_', '-'}, {'+', '='}, {'{', '['}, {'}', ']'},
    {'|', '\\'}, {':', ';'}, {'"', '\''}, {'~', '`'}, {'<', ','}, {'>', '.'}, {'?', '/'},
}};

// The character goes first and the scan code second: 1E61h becomes 61h, 1Eh.
constexpr KeyEntry entry_of(std::uint16_t packed) {
  return KeyEntry{static_cast<std::uint8_t>(packed & 0xFF), static_cast<std::uint8_t>(packed >> 8)};
}

}  // namespace

// The order of the tests matters: capitals and shifted signs are printable too, so the last range
// test would report them as keys without Shift if it ran earlier.
TypingKey typing_key_of(char character) {
  if (character >= 'A' && character <= 'Z') return {typing_key(static_cast<char>(character + 0x20)), true};
  for (const ShiftedCharacter& shifted : shifted_characters) {
    if (shifted.shifted == character) return {typing_key(shifted.unshifted), true};
  }
  if (character >= 0x20 && character <= 0x7E) return {typing_key(character), false};
  // Control characters, 7Fh and bytes from 80h up end here with Key::none, whether char is signed
  // or not.
  return {};
}

std::optional<KeyEntry> pc_entry(Key key, Modifiers modifiers) {
  for (const PcKeyRow& row : pc_keys) {
    if (row.key != key) continue;
    // One column is chosen and the other modifiers are dropped: Ctrl+Alt+Q gives 1000h, as Alt+Q
    // does. A no_entry there is final, so Alt+Shift with keypad 7 gives nothing although the shift
    // column has 4737h.
    const std::uint16_t packed = modifiers.alt     ? row.alt
                                 : modifiers.ctrl  ? row.ctrl
                                 : modifiers.shift ? row.shift
                                                   : row.plain;
    // Must come before unpacking, which would turn FFFFh into an entry of FFh and FFh.
    if (packed == no_entry) return std::nullopt;
    return entry_of(packed);
  }
  // Keys without a row, such as Key::pause, give the same empty result as an ignored combination.
  return std::nullopt;
}

}  // namespace console
