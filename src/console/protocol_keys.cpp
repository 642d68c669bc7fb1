#include "console/protocol_keys.h"

#include <array>

#include "console/typed_cp437.h"

namespace console {
namespace {

struct NumberedKey {
  int number;
  Key key;
};

// The u reports of the keys that type no character.
constexpr std::array functional_keys = {
    NumberedKey{8, Key::backspace},  // the Ctrl+H form of some multiplexers
    NumberedKey{9, Key::tab},
    NumberedKey{13, Key::enter},
    NumberedKey{27, Key::escape},
    NumberedKey{127, Key::backspace},
    NumberedKey{57358, Key::caps_lock},
    NumberedKey{57359, Key::scroll_lock},
    NumberedKey{57360, Key::num_lock},
    NumberedKey{57361, Key::print_screen},
    NumberedKey{57362, Key::pause},
    NumberedKey{57399, Key::keypad_0},
    NumberedKey{57400, Key::keypad_1},
    NumberedKey{57401, Key::keypad_2},
    NumberedKey{57402, Key::keypad_3},
    NumberedKey{57403, Key::keypad_4},
    NumberedKey{57404, Key::keypad_5},
    NumberedKey{57405, Key::keypad_6},
    NumberedKey{57406, Key::keypad_7},
    NumberedKey{57407, Key::keypad_8},
    NumberedKey{57408, Key::keypad_9},
    NumberedKey{57409, Key::keypad_period},
    NumberedKey{57410, Key::keypad_slash},
    NumberedKey{57411, Key::keypad_star},
    NumberedKey{57412, Key::keypad_minus},
    NumberedKey{57413, Key::keypad_plus},
    NumberedKey{57414, Key::keypad_enter},
    NumberedKey{57415, Key::keypad_equals},
    NumberedKey{57416, Key::keypad_period},  // the separator: the decimal key of layouts that type a comma
    NumberedKey{57417, Key::left},
    NumberedKey{57418, Key::right},
    NumberedKey{57419, Key::up},
    NumberedKey{57420, Key::down},
    NumberedKey{57421, Key::page_up},
    NumberedKey{57422, Key::page_down},
    NumberedKey{57423, Key::home},
    NumberedKey{57424, Key::end},
    NumberedKey{57425, Key::insert},
    NumberedKey{57426, Key::del},
    NumberedKey{57427, Key::keypad_begin},
    NumberedKey{57441, Key::shift},
    NumberedKey{57442, Key::ctrl},
    NumberedKey{57443, Key::alt},
    NumberedKey{57447, Key::shift},
    NumberedKey{57448, Key::ctrl},
    NumberedKey{57449, Key::alt},
    NumberedKey{57453, Key::alt},  // AltGr, the right Alt key of the PC
    NumberedKey{57454, Key::alt},
};

// The ~ reports; 1 and 4 are the older forms of Home and End.
constexpr std::array tilde_keys = {
    NumberedKey{1, Key::home}, NumberedKey{2, Key::insert},  NumberedKey{3, Key::del},
    NumberedKey{4, Key::end},  NumberedKey{5, Key::page_up}, NumberedKey{6, Key::page_down},
    NumberedKey{7, Key::home}, NumberedKey{8, Key::end},     NumberedKey{11, Key::f1},
    NumberedKey{12, Key::f2},  NumberedKey{13, Key::f3},     NumberedKey{14, Key::f4},
    NumberedKey{15, Key::f5},  NumberedKey{17, Key::f6},     NumberedKey{18, Key::f7},
    NumberedKey{19, Key::f8},  NumberedKey{20, Key::f9},     NumberedKey{21, Key::f10},
    NumberedKey{23, Key::f11}, NumberedKey{24, Key::f12},    NumberedKey{57427, Key::keypad_begin},
};

struct LetterKey {
  char final;
  Key key;
};

// The reports in the xterm form, CSI 1;m and a letter.
constexpr std::array letter_keys = {
    LetterKey{'A', Key::up},   LetterKey{'B', Key::down},         LetterKey{'C', Key::right},
    LetterKey{'D', Key::left}, LetterKey{'E', Key::keypad_begin}, LetterKey{'F', Key::end},
    LetterKey{'H', Key::home}, LetterKey{'P', Key::f1},           LetterKey{'Q', Key::f2},
    LetterKey{'R', Key::f3},   LetterKey{'S', Key::f4},
};

// One place of the keypad: the key it is with NumLock and without, and the
// numbers that report it either way.
struct KeypadPlace {
  int numeric_number;
  int cursor_number;
  Key numeric;
  Key cursor;
};

constexpr std::array keypad_places = {
    KeypadPlace{57399, 57425, Key::keypad_0, Key::insert},
    KeypadPlace{57400, 57424, Key::keypad_1, Key::end},
    KeypadPlace{57401, 57420, Key::keypad_2, Key::down},
    KeypadPlace{57402, 57422, Key::keypad_3, Key::page_down},
    KeypadPlace{57403, 57417, Key::keypad_4, Key::left},
    KeypadPlace{57404, 57427, Key::keypad_5, Key::keypad_begin},
    KeypadPlace{57405, 57418, Key::keypad_6, Key::right},
    KeypadPlace{57406, 57423, Key::keypad_7, Key::home},
    KeypadPlace{57407, 57419, Key::keypad_8, Key::up},
    KeypadPlace{57408, 57421, Key::keypad_9, Key::page_up},
    KeypadPlace{57409, 57426, Key::keypad_period, Key::del},
};
constexpr std::size_t keypad_middle = 5;  // the 5, which CSI E reports without NumLock
constexpr int keypad_separator = 57416;
constexpr int keypad_begin_number = 57427;

// The protocol numbers its functional keys in the private use area.
constexpr char32_t private_use_first = 0xE000;
constexpr char32_t private_use_last = 0xF8FF;

template <class Table>
const Key* find_key(const Table& table, int number) {
  for (const NumberedKey& row : table) {
    if (row.number == number) return &row.key;
  }
  return nullptr;
}

bool is_character(int number) {
  const auto c = static_cast<char32_t>(number);
  return number >= 0x80 && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF) &&
         !(c >= private_use_first && c <= private_use_last);
}

// A reported character that a key types: printable, no control character.
bool is_typed(char32_t c) { return c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0) && c <= 0x10FFFF; }

