#include "console/key_decoder.h"

#include <array>
#include <charconv>

#include "console/protocol_keys.h"
#include "console/typed_cp437.h"

namespace console {
namespace {

constexpr char esc = '\x1B';

// --- The sequence tables ------------------------------------------------

struct FinalKey {
  char final;
  Key key;
  Modifiers extra;  // modifiers that the sequence itself stands for
};

// CSI [1;m] final, the forms that no key report uses (those go by
// protocol_key): the Linux console's keypad middle, back tab, rxvt's shifted
// arrows.
// clang-format off
constexpr std::array csi_final_keys = {
    FinalKey{'G', Key::keypad_begin, {}},
    FinalKey{'Z', Key::tab, with_shift},
    FinalKey{'a', Key::up, with_shift},
    FinalKey{'b', Key::down, with_shift},
    FinalKey{'c', Key::right, with_shift},
    FinalKey{'d', Key::left, with_shift},
};
// clang-format on

// SS3 [m] final: application cursor and keypad modes; rxvt's Ctrl arrows.
// clang-format off
constexpr std::array ss3_final_keys = {
    FinalKey{'A', Key::up, {}},
    FinalKey{'B', Key::down, {}},
    FinalKey{'C', Key::right, {}},
    FinalKey{'D', Key::left, {}},
    FinalKey{'H', Key::home, {}},
    FinalKey{'F', Key::end, {}},
    FinalKey{'E', Key::keypad_begin, {}},
    FinalKey{'P', Key::f1, {}},
    FinalKey{'Q', Key::f2, {}},
    FinalKey{'R', Key::f3, {}},
    FinalKey{'S', Key::f4, {}},
    FinalKey{'I', Key::tab, {}},
    FinalKey{'M', Key::keypad_enter, {}},
    FinalKey{'X', Key::keypad_equals, {}},
    FinalKey{'j', Key::keypad_star, {}},
    FinalKey{'k', Key::keypad_plus, {}},
    FinalKey{'l', typing_key(','), {}},
    FinalKey{'m', Key::keypad_minus, {}},
    FinalKey{'n', Key::keypad_period, {}},
    FinalKey{'o', Key::keypad_slash, {}},
    FinalKey{'p', Key::keypad_0, {}},
    FinalKey{'q', Key::keypad_1, {}},
    FinalKey{'r', Key::keypad_2, {}},
    FinalKey{'s', Key::keypad_3, {}},
    FinalKey{'t', Key::keypad_4, {}},
    FinalKey{'u', Key::keypad_5, {}},
    FinalKey{'v', Key::keypad_6, {}},
    FinalKey{'w', Key::keypad_7, {}},
    FinalKey{'x', Key::keypad_8, {}},
    FinalKey{'y', Key::keypad_9, {}},
    FinalKey{'a', Key::up, with_ctrl},
    FinalKey{'b', Key::down, with_ctrl},
    FinalKey{'c', Key::right, with_ctrl},
    FinalKey{'d', Key::left, with_ctrl},
};
// clang-format on

// CSI [ A..E: the Linux console's F1 to F5.
constexpr std::array linux_function_keys = {
    FinalKey{'A', Key::f1, {}}, FinalKey{'B', Key::f2, {}}, FinalKey{'C', Key::f3, {}},
    FinalKey{'D', Key::f4, {}}, FinalKey{'E', Key::f5, {}},
};

struct NumberedKey {
  int number;
  Key key;
  Modifiers extra;
};

// rxvt's Shift+F3 to Shift+F10 in the CSI n ~ form, beside the numbers of
// protocol_key.
constexpr std::array rxvt_numbered_keys = {
    NumberedKey{25, Key::f3, with_shift}, NumberedKey{26, Key::f4, with_shift},
    NumberedKey{28, Key::f5, with_shift}, NumberedKey{29, Key::f6, with_shift},
    NumberedKey{31, Key::f7, with_shift}, NumberedKey{32, Key::f8, with_shift},
    NumberedKey{33, Key::f9, with_shift}, NumberedKey{34, Key::f10, with_shift},
};

struct Ending {
  char final;
  Modifiers extra;
};

// rxvt's endings of CSI n: Ctrl, Shift, Ctrl+Shift.
constexpr std::array numbered_endings = {
    Ending{'^', with_ctrl},
    Ending{'$', with_shift},
    Ending{'@', {true, true, false}},
};

// The final bytes of key reports (protocol_keys.h).
constexpr std::string_view report_finals = "u~ABCDEFHPQRS";
// The characters of a key report's text that are kept beyond its first.
constexpr std::size_t max_more_text = 8;

// Reports that are no key press at all: focus in and out, and the marks
// around pasted text.
constexpr std::array<char, 2> ignored_csi_finals = {'I', 'O'};
constexpr std::array<int, 2> ignored_numbers = {200, 201};

// --- Building presses ---------------------------------------------------

Modifiers combined(Modifiers a, Modifiers b) {
  return {a.shift || b.shift, a.ctrl || b.ctrl, a.alt || b.alt};
}

DecodedKey press(Key key, Modifiers modifiers) { return {key, modifiers, pc_entry(key, modifiers)}; }

DecodedKey character_press(std::uint8_t byte) { return {Key::character, {}, KeyEntry{byte, 0}}; }

DecodedKey unmappable() { return {Key::unmappable_character, {}, std::nullopt}; }

DecodedKey unknown_key() { return {Key::unknown, {}, std::nullopt}; }

// The same press with Alt held as well (an Esc in front of it).
DecodedKey with_alt_held(const DecodedKey& key) {
  if (key.release) return key;
  if (key.key == Key::character) return {Key::character, with_alt, std::nullopt};
  if (key.key == Key::unmappable_character || key.key == Key::unknown) return key;
  return press(key.key, combined(key.modifiers, with_alt));
}

// The modifier parameter m: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta as Alt).
Modifiers modifiers_of(int parameter) {
  if (parameter < 2) return {};
  const int bits = parameter - 1;
  return {(bits & 1) != 0, (bits & 4) != 0, (bits & 2) != 0 || (bits & 8) != 0};
}

template <class Table>
const FinalKey* find_final(const Table& table, char final) {
  for (const FinalKey& row : table) {
    if (row.final == final) return &row;
  }
  return nullptr;
}

// A single byte: a printable character, a control character, Backspace.
DecodedKey byte_press(std::uint8_t byte, std::uint8_t erase_byte) {
  if (byte == erase_byte) return press(Key::backspace, {});
  switch (byte) {
    case 0x00: return press(typing_key('2'), with_ctrl);  // Ctrl+2, Ctrl+@, Ctrl+Space
    case 0x09: return press(Key::tab, {});
    case 0x0D: return press(Key::enter, {});
    case 0x1B: return press(Key::escape, {});
    case 0x1C: return press(typing_key('\\'), with_ctrl);
    case 0x1D: return press(typing_key(']'), with_ctrl);
    case 0x1E: return press(typing_key('6'), with_ctrl);
    case 0x1F: return press(typing_key('-'), with_ctrl);
    case 0x7F: return press(Key::backspace, with_ctrl);
    default: break;
  }
  if (byte < 0x20) return press(typing_key(static_cast<char>('a' + byte - 1)), with_ctrl);
  const TypingKey typing = typing_key_of(static_cast<char>(byte));
  return press(typing.key, typing.shift ? with_shift : no_modifiers);
}

// --- Matching -----------------------------------------------------------

// The characters of a key report's text after its first; each is typed as
// a character of its own.
struct MoreText {
  std::array<char32_t, max_more_text> characters{};
  std::size_t count = 0;
};

// How the front of the undecided bytes reads. `length` bytes are used up;
// `key` is the press they make, if any, and `more_text` the characters
// typed behind it; `overlong` starts skipping.
struct Match {
  bool complete = true;
  std::size_t length = 0;
  std::optional<DecodedKey> key;
  bool overlong = false;
  MoreText more_text{};
};

constexpr Match needs_more{false, 0, std::nullopt, false};

Match complete(std::size_t length, std::optional<DecodedKey> key) {
  return {true, length, std::move(key), false};
}

bool is_parameter_byte(char c) { return c >= 0x30 && c <= 0x3F; }
bool is_intermediate_byte(char c) { return c >= 0x20 && c <= 0x2F && c != '$'; }
// '$' ends rxvt's Shift sequences, so it counts as a final byte here.
bool is_final_byte(char c) { return (c >= 0x40 && c <= 0x7E) || c == '$'; }

// The numbers of a parameter string "1;5" (a missing one is 0; sub-
// parameters after ':' are passed over).
std::array<int, 3> parameters_of(std::string_view text) {
  std::array<int, 3> numbers{};
  std::size_t index = 0;
  while (index < numbers.size()) {
    const std::size_t end = std::min(text.find(';'), text.size());
    std::string_view field = text.substr(0, end);
    field = field.substr(0, std::min(field.find(':'), field.size()));
    int value = 0;
    if (std::from_chars(field.data(), field.data() + field.size(), value).ec != std::errc{}) value = 0;
    numbers[index++] = value;
    if (end == text.size()) break;
    text.remove_prefix(end + 1);
  }
  return numbers;
}

// A number of the CSI n ~ form and rxvt's endings of it.
std::optional<DecodedKey> numbered_press(int number, Modifiers modifiers) {
  for (int ignored : ignored_numbers) {
    if (ignored == number) return std::nullopt;
  }
  if (const Key key = protocol_key(number, '~'); key != Key::unknown) return press(key, modifiers);
  for (const NumberedKey& row : rxvt_numbered_keys) {
    if (row.number == number) return press(row.key, combined(row.extra, modifiers));
  }
  return unknown_key();
}

// A number of digits; one too large for any key is -1. False for anything
// but digits.
bool number_of(std::string_view digits, int& value) {
  value = 0;
  if (digits.empty()) return true;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (end != digits.data() + digits.size()) return false;
  if (error != std::errc{}) value = -1;
  return true;
}

// Up to `size` sub-parameters of one field ("97:65:97"); false when there
// are more or one is no number.
template <std::size_t size>
bool sub_parameters_of(std::string_view field, std::array<int, size>& numbers, std::size_t& count) {
  numbers.fill(0);
  count = 0;
  for (;;) {
    const std::size_t end = std::min(field.find(':'), field.size());
    if (count == size || !number_of(field.substr(0, end), numbers[count])) return false;
    ++count;
    if (end == field.size()) return true;
    field.remove_prefix(end + 1);
  }
}

// A key report's parameters: number[:shifted[:base]] ; 1+modifiers[:type]
// ; text[:text...]. Nothing when they are malformed.
std::optional<KeyReport> key_report_of(std::string_view parameters, char final, MoreText& more_text) {
  std::array<std::string_view, 3> fields{};
  std::size_t field_count = 0;
  for (;;) {
    if (field_count == fields.size()) return std::nullopt;
    const std::size_t end = std::min(parameters.find(';'), parameters.size());
    fields[field_count++] = parameters.substr(0, end);
    if (end == parameters.size()) break;
    parameters.remove_prefix(end + 1);
  }
  KeyReport report;
  report.final = final;
  std::array<int, 3> key{};
  std::size_t count = 0;
  if (!sub_parameters_of(fields[0], key, count)) return std::nullopt;
  report.number = fields[0].substr(0, fields[0].find(':')).empty() ? 1 : key[0];
  report.shifted = key[1];
  report.base = key[2];
  std::array<int, 2> modifier{};
  if (!sub_parameters_of(fields[1], modifier, count)) return std::nullopt;
  report.modifiers = modifier[0] > 1 ? modifier[0] - 1 : 0;
  if (modifier[1] == 2) report.type = KeyEventType::repeat;
  if (modifier[1] == 3) report.type = KeyEventType::release;
  std::array<int, max_more_text + 1> text{};
  if (!sub_parameters_of(fields[2], text, count)) return std::nullopt;
  report.text = static_cast<char32_t>(text[0]);
  // A release types nothing, not even the text that the terminal reports
  // with it (the program asks for the text of every key).
  more_text = {};
  for (std::size_t i = 1; i < count && report.type != KeyEventType::release; ++i) {
    if (text[i] < 0x20 || text[i] == 0x7F) continue;
    more_text.characters[more_text.count++] = static_cast<char32_t>(text[i]);
  }
  return report;
}

std::optional<DecodedKey> csi_press(std::string_view parameters, std::string_view intermediates, char final,
                                    MoreText& more_text) {
  if (!intermediates.empty()) return unknown_key();
  if (!parameters.empty() && parameters.front() >= '<') return std::nullopt;  // private reports
  const std::array<int, 3> numbers = parameters_of(parameters);
  for (char ignored : ignored_csi_finals) {
    if (ignored == final && parameters.empty()) return std::nullopt;
  }
  for (const Ending& ending : numbered_endings) {
    if (ending.final == final) {
      if (parameters.empty()) return unknown_key();
      return numbered_press(numbers[0], combined(ending.extra, modifiers_of(numbers[1])));
    }
  }
  if (report_finals.find(final) != std::string_view::npos) {
    if (final == '~') {
      if (parameters.empty()) return unknown_key();
      if (protocol_key(numbers[0], '~') == Key::unknown) {
        return numbered_press(numbers[0], modifiers_of(numbers[1]));
      }
    }
    const std::optional<KeyReport> report = key_report_of(parameters, final, more_text);
    if (!report) return unknown_key();
    return protocol_key_event(*report);
  }
  if (const FinalKey* row = find_final(csi_final_keys, final)) {
    return press(row->key, combined(row->extra, modifiers_of(numbers[1])));
  }
  return unknown_key();
}

Match match_utf8(std::string_view in, bool at_deadline) {
  const auto lead = static_cast<std::uint8_t>(in[0]);
  std::size_t length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
  } else {
    return complete(1, unmappable());
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= in.size()) return at_deadline ? complete(in.size(), unmappable()) : needs_more;
    const auto next = static_cast<std::uint8_t>(in[i]);
    // Continuation bytes only; no overlong forms, surrogates or code points
    // above 10FFFFh. A bad byte starts over as the next input.
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (i == 1 && lead == 0xE0) low = 0xA0;
    if (i == 1 && lead == 0xED) high = 0x9F;
    if (i == 1 && lead == 0xF0) low = 0x90;
    if (i == 1 && lead == 0xF4) high = 0x8F;
    if (next < low || next > high) return complete(i, unmappable());
  }
  const std::optional<std::uint8_t> byte = cp437_of_utf8(in.substr(0, length));
  return complete(length, byte ? character_press(*byte) : unmappable());
}

