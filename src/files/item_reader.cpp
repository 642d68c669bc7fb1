#include "files/item_reader.h"

#include <cassert>

namespace files {
namespace {

constexpr std::uint8_t blank = 0x20;
constexpr std::uint8_t tab = 0x09;
constexpr std::uint8_t line_feed = 0x0A;
constexpr std::uint8_t carriage_return = 0x0D;
constexpr std::uint8_t nul = 0x00;
constexpr std::uint8_t double_quote = 0x22;
constexpr std::uint8_t comma = 0x2C;

// The collected bytes of one item, bounded by max_item_length.
class Collector {
 public:
  explicit Collector(std::span<std::uint8_t, max_item_length> bytes) : bytes_(bytes) {}

  // False when the item would grow beyond max_item_length.
  bool add(std::uint8_t byte) {
    if (count_ == bytes_.size()) return false;
    bytes_[count_++] = byte;
    return true;
  }
  std::size_t count() const { return count_; }
  std::uint8_t operator[](std::size_t i) const { return bytes_[i]; }

 private:
  std::span<std::uint8_t, max_item_length> bytes_;
  std::size_t count_ = 0;
};

ItemResult item(std::size_t start, std::size_t end) {
  return {ItemOutcome::item, static_cast<std::uint16_t>(start), static_cast<std::uint16_t>(end - start)};
}

std::optional<std::uint8_t> next_after_blanks(ChannelBytes& bytes) {
  std::optional<std::uint8_t> byte = bytes.next();
  while (byte == blank) byte = bytes.next();
  return byte;
}

// After a CR that ends an item: an LF right after it belongs to the same line end.
void consume_line_feed(ChannelBytes& bytes) {
  const std::optional<std::uint8_t> byte = bytes.next();
  if (byte && *byte != line_feed) bytes.push_back();
}

ItemResult read_quoted(ChannelBytes& bytes, Collector& collected) {
  for (std::optional<std::uint8_t> byte = bytes.next(); byte && *byte != double_quote; byte = bytes.next()) {
    if (*byte == nul) continue;
    if (!collected.add(*byte)) return {ItemOutcome::too_long};
  }
  const std::optional<std::uint8_t> after = next_after_blanks(bytes);
  if (after == carriage_return) {
    consume_line_feed(bytes);
  } else if (after && *after != comma) {
    bytes.push_back();
  }
  return item(0, collected.count());
}

ItemResult read_unquoted(ChannelBytes& bytes, Collector& collected) {
  bool after_line_feed = false;
  for (std::optional<std::uint8_t> byte = bytes.next(); byte; byte = bytes.next()) {
    if (*byte == comma) break;
    if (*byte == carriage_return) {
      // A CR right after LF bytes is part of an LF CR pair, which never ends an item.
      if (after_line_feed) {
        after_line_feed = false;
        continue;
      }
      consume_line_feed(bytes);
      break;
    }
    if (*byte == line_feed) {
      after_line_feed = true;
      continue;
    }
    after_line_feed = false;
    if (*byte == nul) continue;
    if (!collected.add(*byte)) return {ItemOutcome::too_long};
  }
  std::size_t start = 0;
  std::size_t end = collected.count();
  while (start < end && (collected[start] == blank || collected[start] == tab)) ++start;
  while (end > start && collected[end - 1] == blank) --end;
  if (start < end && collected[start] == double_quote) {
    std::size_t close = ++start;
    while (close < end && collected[close] != double_quote) ++close;
    end = close;
  }
  return item(start, end);
}

}  // namespace

bool ChannelBytes::refill() {
  const std::size_t count = refill_.refill(buffer_);
  assert(count <= buffer_.size());
  if (count == 0) {
    state_.data_remains = false;
    return false;
  }
  state_.filled = static_cast<std::uint16_t>(count);
  state_.position = 0;
  return true;
}

// The byte 1Ah of a disk file is not delivered: it stays in the buffer and
// the data ends for good.
std::optional<std::uint8_t> ChannelBytes::end_at_mark() {
  --state_.position;
  state_.data_remains = false;
  return std::nullopt;
}

void ChannelBytes::push_back() {
  assert(state_.position > 0);
  --state_.position;
}

ItemResult read_item_bytes(ChannelBytes& bytes, std::span<std::uint8_t, max_item_length> collected) {
  Collector collector(collected);
  const std::optional<std::uint8_t> first = next_after_blanks(bytes);
  if (!first) return {ItemOutcome::past_end};
  if (*first == double_quote) return read_quoted(bytes, collector);
  bytes.push_back();
  return read_unquoted(bytes, collector);
}

bool at_end_of_data(ChannelBytes& bytes) {
  if (!bytes.next()) return true;
  bytes.push_back();
  return false;
}

}  // namespace files
