/*
 * Plays the terminal for a program under test, on top of libvterm. Output of the program enters
 * through feed, which handles the requests of the progressive keyboard protocol itself and passes
 * the rest on to libvterm, whose screen the tests then read. Keys go the other way: either
 * libvterm encodes them or, once the program has asked for every key on a terminal that speaks the
 * protocol, the report methods here do. Key bytes and answers to queries gather in one buffer, in
 * order, until take_outgoing hands them over. Rows and columns count from 1 for callers and from 0
 * in libvterm.
 */
#include "emulator.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "text/utf8.h"

namespace e2e {
namespace {

// The progressive keyboard protocol's flags that change how keys are sent.
constexpr int flag_report_releases = 2;
// Adds the shifted character and the key's place on the US layout to a report.
constexpr int flag_alternate_keys = 4;
// The flag that decides between libvterm's encoding and the reports made here, see reports_keys.
constexpr int flag_every_key = 8;
constexpr int flag_text = 16;
// The locks count as modifiers in a report, as bits above those of Shift, Alt and Ctrl.
constexpr int lock_bit_caps = 64;
constexpr int lock_bit_num = 128;
constexpr int event_press = 1;
constexpr int event_release = 3;

// A key's number and final byte in the protocol.
struct KeyCode {
  // Sent in every report that ends in 'u' or '~'. Before a letter it is 1 and is left out unless
  // modifiers or an event type follow.
  int number;
  char final;
};

// Ctrl+Left and Ctrl+Right have the codes of the plain arrows; press adds the Ctrl bit for them.
KeyCode code_of(Key key) {
  switch (key) {
    case Key::enter: return {13, 'u'};
    case Key::escape: return {27, 'u'};
    case Key::backspace: return {127, 'u'};
    case Key::tab: return {9, 'u'};
    case Key::up: return {1, 'A'};
    case Key::down: return {1, 'B'};
    case Key::left:
    case Key::ctrl_left: return {1, 'D'};
    case Key::right:
    case Key::ctrl_right: return {1, 'C'};
    case Key::home: return {1, 'H'};
    case Key::end: return {1, 'F'};
    case Key::insert: return {2, '~'};
    case Key::del: return {3, '~'};
    case Key::page_up: return {5, '~'};
    case Key::page_down: return {6, '~'};
    case Key::f1: return {1, 'P'};
    case Key::f2: return {1, 'Q'};
    case Key::f10: return {21, '~'};
    case Key::shift: return {57441, 'u'};
    case Key::ctrl: return {57442, 'u'};
    case Key::alt: return {57443, 'u'};
    case Key::caps_lock: return {57358, 'u'};
    case Key::num_lock: return {57360, 'u'};
    case Key::scroll_lock: return {57359, 'u'};
    case Key::pause: return {57362, 'u'};
    case Key::print_screen: return {57361, 'u'};
  }
  return {0, 'u'};
}

// The modifier keys in the order they are pressed, with their bits.
struct ModifierKey {
  // libvterm's bits for Shift, Alt and Ctrl are 1, 2 and 4, the same as the protocol's, so they go
  // into a report unchanged.
  VTermModifier bit;
  Key key;
};
constexpr ModifierKey modifier_keys[] = {
    {VTERM_MOD_SHIFT, Key::shift}, {VTERM_MOD_CTRL, Key::ctrl}, {VTERM_MOD_ALT, Key::alt}};

// Gives 0 for a key that is no modifier, which report_key uses as its test.
int modifier_bit_of(Key key) {
  for (const ModifierKey& modifier : modifier_keys) {
    if (modifier.key == key) return modifier.bit;
  }
  return 0;
}

// The US key that types a character, and whether Shift is needed; the
// German letters at their places on the US layout.
struct TypingKey {
  // The character the key gives without Shift; it serves as the key's number in a report.
  char32_t number;
  bool shift;
  // The character at the same place on the US layout, or 0 if there is none to report.
  char32_t base;
};

// Looks a character up in tables that run in parallel, so they must keep the same length and
// order. 'A' gives 'a' with Shift, '!' gives '1' with Shift, and U'Ö', at index 5, gives U'ö' with
// Shift and the place of ';'. The capitals start at index 4, behind the ß. A character found
// nowhere counts as a key of its own without Shift.
TypingKey typing_key_of(char32_t c) {
  constexpr std::u32string_view shifted = U"~!@#$%^&*()_+{}|:\"<>?";
  constexpr std::u32string_view unshifted = U"`1234567890-=[]\\;',./";
  constexpr std::u32string_view german = U"äöüßÄÖÜ";
  constexpr std::u32string_view german_lower = U"äöüßäöü";
  constexpr std::u32string_view german_places = U"';[-';[";
  if (c >= U'A' && c <= U'Z') return {c + 0x20, true, 0};
  if (std::size_t at = shifted.find(c); at != std::u32string_view::npos) return {unshifted[at], true, 0};
  if (std::size_t at = german.find(c); at != std::u32string_view::npos) {
    return {german_lower[at], at >= 4, german_places[at]};
  }
  return {c, false, 0};
}

// Splits at semicolons and puts -1 where a number is missing: "8;3" gives 8 and 3, ";3" gives -1
// and 3. Empty parameters still give one -1, so a caller may always read the first element.
std::vector<long> numbers_of(std::string_view parameters) {
  std::vector<long> numbers;
  for (;;) {
    const std::size_t end = std::min(parameters.find(';'), parameters.size());
    long value = -1;
    std::from_chars(parameters.data(), parameters.data() + end, value);
    numbers.push_back(value);
    if (end == parameters.size()) return numbers;
    parameters.remove_prefix(end + 1);
  }
}

}  // namespace

// Decodes UTF-8. The first byte tells the length and keeps its low bits, each further byte adds
// six: C3 BC gives 3, then 3 * 64 + 60 = 252, which is ü. A character cut off at the end of the
// text ends the inner loop early.
std::u32string characters_of(std::string_view text) {
  std::u32string characters;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    characters += c;
    i += length;
  }
  return characters;
}