// ESC [ ...: in[0] is ESC and in[1] is '['.
Match match_csi(std::string_view in, bool at_deadline) {
  if (in.size() == 2) return at_deadline ? complete(2, press(typing_key('['), with_alt)) : needs_more;
  if (in[2] == '[') {  // the Linux console's F1..F5
    if (in.size() == 3) return at_deadline ? complete(3, std::nullopt) : needs_more;
    if (const FinalKey* row = find_final(linux_function_keys, in[3])) return complete(4, press(row->key, {}));
    if (is_final_byte(in[3])) return complete(4, unknown_key());
    return complete(3, std::nullopt);
  }
  const std::size_t limit = std::min(in.size(), max_sequence_length);
  std::size_t end = 2;
  while (end < limit && is_parameter_byte(in[end])) ++end;
  const std::size_t parameters_end = end;
  while (end < limit && is_intermediate_byte(in[end])) ++end;
  if (end == limit) {
    if (limit == max_sequence_length) return {true, limit, std::nullopt, true};
    return at_deadline ? complete(end, std::nullopt) : needs_more;
  }
  if (!is_final_byte(in[end])) return complete(end, std::nullopt);  // broken off: the byte starts over
  MoreText more_text;
  Match found =
      complete(end + 1, csi_press(in.substr(2, parameters_end - 2),
                                  in.substr(parameters_end, end - parameters_end), in[end], more_text));
  found.more_text = more_text;
  return found;
}

