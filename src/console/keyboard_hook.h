// The keyboard hook: sees every key press before the keyboard services make
// a buffer entry of it. It ends a pause, takes Ctrl+NumLock (stop request)
// and Ctrl+PrtSc (echo request) for itself, does what the keyboard services
// do on Ctrl+Break, and swallows keys while the program is stopped.
#pragma once

#include "console/key_decoder.h"
#include "console/keyboard.h"

namespace console {

class KeyboardHook {
 public:
  // A key press. Hands it on to the buffer (its entry, if it has one)
  // unless the hook takes it; gives whether it was handed on.
  bool press(const DecodedKey& key, KeyboardBuffer& buffer);
  // Ctrl+Break: the buffer is emptied and holds the break code alone.
  // While stopped it only ends the stop, as any other key does.
  void press_break(KeyboardBuffer& buffer);

  // The pause flag of wait_key: set here, cleared by the next key press.
  void start_pause() { paused_ = true; }
  void end_pause() { paused_ = false; }
  bool paused() const { return paused_; }

  // Requests noted by the hook, taken by the line entry that serves them.
  bool take_stop_request();
  bool take_echo_request();
  // Serving a stop request: the program stands still until the next press
  // of a key other than Ctrl, Shift, Alt, Ins and the lock keys, which is
  // swallowed too.
  void begin_stop() { stopped_ = true; }
  bool stopped() const { return stopped_; }

 private:
  bool paused_ = false;
  bool stop_requested_ = false;
  bool echo_requested_ = false;
  bool stopped_ = false;

  bool press_while_stopped(const DecodedKey& key, KeyboardBuffer& buffer);
};

}  // namespace console
