// The key decoder over arbitrary terminal input: every event names a key
// and carries a keyboard entry that the buffer can hold (or none where the
// keyboard gives none), and the events are the same however the bytes are
// split into reads, as long as no gap reaches the Esc timeout.
//
// Input: one byte that picks the erase byte, four that seed the read
// boundaries and gaps, then the terminal bytes.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/key_decoder.h"
#include "fuzz_check.h"

namespace {

using console::DecodedKey;
using console::Key;
using console::KeyDecoder;
using namespace std::chrono_literals;

// The highest scan code in the PC table (Alt+Tab).
constexpr std::uint8_t highest_scan = 0xA5;

// A valid event: a key, and an entry that the keyboard buffer can hold (a
// scan code of the PC table; a typed character with its byte), or none for
// a release, a sequence without a key and a character without a code page
// 437 byte.
void check_press(const DecodedKey& press) {
  FUZZ_CHECK(press.key != Key::none, "a press of no key");
  if (press.release || press.key == Key::unknown || press.key == Key::unmappable_character) {
    FUZZ_CHECK(!press.entry, "an entry for a release or a sequence without a key");
    return;
  }
  if (!press.entry) return;
  FUZZ_CHECK(press.entry->scan <= highest_scan, "a scan code outside the PC table");
  if (press.key == Key::character) FUZZ_CHECK(press.entry->character != 0, "a character without its byte");
}

std::vector<DecodedKey> decode_whole(std::string_view bytes, std::uint8_t erase) {
  KeyDecoder decoder(erase);
  std::vector<DecodedKey> presses = decoder.feed(bytes, 0ms);
  for (const DecodedKey& press : decoder.advance(console::esc_timeout)) presses.push_back(press);
  FUZZ_CHECK(!decoder.pending(), "bytes left undecided after the timeout");
  return presses;
}

// The bytes in reads of 1 to 16 bytes. With `long_gaps`, a gap may reach the
// timeout (which may decide an Esc on its own); otherwise each stays below it.
std::vector<DecodedKey> decode_in_reads(std::string_view bytes, std::uint8_t erase, std::uint32_t seed,
                                        bool long_gaps) {
  fuzz::Choices choices(seed);
  KeyDecoder decoder(erase);
  std::vector<DecodedKey> presses;
  const auto take = [&](const std::vector<DecodedKey>& more) {
    presses.insert(presses.end(), more.begin(), more.end());
  };
  const auto gap_limit =
      static_cast<std::uint32_t>((long_gaps ? 2 * console::esc_timeout : console::esc_timeout) / 1ms);
  while (!bytes.empty()) {
    const std::size_t count = std::min<std::size_t>(bytes.size(), 1 + choices.below(16));
    const std::chrono::milliseconds gap(choices.below(gap_limit));
    if (long_gaps && choices.below(4) == 0) take(decoder.advance(gap));
    take(decoder.feed(bytes.substr(0, count), gap));
    if (decoder.pending()) FUZZ_CHECK(decoder.time_left().has_value(), "bytes waiting without a deadline");
    bytes.remove_prefix(count);
  }
  take(decoder.advance(console::esc_timeout));
  FUZZ_CHECK(!decoder.pending(), "bytes left undecided after the timeout");
  return presses;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::InputBytes input(data, size);
  const std::uint8_t erase = input.next() % 2 != 0 ? 0x08 : 0x7F;
  const std::uint32_t seed = input.next_word();
  const std::span<const std::uint8_t> rest = input.rest();
  const std::string bytes(rest.begin(), rest.end());

  const std::vector<DecodedKey> whole = decode_whole(bytes, erase);
  for (const DecodedKey& press : whole) check_press(press);
  // Without an escape sequence every key is a byte or a UTF-8 character, and
  // a key's entry is the PC table's for the key and its modifiers.
  if (bytes.find('\x1b') == std::string::npos) {
    for (const DecodedKey& press : whole) {
      if (press.key == Key::character || press.key == Key::unmappable_character) continue;
      FUZZ_CHECK(press.entry == console::pc_entry(press.key, press.modifiers),
                 "an entry not from the PC table");
    }
  }
  FUZZ_CHECK(decode_in_reads(bytes, erase, seed, false) == whole, "the read boundaries changed the presses");
  for (const DecodedKey& press : decode_in_reads(bytes, erase, seed, true)) check_press(press);
  return 0;
}
