// The keyboard hook: sees every key press and release before the keyboard
// services make a buffer entry of it. It ends a pause, takes Ctrl+NumLock
// and Pause (stop request) and Ctrl+PrtSc (echo request) for itself, does
// what the keyboard services do on Ctrl+Break and with Alt and the keypad
// digits, and swallows keys while the program is stopped.
#pragma once

#include <cstdint>

#include "console/key_decoder.h"
#include "console/keyboard_buffer.h"

namespace console {

class KeyboardHook {
 public:
  // A key event. A press (or repeat) ends a pause and is handed on to the
  // buffer (its entry, if it has one) unless the hook takes it; gives
  // whether it was handed on. A release ends nothing and gives nothing,
  // except that releasing Alt puts in the code typed with Alt on the keypad
  // (its low byte, character code only; nothing for 0). Alt with a keypad
  // digit adds the digit to that code; any other key but Shift, Ctrl, Alt
  // and the lock keys starts it again.
  bool press(const DecodedKey& key, KeyboardBuffer& buffer);
  // Ctrl+Break (also Ctrl+Pause and Ctrl+ScrollLock given to press): the
  // buffer is emptied and holds the break code alone. While stopped it only
  // ends the stop, as any other key does.
  void press_break(KeyboardBuffer& buffer);

  // The pause flag of wait_key: set here, cleared by the next key press.
  void start_pause() { paused_ = true; }
  void end_pause() { paused_ = false; }
  bool paused() const { return paused_; }

  // Requests noted by the hook, taken by the line entry that serves them.
  bool take_stop_request();
  bool take_echo_request();
  // Serving a stop request: the program stands still until the next press
  // of a key other than Ctrl, Shift, Alt, Ins, Pause and the lock keys,
  // which is swallowed too.
  void begin_stop() { stopped_ = true; }
  bool stopped() const { return stopped_; }

 private:
  bool paused_ = false;
  bool stop_requested_ = false;
  bool echo_requested_ = false;
  bool stopped_ = false;
  std::uint8_t alt_code_ = 0;  // typed with Alt on the keypad so far

  bool press_while_stopped(const DecodedKey& key, KeyboardBuffer& buffer);
  void release(const DecodedKey& key, KeyboardBuffer& buffer);
  void hand_on(const DecodedKey& key, KeyboardBuffer& buffer);
};

}  // namespace console
