// The keyboard input: what the host reports (terminal bytes and signals,
// each arrival with its time) becomes keyboard-buffer entries. It owns the
// key decoder with its clock, the keyboard hook, the keyboard buffer and
// the pause; it never waits, never reads a descriptor and never throws, but
// answers what an arrival did as a value, for the console's wait loops to
// act on.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "console/console_host.h"
#include "console/key_decoder.h"
#include "console/keyboard_buffer.h"
#include "console/keyboard_hook.h"

namespace console {

// What one arrival (or one key) did beyond the buffer's new content.
struct InputOutcome {
  bool key_entry = false;      // an entry of a typed key went into the buffer
  bool break_key = false;      // Ctrl+Break: the buffer holds the break code alone
  unsigned bells = 0;          // typed characters without a code page 437 byte, one bell each
  bool repaint = false;        // the terminal is to be painted whole again
  int terminate_signal = 0;    // the run is to end by this signal; 0 for none
  bool keyboard_gone = false;  // the terminal's input ended: no key can come any more
  friend bool operator==(const InputOutcome&, const InputOutcome&) = default;
};

class KeyboardInput {
 public:
  using Clock = std::chrono::steady_clock;

  // `erase_byte` names Backspace (the terminal's erase setting); `now` is
  // the time from which the first arrival's gap counts.
  KeyboardInput(std::uint8_t erase_byte, Clock::time_point now);

  KeyboardBuffer& buffer() { return buffer_; }
  const KeyboardBuffer& buffer() const { return buffer_; }

  // One arrival of host events at `now`. The time since the previous
  // arrival first decides bytes that waited in the decoder; then the bytes
  // typed are decoded; each key goes through the keyboard hook into the
  // buffer. An interrupt is Ctrl+Break: it empties the buffer, keys of the
  // same arrival included, and leaves the break code. A pause is ended by
  // the next key press, but not by keys decided now from bytes that waited
  // already when it began (they were typed before it).
  InputOutcome take(const HostEvents& events, Clock::time_point now);
  // A key press or release found by a decoder of its own, through the hook
  // as a typed key.
  InputOutcome press(const DecodedKey& key);
  // The longest wait that the decoder allows: `timeout`, shortened to the
  // time left until waiting bytes are decided (nothing: no limit).
  std::optional<std::chrono::milliseconds> wait_limit(std::optional<std::chrono::milliseconds> timeout) const;
  // Whether the terminal's input has ended.
  bool gone() const { return gone_; }

  // The pause of wait_key: begun here, ended by the next key press (or
  // Ctrl+Break); end_pause clears it in any case.
  void start_pause();
  bool paused() const { return hook_.paused(); }
  void end_pause();

  // The hook's requests, served by a line entry that waits with the buffer
  // empty. The echo request is taken (whether there was one); a stop
  // request is taken and the stop begun (whether there was one), which the
  // next key other than Ctrl, Shift, Alt, Ins, Pause and the lock keys ends.
  bool take_echo_request() { return hook_.take_echo_request(); }
  bool serve_stop_request();
  bool stopped() const { return hook_.stopped(); }

  // Every key typed ahead is forgotten: the buffer and the waiting bytes.
  void discard();

 private:
  KeyDecoder decoder_;
  KeyboardHook hook_;
  KeyboardBuffer buffer_;
  Clock::time_point last_arrival_;
  bool gone_ = false;
  // Bytes waited in the decoder when the pause began: the keys they make
  // were typed before it and do not end it.
  bool typed_before_pause_ = false;

  void take_key(const DecodedKey& key, InputOutcome& outcome);
};

}  // namespace console
