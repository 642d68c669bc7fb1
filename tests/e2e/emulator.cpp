#include "emulator.h"

#include <algorithm>
#include <stdexcept>

namespace e2e {

std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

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

Emulator::Emulator(int columns, int rows) : columns_(columns), rows_(rows) {
  terminal_ = vterm_new(rows, columns);
  if (terminal_ == nullptr) throw std::runtime_error("vterm_new");
  vterm_set_utf8(terminal_, 1);
  vterm_output_set_callback(terminal_, on_output, this);
  screen_ = vterm_obtain_screen(terminal_);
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
  vterm_screen_reset(screen_, 1);
}

Emulator::~Emulator() { vterm_free(terminal_); }

void Emulator::feed(std::string_view bytes) {
  vterm_input_write(terminal_, bytes.data(), bytes.size());
  vterm_screen_flush_damage(screen_);
}

void Emulator::resize(int columns, int rows) {
  columns_ = columns;
  rows_ = rows;
  vterm_set_size(terminal_, rows, columns);
}

std::string Emulator::text_at(int row, int column, int length) const {
  std::string text;
  if (row < 1 || row > rows_) return text;
  int last = std::min(columns_, column + length - 1);
  for (int c = std::max(column, 1); c <= last; ++c) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, c - 1}, &cell);
    text += cell.chars[0] == 0 ? std::string(" ") : utf8(cell.chars[0]);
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

bool Emulator::probe_auto_wrap() {
  feed("\x1b[1;" + std::to_string(columns_) + "HAW");
  return text_at(2, 1, 1) == "W";
}

void Emulator::press(Key key, VTermModifier modifiers) {
  switch (key) {
    case Key::enter: vterm_keyboard_key(terminal_, VTERM_KEY_ENTER, modifiers); break;
    case Key::escape: vterm_keyboard_key(terminal_, VTERM_KEY_ESCAPE, modifiers); break;
    case Key::backspace: vterm_keyboard_key(terminal_, VTERM_KEY_BACKSPACE, modifiers); break;
    case Key::tab: vterm_keyboard_key(terminal_, VTERM_KEY_TAB, modifiers); break;
    case Key::up: vterm_keyboard_key(terminal_, VTERM_KEY_UP, modifiers); break;
    case Key::down: vterm_keyboard_key(terminal_, VTERM_KEY_DOWN, modifiers); break;
    case Key::left: vterm_keyboard_key(terminal_, VTERM_KEY_LEFT, modifiers); break;
    case Key::right: vterm_keyboard_key(terminal_, VTERM_KEY_RIGHT, modifiers); break;
    case Key::home: vterm_keyboard_key(terminal_, VTERM_KEY_HOME, modifiers); break;
    case Key::end: vterm_keyboard_key(terminal_, VTERM_KEY_END, modifiers); break;
    case Key::insert: vterm_keyboard_key(terminal_, VTERM_KEY_INS, modifiers); break;
    case Key::del: vterm_keyboard_key(terminal_, VTERM_KEY_DEL, modifiers); break;
    case Key::page_up: vterm_keyboard_key(terminal_, VTERM_KEY_PAGEUP, modifiers); break;
    case Key::page_down: vterm_keyboard_key(terminal_, VTERM_KEY_PAGEDOWN, modifiers); break;
    case Key::ctrl_left: vterm_keyboard_key(terminal_, VTERM_KEY_LEFT, VTERM_MOD_CTRL); break;
    case Key::ctrl_right: vterm_keyboard_key(terminal_, VTERM_KEY_RIGHT, VTERM_MOD_CTRL); break;
    case Key::f1: vterm_keyboard_key(terminal_, static_cast<VTermKey>(VTERM_KEY_FUNCTION(1)), modifiers); break;
    case Key::f2: vterm_keyboard_key(terminal_, static_cast<VTermKey>(VTERM_KEY_FUNCTION(2)), modifiers); break;
    case Key::f10: vterm_keyboard_key(terminal_, static_cast<VTermKey>(VTERM_KEY_FUNCTION(10)), modifiers); break;
  }
}

void Emulator::press_character(char32_t character, VTermModifier modifiers) {
  vterm_keyboard_unichar(terminal_, character, modifiers);
}

std::string Emulator::take_outgoing() {
  std::string taken;
  taken.swap(outgoing_);
  return taken;
}

int Emulator::on_property(VTermProp property, VTermValue* value, void* self) {
  auto* emulator = static_cast<Emulator*>(self);
  if (property == VTERM_PROP_CURSORVISIBLE) emulator->cursor_visible_ = value->boolean != 0;
  if (property == VTERM_PROP_CURSORSHAPE) emulator->cursor_shape_ = value->number;
  return 1;
}

int Emulator::on_push_line(int, const VTermScreenCell*, void* self) {
  ++static_cast<Emulator*>(self)->scrolled_rows_;
  return 1;
}

void Emulator::on_output(const char* bytes, std::size_t length, void* self) {
  static_cast<Emulator*>(self)->outgoing_.append(bytes, length);
}

}  // namespace e2e