// ESC O ...: in[0] is ESC and in[1] is 'O'.
Match match_ss3(std::string_view in, bool at_deadline) {
  constexpr std::size_t max_modifier_digits = 2;
  if (in.size() == 2)
    return at_deadline ? complete(2, press(typing_key('o'), {true, false, true})) : needs_more;
  std::size_t end = 2;
  while (end < in.size() && end < 2 + max_modifier_digits && in[end] >= '0' && in[end] <= '9') ++end;
  if (end == in.size()) return at_deadline ? complete(end, std::nullopt) : needs_more;
  const char final = in[end];
  if (final < 0x40 || final > 0x7E) return complete(end, std::nullopt);
  int modifier = 0;
  std::from_chars(in.data() + 2, in.data() + end, modifier);
  const FinalKey* row = find_final(ss3_final_keys, final);
  if (!row) return complete(end + 1, unknown_key());
  return complete(end + 1, press(row->key, combined(row->extra, modifiers_of(modifier))));
}

Match match_escape(std::string_view in, std::uint8_t erase_byte, bool at_deadline) {
  if (in.size() == 1) return at_deadline ? complete(1, press(Key::escape, {})) : needs_more;
  const char second = in[1];
  if (second == '[') return match_csi(in, at_deadline);
  if (second == 'O') return match_ss3(in, at_deadline);
  if (second == esc) {
    // ESC ESC [ ... is Alt with a key sequence; any other ESC ESC is Esc
    // followed by whatever the second ESC starts.
    if (in.size() == 2) return at_deadline ? complete(1, press(Key::escape, {})) : needs_more;
    if (in[2] != '[' && in[2] != 'O') return complete(1, press(Key::escape, {}));
    const Match inner = match_escape(in.substr(1), erase_byte, at_deadline);
    if (!inner.complete) return needs_more;
    if (inner.length < 3 || inner.overlong) return complete(1, press(Key::escape, {}));
    return complete(inner.length + 1, inner.key ? std::optional(with_alt_held(*inner.key)) : std::nullopt);
  }
  const auto byte = static_cast<std::uint8_t>(second);
  if (byte < 0x80) return complete(2, with_alt_held(byte_press(byte, erase_byte)));
  const Match character = match_utf8(in.substr(1), at_deadline);
  if (!character.complete) return needs_more;
  return complete(character.length + 1, with_alt_held(*character.key));
}