bool is_typing_key(Key key) {
  const auto value = static_cast<std::uint8_t>(key);
  return value >= 0x20 && value <= 0x7E;
}

bool is_letter_key(Key key) { return key >= typing_key('a') && key <= typing_key('z'); }

// Alt before Ctrl before Shift; the protocol's Super (xterm's Meta) and Meta
// count as Alt, as the Meta key always has on these terminals.
Modifiers modifiers_of(int bits) {
  return {(bits & report_shift) != 0, (bits & report_ctrl) != 0,
          (bits & (report_alt | report_super | report_meta)) != 0};
}

// The keypad place that a report names, and whether it was reported as
// the key with NumLock.
const KeypadPlace* keypad_place(const KeyReport& report, bool& reported_numeric) {
  reported_numeric = false;
  if (report.final == 'E' || (report.final == '~' && report.number == keypad_begin_number)) {
    return &keypad_places[keypad_middle];
  }
  if (report.final != 'u') return nullptr;
  if (report.number == keypad_separator) {
    reported_numeric = true;
    return &keypad_places.back();
  }
  for (const KeypadPlace& place : keypad_places) {
    if (place.numeric_number == report.number || place.cursor_number == report.number) {
      reported_numeric = place.numeric_number == report.number;
      return &place;
    }
  }
  return nullptr;
}

// The key at the place of a typing key: a character of another layout goes
// by the US key at its place when the report names one.
Key place_of(const KeyReport& report) {
  const Key key = protocol_key(report.number, report.final);
  if (key == Key::character && report.base >= 0x20 && report.base <= 0x7E) {
    return typing_key_of(static_cast<char>(report.base)).key;
  }
  return key;
}