Emulator::Emulator(int columns, int rows, TerminalKind kind) : columns_(columns), rows_(rows), kind_(kind) {
  terminal_ = vterm_new(rows, columns);
  if (terminal_ == nullptr) throw std::runtime_error("vterm_new");
  vterm_set_utf8(terminal_, 1);
  vterm_output_set_callback(terminal_, on_output, this);
  screen_ = vterm_obtain_screen(terminal_);
  // Static because libvterm keeps the pointer to this table and not a copy of it.
  static const VTermScreenCallbacks callbacks = {
      .damage = nullptr,
      .moverect = nullptr,
      .movecursor = nullptr,
      .settermprop = on_property,
      .bell = nullptr,
      .resize = nullptr,
      .sb_pushline = on_push_line,
      .sb_popline = nullptr,
  };
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  // Comes after the callbacks are set, so that the cursor properties a reset establishes reach
  // on_property.
  vterm_screen_reset(screen_, 1);
}

// Frees the screen too, which belongs to the terminal.
Emulator::~Emulator() { vterm_free(terminal_); }

// The keyboard protocol's sequences (CSI, one of ? > < =, u) are taken out
// here, in their place in the stream, so that an answer comes before the
// one to a query behind them; an escape sequence cut off at the end of the
// bytes waits for the rest.
void Emulator::feed(std::string_view bytes) {
  held_.append(bytes);
  // `start` is the first byte not yet given to libvterm or handled here, `next` the place the scan
  // has reached.
  std::size_t start = 0;
  std::size_t next = 0;
  while (next < held_.size()) {
    if (held_[next] != '\x1b') {
      ++next;
      continue;
    }
    std::size_t end = next + 1;
    // Only the ESC has arrived so far. Leaving the loop with `next` on it keeps it for the next
    // call.
    if (end == held_.size()) break;
    if (held_[end] != '[') {
      ++next;
      continue;
    }
    ++end;
    while (end < held_.size() && held_[end] >= 0x30 && held_[end] <= 0x3F) ++end;
    while (end < held_.size() && held_[end] >= 0x20 && held_[end] <= 0x2F) ++end;
    if (end == held_.size()) break;
    // What follows the CSI, with the final byte: ESC [ > 3 1 u gives ">31u".
    const std::string_view sequence = std::string_view(held_).substr(next + 2, end - next - 1);
    // A CSI u without one of the four marks is a different sequence and stays in the stream for
    // libvterm.
    const bool keyboard = held_[end] == 'u' && sequence.size() > 1 &&
                          std::string_view("?<>=").find(sequence[0]) != std::string_view::npos;
    if (keyboard) {
      // What stood before the request goes to libvterm first, so that its answers come out ahead
      // of the one to this request.
      write_to_vterm(std::string_view(held_).substr(start, next - start));
      keyboard_request(sequence);
      start = end + 1;
    }
    next = end + 1;
  }
  write_to_vterm(std::string_view(held_).substr(start, next - start));
  // Erased only now, because the views above point into this buffer. What remains is empty or
  // begins with the ESC of an unfinished sequence.
  held_.erase(0, next);
}