Match match(std::string_view in, std::uint8_t erase_byte, bool at_deadline) {
  const auto first = static_cast<std::uint8_t>(in[0]);
  if (in[0] == esc) return match_escape(in, erase_byte, at_deadline);
  if (first < 0x80) return complete(1, byte_press(first, erase_byte));
  return match_utf8(in, at_deadline);
}

}  // namespace

std::vector<DecodedKey> KeyDecoder::feed(std::string_view bytes, Duration elapsed) {
  std::vector<DecodedKey> out = advance(elapsed);
  if (bytes.empty()) return out;
  pending_.append(bytes);
  quiet_ = Duration::zero();
  decode(false, out);
  return out;
}

std::vector<DecodedKey> KeyDecoder::advance(Duration elapsed) {
  std::vector<DecodedKey> out;
  quiet_ += elapsed;
  if (quiet_ >= esc_timeout) {
    skipping_ = false;
    if (!pending_.empty()) decode(true, out);
  }
  return out;
}

std::optional<KeyDecoder::Duration> KeyDecoder::time_left() const {
  if (pending_.empty()) return std::nullopt;
  const Duration timeout = esc_timeout;
  return quiet_ >= timeout ? Duration::zero() : timeout - quiet_;
}

void KeyDecoder::reset() {
  pending_.clear();
  skipping_ = false;
}

void KeyDecoder::decode(bool at_deadline, std::vector<DecodedKey>& out) {
  std::size_t position = 0;
  while (position < pending_.size()) {
    const std::string_view rest = std::string_view(pending_).substr(position);
    if (skipping_) {
      const char byte = rest.front();
      if (is_parameter_byte(byte) || is_intermediate_byte(byte)) {
        ++position;
      } else {
        if (is_final_byte(byte)) ++position;
        skipping_ = false;
      }
      continue;
    }
    const Match found = match(rest, erase_byte_, at_deadline);
    if (!found.complete) break;
    if (found.key) out.push_back(*found.key);
    for (std::size_t i = 0; i < found.more_text.count; ++i) {
      const std::optional<std::uint8_t> byte = cp437_of_code_point(found.more_text.characters[i]);
      out.push_back(byte ? character_press(*byte) : unmappable());
    }
    skipping_ = found.overlong;
    position += found.length;
  }
  pending_.erase(0, position);
}

}  // namespace console
