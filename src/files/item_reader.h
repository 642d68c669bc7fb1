// The bytes of a channel open for reading and the rules that cut them into
// text items, apart from any file or text space: a buffer with its fill and
// position, refilled through a Refill, and the item rules over it. The same
// bytes give the same items wherever the refills cut them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace files {

// Items of more collected bytes fail with error 5.
inline constexpr std::size_t max_item_length = 32766;
// In a disk file this byte ends the data; it and all after it stay unread.
inline constexpr std::uint8_t end_of_data_mark = 0x1A;

// Fills a channel's buffer from its file: gives the number of bytes placed
// at the buffer's start, 0 at the end of the file. A failure does not return.
class Refill {
 public:
  virtual std::size_t refill(std::span<std::uint8_t> buffer) = 0;

 protected:
  ~Refill() = default;
};

// How far a channel's buffer has been read.
struct ReadState {
  std::uint16_t filled = 0;    // valid bytes in the buffer
  std::uint16_t position = 0;  // index of the next byte to take
  bool data_remains = true;    // cleared for good at the end of the data
  bool character_device = false;
};

// Whether `byte` ends the data: the byte 1Ah does in a disk file, never on a
// character device.
inline bool ends_data(std::uint8_t byte, const ReadState& state) {
  return byte == end_of_data_mark && !state.character_device;
}

// Whether the next byte is waiting in the buffer and is no end of the data:
// then more data follows, known without a refill.
inline bool data_byte_waiting(std::span<const std::uint8_t> buffer, const ReadState& state) {
  return state.data_remains && state.position < state.filled && !ends_data(buffer[state.position], state);
}

// The bytes of `buffer` that the next reads give without a refill, by the
// reading state (empty once the end is met); a byte 1Ah among them ends the
// data there.
inline std::span<const std::uint8_t> buffered_bytes(std::span<const std::uint8_t> buffer,
                                                    const ReadState& state) {
  if (!state.data_remains) return {};
  return {buffer.data() + state.position, static_cast<std::size_t>(state.filled - state.position)};
}

// The bytes of one channel in order. The buffer's size is the channel's
// buffer size (512 for a disk file, 1 for a character device).
class ChannelBytes {
 public:
  ChannelBytes(std::span<std::uint8_t> buffer, ReadState& state, Refill& refill)
      : buffer_(buffer), state_(state), refill_(refill) {}

  // The next byte; nothing at the end of the data: the file's end, or a
  // byte 1Ah of a disk file. Once the end is met, nothing is asked of the
  // file again.
  std::optional<std::uint8_t> next() {
    if (!state_.data_remains || (state_.position == state_.filled && !refill())) return std::nullopt;
    const std::uint8_t byte = buffer_[state_.position++];
    if (ends_data(byte, state_)) return end_at_mark();
    return byte;
  }
  // The byte that next() gave last is given again by the following next().
  void push_back();
  // As push_back(), and the following next() gives `byte` in its place.
  void push_back_as(std::uint8_t byte);
  // The bytes that the following next() calls give from the buffer without
  // a refill (empty once the end is met). The caller may take some of them
  // at once with skip(); a byte 1Ah among them is for next() to handle.
  std::span<const std::uint8_t> buffered() const { return buffered_bytes(buffer_, state_); }
  // Takes `count` bytes of buffered() as if next() had given them.
  void skip(std::size_t count) { state_.position = static_cast<std::uint16_t>(state_.position + count); }

 private:
  std::span<std::uint8_t> buffer_;
  ReadState& state_;
  Refill& refill_;

  // Fills the buffer again; false at the end of the data.
  bool refill();
  std::optional<std::uint8_t> end_at_mark();
};

enum class ItemOutcome : std::uint8_t {
  item,      // the value is collected[start, start + length)
  past_end,  // nothing but blanks before the end of the data (error 62)
  too_long,  // more than max_item_length collected bytes (error 5)
};

struct ItemResult {
  ItemOutcome outcome = ItemOutcome::item;
  std::uint16_t start = 0;
  std::uint16_t length = 0;
};

// The value of an item read, where it lies.
struct ItemBytes {
  ItemOutcome outcome = ItemOutcome::item;
  std::span<const std::uint8_t> value;  // empty unless outcome is item
};

// The item rules. An item is read with its terminator; nothing after that is
// taken.
// - Blanks before it are passed over; the end of the data before any other
//   byte is past_end. The first other byte decides the form.
// - A quoted item ("...") takes every byte up to the next double quote or
//   the end of the data. Then blanks are passed over, and a comma, a CR with
//   an LF right after it, or an LF not directly followed by a CR, is
//   consumed; an LF CR, and any other byte, are left for the next item.
// - An unquoted item starts with that first byte and ends at a comma
//   (consumed), at a CR (consumed, with an LF right after it), at an LF not
//   directly followed by a CR (consumed) or at the end of the data. An LF
//   directly followed by a CR is dropped with that CR, and the item goes on.
//   Its value is what it collected without the leading blanks and TABs and
//   the trailing blanks (a TAB at the end stays); if that starts with a
//   double quote, the value is what follows up to the next double quote.
// - NUL bytes are dropped everywhere.
// - More than max_item_length collected bytes (the trailing blanks of an
//   unquoted item included) are too_long, found at the byte that does not
//   fit, which is taken.
//
// Two ways run these rules, and a caller may take any item either way: both
// give the same value and leave the same reading state. Between calls the
// channel keeps only its buffer and its ReadState, which nothing else
// changes; at_end_of_data may come between items any number of times.

// Reads the next item from the channel's bytes, refilling the buffer as the
// rules ask; the value lies in `collected`, valid until it is used again.
ItemBytes read_item_value(ChannelBytes& bytes, std::span<std::uint8_t, max_item_length> collected);

// An item found in the bytes waiting in a buffer.
struct BufferedItem {
  std::size_t taken = 0;                // the bytes it takes, its terminator included
  std::span<const std::uint8_t> value;  // in the buffer, valid until it is refilled
};

// The next item when the rules decide it within `buffered`, the bytes that
// reading gives without a refill (buffered_bytes of the reading state), and
// its value lies there in one piece: an unquoted item whose collected bytes
// run up to its terminator with no byte dropped, and no byte 1Ah before the
// terminator or as the byte after it that the terminator's rule looks at.
// Nothing is taken: advancing the position by `taken` takes the item, as
// read_item_value would have. Otherwise nothing, and read_item_value reads
// the item from the same state.
std::optional<BufferedItem> find_buffered_item(std::span<const std::uint8_t> buffered);

// The next item as a channel reads it: found in the buffer when it lies
// there, else read by read_item_value; the value moved to the start of
// `collected`.
ItemResult read_item_bytes(ChannelBytes& bytes, std::span<std::uint8_t, max_item_length> collected);

// Whether nothing but the end of the data follows; reads one byte ahead at most.
bool at_end_of_data(ChannelBytes& bytes);

}  // namespace files