void Emulator::write_to_vterm(std::string_view bytes) {
  if (bytes.empty()) return;
  // libvterm sends its answers and the keys it encodes through the same callback. This mark tells
  // on_output that the bytes are an answer to the program.
  feeding_ = true;
  vterm_input_write(terminal_, bytes.data(), bytes.size());
  feeding_ = false;
  vterm_screen_flush_damage(screen_);
}

void Emulator::keyboard_request(std::string_view request) {
  // Recorded for every kind of terminal, so that a test can see what was asked even where nothing
  // answers.
  keyboard_requests_.emplace_back(request);
  if (kind_ != TerminalKind::full_keyboard) return;
  // Drops the mark in front and the 'u' behind: ">31u" leaves "31".
  const std::vector<long> numbers = numbers_of(request.substr(1, request.size() - 2));
  switch (request[0]) {
    case '?': outgoing_ += "\x1b[?" + std::to_string(keyboard_flags_) + "u"; break;
    case '>':
      // A push saves the flags in force and then replaces them; without a number the new flags are
      // 0.
      keyboard_stack_.push_back(keyboard_flags_);
      keyboard_flags_ = static_cast<int>(std::max(numbers[0], 0L));
      break;
    case '<':
      // A pop without a number takes one entry. If more are asked for than were pushed, the flags
      // end at 0 and the loop stops, however large the count.
      for (long count = std::max(numbers[0], 1L); count > 0; --count) {
        if (keyboard_stack_.empty()) {
          keyboard_flags_ = 0;
          break;
        }
        keyboard_flags_ = keyboard_stack_.back();
        keyboard_stack_.pop_back();
      }
      break;
    case '=': {
      const int flags = static_cast<int>(std::max(numbers[0], 0L));
      // Mode 1, also used when none is given, replaces the flags, 2 adds to them and 3 removes
      // from them. With 31 in force, "=8;3u" leaves 23.
      const long mode = numbers.size() > 1 && numbers[1] > 0 ? numbers[1] : 1;
      if (mode == 1) keyboard_flags_ = flags;
      if (mode == 2) keyboard_flags_ |= flags;
      if (mode == 3) keyboard_flags_ &= ~flags;
      break;
    }
  }
}

void Emulator::resize(int columns, int rows) {
  columns_ = columns;
  rows_ = rows;
  vterm_set_size(terminal_, rows, columns);
}

// A row off the screen gives an empty text, and columns off the screen are left out, so the result
// can be shorter than `length`. Cells never written read as blanks.
std::string Emulator::text_at(int row, int column, int length) const {
  std::string text;
  if (row < 1 || row > rows_) return text;
  int last = std::min(columns_, column + length - 1);
  for (int c = std::max(column, 1); c <= last; ++c) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, c - 1}, &cell);
    text += cell.chars[0] == 0 ? std::string(" ") : text::utf8_of(cell.chars[0]);
  }
  return text;
}

std::string Emulator::row(int row) const { return text_at(row, 1, columns_); }

std::string Emulator::screen() const {
  std::string all;
  for (int r = 1; r <= rows_; ++r) all += row(r) + "|\n";
  return all;
}

Position Emulator::cursor() const {
  VTermPos at{};
  vterm_state_get_cursorpos(vterm_obtain_state(terminal_), &at);
  return {at.row + 1, at.col + 1};
}

// Writes two letters from the last column on. With auto-wrap the W lands at the start of row 2,
// without it the W replaces the A. The screen is changed by this, so its content has to be checked
// beforehand.
bool Emulator::probe_auto_wrap() {
  feed("\x1b[1;" + std::to_string(columns_) + "HAW");
  return text_at(2, 1, 1) == "W";
}

