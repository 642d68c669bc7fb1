#include "console/keyboard_hook.h"

#include <optional>

namespace console {
namespace {

bool is_echo_request(const DecodedKey& key) {
  // Ctrl with the keypad asterisk sends the same key code as Ctrl+PrtSc.
  return key.modifiers.ctrl && !key.modifiers.alt &&
         (key.key == Key::print_screen || key.key == Key::keypad_star);
}

// Ctrl+NumLock, and Pause alone, which the PC keyboard sends as Ctrl+NumLock.
bool is_stop_request(const DecodedKey& key) {
  return (key.key == Key::num_lock && key.modifiers.ctrl) || (key.key == Key::pause && !key.modifiers.ctrl);
}

// The Break key is Ctrl+Pause, and Ctrl+ScrollLock, where it began.
bool is_break(const DecodedKey& key) {
  return key.modifiers.ctrl && (key.key == Key::pause || key.key == Key::scroll_lock);
}

bool is_shift_or_lock(Key key) {
  switch (key) {
    case Key::shift:
    case Key::ctrl:
    case Key::alt:
    case Key::caps_lock:
    case Key::num_lock:
    case Key::scroll_lock: return true;
    default: return false;
  }
}

std::optional<int> keypad_digit(Key key) {
  if (key < Key::keypad_0 || key > Key::keypad_9) return std::nullopt;
  return static_cast<int>(key) - static_cast<int>(Key::keypad_0);
}

}  // namespace

bool KeyboardHook::press(const DecodedKey& key, KeyboardBuffer& buffer) {
  if (key.release) {
    release(key, buffer);
    return false;
  }
  paused_ = false;
  if (is_break(key)) {
    press_break(buffer);
    return false;
  }
  if (stopped_) return press_while_stopped(key, buffer);
  if (is_stop_request(key)) {
    stop_requested_ = true;
    return false;
  }
  if (is_echo_request(key)) echo_requested_ = true;
  hand_on(key, buffer);
  return true;
}

void KeyboardHook::press_break(KeyboardBuffer& buffer) {
  paused_ = false;
  if (stopped_) {
    stopped_ = false;
    return;
  }
  buffer.put_break();
}

bool KeyboardHook::press_while_stopped(const DecodedKey& key, KeyboardBuffer& buffer) {
  switch (key.key) {
    case Key::ctrl:
    case Key::shift: hand_on(key, buffer); return true;
    case Key::insert:
    case Key::caps_lock:
    case Key::num_lock:
    case Key::scroll_lock:
    case Key::alt:
    case Key::pause:  // the PC keyboard's Ctrl+NumLock again
      return false;
    default: stopped_ = false; return false;
  }
}

void KeyboardHook::release(const DecodedKey& key, KeyboardBuffer& buffer) {
  if (key.key != Key::alt) return;
  if (alt_code_ != 0) buffer.push(KeyEntry{alt_code_, 0});
  alt_code_ = 0;
}

// What the keyboard services do with a key handed on: Alt with a keypad
// digit adds to the code that releasing Alt puts in; every other key puts
// in its entry.
void KeyboardHook::hand_on(const DecodedKey& key, KeyboardBuffer& buffer) {
  const std::optional<int> digit = keypad_digit(key.key);
  if (digit && key.modifiers.alt && !key.modifiers.ctrl) {
    alt_code_ = static_cast<std::uint8_t>(alt_code_ * 10 + *digit);
    return;
  }
  if (!is_shift_or_lock(key.key)) alt_code_ = 0;
  if (key.entry) buffer.push(*key.entry);
}

bool KeyboardHook::take_stop_request() {
  const bool requested = stop_requested_;
  stop_requested_ = false;
  return requested;
}

bool KeyboardHook::take_echo_request() {
  const bool requested = echo_requested_;
  echo_requested_ = false;
  return requested;
}

}  // namespace console