// The character that a typing key types without Ctrl and Alt: the reported
// text; failing that, the reported shifted key with Shift; failing that, the
// key itself, on the US layout with CapsLock for the letters.
char32_t typed_character(Key place, const KeyReport& report, Modifiers modifiers) {
  if (is_typed(report.text)) return report.text;
  if (modifiers.shift && is_typed(static_cast<char32_t>(report.shifted))) {
    return static_cast<char32_t>(report.shifted);
  }
  if (report.number < 0x20 || report.number > 0x7E) return static_cast<char32_t>(report.number);
  const TypingKey typing = typing_key_of(static_cast<char>(report.number));
  bool shift = modifiers.shift || typing.shift;
  if (is_letter_key(place) && (report.modifiers & report_caps_lock) != 0) shift = !shift;
  const std::optional<KeyEntry> entry = pc_entry(place, shift ? with_shift : no_modifiers);
  return entry ? entry->character : static_cast<char32_t>(report.number);
}

DecodedKey typing_press(Key place, const KeyReport& report, Modifiers modifiers) {
  if (modifiers.ctrl || modifiers.alt) {
    if (place == Key::character) return {Key::character, modifiers, std::nullopt};
    return {place, modifiers, pc_entry(place, modifiers)};
  }
  const std::optional<std::uint8_t> byte = cp437_of_code_point(typed_character(place, report, modifiers));
  if (!byte) return {Key::unmappable_character, modifiers, std::nullopt};
  const std::optional<KeyEntry> plain = pc_entry(place, no_modifiers);
  return {place, modifiers, KeyEntry{*byte, plain ? plain->scan : std::uint8_t{0}}};
}

// The keypad as the PC keyboard services take it: Alt with a digit types a
// code (the keyboard hook adds it up), Ctrl gives the Ctrl cursor keys, and
// otherwise NumLock with Shift decides between the digit and the cursor key.
DecodedKey keypad_press(const KeypadPlace& place, bool reported_numeric, const KeyReport& report,
                        Modifiers modifiers) {
  if (modifiers.alt && !modifiers.ctrl) return {place.numeric, modifiers, pc_entry(place.numeric, modifiers)};
  if (modifiers.ctrl) return {place.cursor, modifiers, pc_entry(place.cursor, modifiers)};
  const bool num_lock = (report.modifiers & report_num_lock) != 0 || reported_numeric;
  const bool typed = is_typed(report.text);
  if (!typed && num_lock == modifiers.shift) {
    return {place.cursor, modifiers, pc_entry(place.cursor, no_modifiers)};
  }
  std::optional<KeyEntry> entry = pc_entry(place.numeric, no_modifiers);
  if (typed && entry) {
    const std::optional<std::uint8_t> byte = cp437_of_code_point(report.text);
    if (byte) entry->character = *byte;
  }
  return {place.numeric, modifiers, entry};
}

}  // namespace

Key protocol_key(int number, char final) {
  if (final == 'u') {
    if (const Key* key = find_key(functional_keys, number)) return *key;
    if (number >= 0x20 && number <= 0x7E) return typing_key_of(static_cast<char>(number)).key;
    return is_character(number) ? Key::character : Key::unknown;
  }
  if (final == '~') {
    const Key* key = find_key(tilde_keys, number);
    return key ? *key : Key::unknown;
  }
  for (const LetterKey& row : letter_keys) {
    if (row.final == final) return row.key;
  }
  return Key::unknown;
}

DecodedKey protocol_key_event(const KeyReport& report) {
  const Modifiers modifiers = modifiers_of(report.modifiers);
  if (report.type == KeyEventType::release) return {place_of(report), modifiers, std::nullopt, true};
  bool reported_numeric = false;
  if (const KeypadPlace* place = keypad_place(report, reported_numeric)) {
    return keypad_press(*place, reported_numeric, report, modifiers);
  }
  const Key key = place_of(report);
  if (key == Key::character || is_typing_key(key)) return typing_press(key, report, modifiers);
  return {key, modifiers, pc_entry(key, modifiers)};
}

}  // namespace console