void Emulator::press(Key key, VTermModifier modifiers) {
  if (key == Key::ctrl_left || key == Key::ctrl_right) {
    modifiers = static_cast<VTermModifier>(modifiers | VTERM_MOD_CTRL);
  }
  if (reports_keys()) {
    // A press on this terminal is the whole stroke, down and up again; release sends a lone
    // release.
    report_key(key, modifiers, true, true);
    return;
  }
  switch (key) {
    case Key::enter: vterm_keyboard_key(terminal_, VTERM_KEY_ENTER, modifiers); break;
    case Key::escape: vterm_keyboard_key(terminal_, VTERM_KEY_ESCAPE, modifiers); break;
    case Key::backspace: vterm_keyboard_key(terminal_, VTERM_KEY_BACKSPACE, modifiers); break;
    case Key::tab: vterm_keyboard_key(terminal_, VTERM_KEY_TAB, modifiers); break;
    case Key::up: vterm_keyboard_key(terminal_, VTERM_KEY_UP, modifiers); break;
    case Key::down: vterm_keyboard_key(terminal_, VTERM_KEY_DOWN, modifiers); break;
    case Key::left:
    case Key::ctrl_left: vterm_keyboard_key(terminal_, VTERM_KEY_LEFT, modifiers); break;
    case Key::right:
    case Key::ctrl_right: vterm_keyboard_key(terminal_, VTERM_KEY_RIGHT, modifiers); break;
    case Key::home: vterm_keyboard_key(terminal_, VTERM_KEY_HOME, modifiers); break;
    case Key::end: vterm_keyboard_key(terminal_, VTERM_KEY_END, modifiers); break;
    case Key::insert: vterm_keyboard_key(terminal_, VTERM_KEY_INS, modifiers); break;
    case Key::del: vterm_keyboard_key(terminal_, VTERM_KEY_DEL, modifiers); break;
    case Key::page_up: vterm_keyboard_key(terminal_, VTERM_KEY_PAGEUP, modifiers); break;
    case Key::page_down: vterm_keyboard_key(terminal_, VTERM_KEY_PAGEDOWN, modifiers); break;
    case Key::f1:
      vterm_keyboard_key(terminal_, static_cast<VTermKey>(VTERM_KEY_FUNCTION(1)), modifiers);
      break;
    case Key::f2:
      vterm_keyboard_key(terminal_, static_cast<VTermKey>(VTERM_KEY_FUNCTION(2)), modifiers);
      break;
    case Key::f10:
      vterm_keyboard_key(terminal_, static_cast<VTermKey>(VTERM_KEY_FUNCTION(10)), modifiers);
      break;
    // These keys send nothing by themselves unless the terminal reports every key.
    case Key::shift:
    case Key::ctrl:
    case Key::alt:
    case Key::caps_lock:
    case Key::num_lock:
    case Key::scroll_lock:
    case Key::pause:
    case Key::print_screen: break;
  }
}

// Types a character as a whole stroke with the modifiers it needs. With all flags set and no lock
// on, 'A' sends Shift down (57441;2u), the key down (97:65;2;65u), the key up (97:65;2:3u) and
// Shift up (57441;1:3u), each behind ESC [.
void Emulator::press_character(char32_t character, VTermModifier modifiers) {
  if (!reports_keys()) {
    vterm_keyboard_unichar(terminal_, character, modifiers);
    return;
  }
  const TypingKey typing = typing_key_of(character);
  if (typing.shift) modifiers = static_cast<VTermModifier>(modifiers | VTERM_MOD_SHIFT);
  // With Ctrl or Alt held the key types no text, so the report carries none.
  const bool types_text = (modifiers & (VTERM_MOD_CTRL | VTERM_MOD_ALT)) == 0;
  const char32_t shifted = typing.shift ? character : 0;
  report_modifiers(modifiers, true);
  const int number = static_cast<int>(typing.number);
  report(number, 'u', modifiers | lock_bits(), event_press, types_text ? character : 0, shifted, typing.base);
  report(number, 'u', modifiers | lock_bits(), event_release, 0, shifted, typing.base);
  report_modifiers(modifiers, false);
}

// Does nothing while keys go through libvterm, whose encoding has no releases.
void Emulator::release(Key key, VTermModifier modifiers) {
  if (reports_keys()) report_key(key, modifiers, false, true);
}

bool Emulator::reports_keys() const {
  return kind_ == TerminalKind::full_keyboard && (keyboard_flags_ & flag_every_key) != 0;
}

int Emulator::lock_bits() const {
  return (caps_lock_on_ ? lock_bit_caps : 0) | (num_lock_on_ ? lock_bit_num : 0);
}

