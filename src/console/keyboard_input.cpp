/*
 * Every key, whether decided by time, decoded from new bytes or given to press, goes through
 * take_key into the hook, and the buffer's put counts before and after tell what it did. take
 * keeps a fixed order: elapsed time, new bytes, then the interrupt. typed_before_pause_ ties the
 * decoder to the pause, so a pause begins and ends through the methods here.
 */
#include "console/keyboard_input.h"

namespace console {

KeyboardInput::KeyboardInput(std::uint8_t erase_byte, Clock::time_point now)
    : decoder_(erase_byte), last_arrival_(now) {}

InputOutcome KeyboardInput::take(const HostEvents& events, Clock::time_point now) {
  InputOutcome outcome;
  const KeyDecoder::Duration elapsed = now - last_arrival_;
  last_arrival_ = now;
  // Keys that the passing time decides came from bytes that were waiting
  // already; when those were typed before a pause, the pause goes on.
  const bool earlier = typed_before_pause_;
  for (const DecodedKey& key : decoder_.advance(elapsed)) {
    // The hook ends a pause on any press, so the state is read first and put back afterwards; a
    // key that met no pause starts none.
    const bool paused = hook_.paused();
    take_key(key, outcome);
    if (earlier && paused) hook_.start_pause();
  }
  if (!decoder_.pending()) typed_before_pause_ = false;
  if (!events.input.empty()) {
    // A key completed by new bytes counts as typed now and ends the pause, even if its first bytes
    // waited.
    typed_before_pause_ = false;
    // The gap was already spent in advance, so zero keeps it from counting twice.
    for (const DecodedKey& key : decoder_.feed(events.input, KeyDecoder::Duration::zero()))
      take_key(key, outcome);
  }
  // The keyboard services empty the buffer on Ctrl+Break, so keys typed
  // ahead of it in the same read are lost as well.
  if (events.interrupt) {
    // During a stop the break only ends the stop and puts nothing in, so the count decides.
    const std::size_t breaks = buffer_.breaks_put();
    hook_.press_break(buffer_);
    outcome.break_key = outcome.break_key || buffer_.breaks_put() != breaks;
  }
  outcome.repaint = events.repaint;
  outcome.terminate_signal = events.terminate_signal;
  outcome.keyboard_gone = events.keyboard_gone;
  if (events.keyboard_gone) gone_ = true;
  return outcome;
}

InputOutcome KeyboardInput::press(const DecodedKey& key) {
  InputOutcome outcome;
  take_key(key, outcome);
  return outcome;
}

void KeyboardInput::take_key(const DecodedKey& key, InputOutcome& outcome) {
  const std::size_t entries = buffer_.entries_put();
  const std::size_t breaks = buffer_.breaks_put();
  const bool handed_on = hook_.press(key, buffer_);
  // A key swallowed during a stop rings no bell.
  if (handed_on && key.key == Key::unmappable_character) ++outcome.bells;
  outcome.key_entry = outcome.key_entry || buffer_.entries_put() != entries;
  outcome.break_key = outcome.break_key || buffer_.breaks_put() != breaks;
}

std::optional<std::chrono::milliseconds> KeyboardInput::wait_limit(
    std::optional<std::chrono::milliseconds> timeout) const {
  if (const std::optional<KeyDecoder::Duration> left = decoder_.time_left()) {
    // Rounded up: 0.4 ms left gives 1 ms, where 0 would wake the caller before the bytes are
    // decided.
    const auto deadline = std::chrono::ceil<std::chrono::milliseconds>(*left);
    if (!timeout || deadline < *timeout) timeout = deadline;
  }
  return timeout;
}

void KeyboardInput::start_pause() {
  hook_.start_pause();
  typed_before_pause_ = decoder_.pending();
}

void KeyboardInput::end_pause() {
  hook_.end_pause();
  typed_before_pause_ = false;
}

bool KeyboardInput::serve_stop_request() {
  if (!hook_.take_stop_request()) return false;
  hook_.begin_stop();
  return true;
}

void KeyboardInput::discard() {
  buffer_.clear();
  decoder_.reset();
}

}  // namespace console
