#include "console/keyboard_hook.h"

namespace console {
namespace {

void hand_on(const DecodedKey& key, KeyboardBuffer& buffer) {
  if (key.entry) buffer.push(*key.entry);
}

bool is_echo_request(const DecodedKey& key) {
  // Ctrl with the keypad asterisk sends the same key code as Ctrl+PrtSc.
  return key.modifiers.ctrl && !key.modifiers.alt &&
         (key.key == Key::print_screen || key.key == Key::keypad_star);
}

}  // namespace

bool KeyboardHook::press(const DecodedKey& key, KeyboardBuffer& buffer) {
  paused_ = false;
  if (stopped_) return press_while_stopped(key, buffer);
  if (key.key == Key::num_lock && key.modifiers.ctrl) {
    stop_requested_ = true;
    return false;
  }
  if (key.key == Key::pause && key.modifiers.ctrl) {
    press_break(buffer);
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
    case Key::shift:
      hand_on(key, buffer);
      return true;
    case Key::insert:
    case Key::caps_lock:
    case Key::num_lock:
    case Key::scroll_lock:
    case Key::alt:
      return false;
    default:
      stopped_ = false;
      return false;
  }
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