// CSI number[:shifted[:base]][;1+modifiers[:type][;text]] final, as far as
// the flags ask for its parts; a release only while releases are asked for.
void Emulator::report(int number, char final, int modifier_bits, int type, char32_t text, char32_t shifted,
                      char32_t base) {
  if (type == event_release && (keyboard_flags_ & flag_report_releases) == 0) return;
  std::string sequence = "\x1b[";
  // Reports ending in a letter may drop their number: Up alone is ESC [ A, with Ctrl it is ESC [
  // 1;5A.
  const bool letter = final != 'u' && final != '~';
  const bool text_field =
      final == 'u' && text != 0 && type != event_release && (keyboard_flags_ & flag_text) != 0;
  // The fields are told apart by position, so a text needs the modifier field in front of it even
  // when no modifier is held.
  const bool modifier_field = modifier_bits != 0 || type != event_press || text_field;
  if (!letter || modifier_field) sequence += std::to_string(number);
  // With a base but no shifted character the place between the colons stays empty: ö gives
  // 246::59.
  if (final == 'u' && (keyboard_flags_ & flag_alternate_keys) != 0 && (shifted != 0 || base != 0)) {
    sequence += ':';
    if (shifted != 0) sequence += std::to_string(shifted);
    if (base != 0) {
      sequence += ':';
      sequence += std::to_string(base);
    }
  }
  if (modifier_field) {
    sequence += ';';
    // The protocol sends the modifiers plus one, so 1 means none and Shift gives 2.
    sequence += std::to_string(1 + modifier_bits);
    if (type != event_press) {
      sequence += ':';
      sequence += std::to_string(type);
    }
  }
  if (text_field) {
    sequence += ';';
    sequence += std::to_string(text);
  }
  sequence += final;
  outgoing_ += sequence;
}

void Emulator::report_key(Key key, VTermModifier modifiers, bool press, bool release) {
  const KeyCode code = code_of(key);
  if (press) report_modifiers(modifiers, true);
  // A modifier counts as held in the report of its own press and no longer in that of its release.
  if (const int own = modifier_bit_of(key)) {
    if (press) report(code.number, code.final, modifiers | own | lock_bits(), event_press);
    if (release) report(code.number, code.final, modifiers | lock_bits(), event_release);
  } else {
    // The lock changes before the report is made, so the press already shows the new state: the
    // first Num Lock sends 1 + 128 = 129.
    if (press && key == Key::num_lock) num_lock_on_ = !num_lock_on_;
    if (press && key == Key::caps_lock) caps_lock_on_ = !caps_lock_on_;
    if (press) report(code.number, code.final, modifiers | lock_bits(), event_press);
    if (release) report(code.number, code.final, modifiers | lock_bits(), event_release);
  }
  if (release) report_modifiers(modifiers, false);
}

// Shift, Ctrl and Alt pressed one after the other, each with the modifiers
// held so far and itself; or let go in the reverse order.
void Emulator::report_modifiers(VTermModifier modifiers, bool press) {
  // Gathers the bits in both directions; for a release this loop sends nothing and only finds what
  // is held. Shift and Ctrl go down as 2 and 6, then Ctrl comes up with 2 and Shift with 1.
  int held = 0;
  for (const ModifierKey& modifier : modifier_keys) {
    if ((modifiers & modifier.bit) == 0) continue;
    held |= modifier.bit;
    if (press) report(code_of(modifier.key).number, 'u', held | lock_bits(), event_press);
  }
  if (press) return;
  for (auto it = std::rbegin(modifier_keys); it != std::rend(modifier_keys); ++it) {
    if ((modifiers & it->bit) == 0) continue;
    held &= ~it->bit;
    report(code_of(it->key).number, 'u', held | lock_bits(), event_release);
  }
}

std::string Emulator::take_outgoing() {
  std::string taken;
  // The swap leaves the buffer empty, so no byte is handed over twice.
  taken.swap(outgoing_);
  return taken;
}

int Emulator::on_property(VTermProp property, VTermValue* value, void* self) {
  auto* emulator = static_cast<Emulator*>(self);
  if (property == VTERM_PROP_CURSORVISIBLE) emulator->cursor_visible_ = value->boolean != 0;
  if (property == VTERM_PROP_CURSORSHAPE) emulator->cursor_shape_ = value->number;
  return 1;
}

// Called for a line that leaves the top of the screen; only the number of such lines is kept.
int Emulator::on_push_line(int, const VTermScreenCell*, void* self) {
  ++static_cast<Emulator*>(self)->scrolled_rows_;
  return 1;
}

// Receives answers and encoded keys alike. On the silent terminal only the answers are dropped, so
// keys typed there still reach the program.
void Emulator::on_output(const char* bytes, std::size_t length, void* self) {
  auto* emulator = static_cast<Emulator*>(self);
  // The silent terminal answers nothing of what the program sends.
  if (emulator->feeding_ && emulator->kind_ == TerminalKind::silent) return;
  emulator->outgoing_.append(bytes, length);
}

}  // namespace e2e
