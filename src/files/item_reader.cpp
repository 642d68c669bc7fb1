#include "files/item_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
  // Adds the bytes that fit; false when not all of them do.
  bool add_run(std::span<const std::uint8_t> run) {
    const std::size_t taken = std::min(run.size(), bytes_.size() - count_);
    std::copy_n(run.begin(), taken, bytes_.begin() + count_);
    count_ += taken;
    return taken == run.size();
  }
  std::size_t count() const { return count_; }
  std::span<const std::uint8_t> bytes() const { return std::span<const std::uint8_t>(bytes_).first(count_); }

 private:
  std::span<std::uint8_t, max_item_length> bytes_;
  std::size_t count_ = 0;
};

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

// After the LF that follows a quoted item and its blanks: an LF not directly
// followed by a CR is the line end and is consumed. An LF CR is left for the
// next item, which drops the pair and goes on as an unquoted item; a NUL in
// the CR's place is the same to every rule (dropped, not a blank, the start
// of an unquoted item, a byte for the end test), so the pair is left as that
// one byte, also when a refill came between the LF and the CR.
void consume_line_end_after_quote(ChannelBytes& bytes) {
  const std::optional<std::uint8_t> byte = bytes.next();
  if (byte == carriage_return) {
    bytes.push_back_as(nul);
  } else if (byte) {
    bytes.push_back();
  }
}

ItemBytes read_quoted(ChannelBytes& bytes, Collector& collected) {
  for (std::optional<std::uint8_t> byte = bytes.next(); byte && *byte != double_quote; byte = bytes.next()) {
    if (*byte == nul) continue;
    if (!collected.add(*byte)) return {ItemOutcome::too_long, {}};
  }
  const std::optional<std::uint8_t> after = next_after_blanks(bytes);
  if (after == carriage_return) {
    consume_line_feed(bytes);
  } else if (after == line_feed) {
    consume_line_end_after_quote(bytes);
  } else if (after && *after != comma) {
    bytes.push_back();
  }
  return {ItemOutcome::item, collected.bytes()};
}

// Bytes that an unquoted item collects as they are, with no rule of their
// own: all but comma, CR, LF, NUL and the end-of-data mark.
constexpr std::array<bool, 256> ordinary_bytes = [] {
  std::array<bool, 256> ordinary{};
  ordinary.fill(true);
  for (const std::uint8_t special : {comma, carriage_return, line_feed, nul, end_of_data_mark}) {
    ordinary[special] = false;
  }
  return ordinary;
}();

// Sixteen bytes compared lane by lane; the compilers turn these into
// vector instructions.
using Lanes = std::uint8_t __attribute__((vector_size(16)));
constexpr std::size_t lane_count = sizeof(Lanes);

// The lanes of the sixteen bytes at `at` that may hold a byte that is not
// ordinary: a byte below 20h or a comma (some ordinary bytes, like TAB, are
// below 20h too; the byte-by-byte look decides for them).
Lanes marked_lanes(const std::uint8_t* at) {
  static_assert(nul < blank && line_feed < blank && carriage_return < blank && end_of_data_mark < blank);
  Lanes lanes;
  std::memcpy(&lanes, at, sizeof lanes);
  return (lanes < blank) | (lanes == comma);
}

// One bit a lane of `marked` (whose lanes are all ones or all zeros), lane i
// in bit i: a single instruction where the host has one for it.
unsigned lane_bits(Lanes marked) {
#if defined(__SSE2__)
  return static_cast<unsigned>(_mm_movemask_epi8(std::bit_cast<__m128i>(marked)));
#else
  unsigned bits = 0;
  for (std::size_t lane = 0; lane < lane_count; ++lane) bits |= (marked[lane] & 1u) << lane;
  return bits;
#endif
}

// The index of the first of the sixteen bytes at `at` that may be one that
// is not ordinary; 16 when there is none.
std::size_t first_candidate(const std::uint8_t* at) {
  const unsigned bits = lane_bits(marked_lanes(at));
  return bits == 0 ? lane_count : static_cast<std::size_t>(std::countr_zero(bits));
}

// Whether none of the thirty-two bytes at `at` may be one that is not ordinary.
bool no_candidate_in_two(const std::uint8_t* at) {
  return lane_bits(marked_lanes(at) | marked_lanes(at + lane_count)) == 0;
}

// The length of the run of ordinary bytes at the start of `bytes`: thirty-two
// bytes at a time while none may be special, then sixteen at a time up to the
// first byte that may be, then byte by byte.
std::size_t ordinary_run_length(std::span<const std::uint8_t> bytes) {
  std::size_t length = 0;
  while (length + 2 * lane_count <= bytes.size() && no_candidate_in_two(bytes.data() + length)) {
    length += 2 * lane_count;
  }
  while (length + lane_count <= bytes.size()) {
    const std::size_t candidate = first_candidate(bytes.data() + length);
    length += candidate;
    if (candidate < lane_count) break;
  }
  while (length < bytes.size() && ordinary_bytes[bytes[length]]) ++length;
  return length;
}

// Collects the run of ordinary bytes at the start of the buffered bytes in
// one go; false when the item grows too long, the byte that did not fit
// being taken as next() would have taken it.
bool collect_ordinary_run(ChannelBytes& bytes, Collector& collected) {
  const std::span<const std::uint8_t> buffered = bytes.buffered();
  // After a run that reached the end of the buffer, the next byte comes with a refill.
  if (buffered.empty()) return true;
  const std::size_t length = ordinary_run_length(buffered);
  const std::size_t room = max_item_length - collected.count();
  if (!collected.add_run(buffered.first(length))) {
    bytes.skip(room + 1);
    return false;
  }
  bytes.skip(length);
  return true;
}

// The value of an unquoted item from its bytes: without its leading blanks
// and TABs and its trailing blanks; if it then starts with a double quote,
// what follows up to the next double quote.
std::span<const std::uint8_t> unquoted_value(std::span<const std::uint8_t> bytes) {
  std::size_t start = 0;
  std::size_t end = bytes.size();
  while (start < end && (bytes[start] == blank || bytes[start] == tab)) ++start;
  while (end > start && bytes[end - 1] == blank) --end;
  if (start < end && bytes[start] == double_quote) {
    std::size_t close = ++start;
    while (close < end && bytes[close] != double_quote) ++close;
    end = close;
  }
  return bytes.subspan(start).first(end - start);
}

// The count of bytes that an unquoted item takes from `buffered`, its
// comma, its CR and an LF right after it, or its LF, included, when its
// ordinary bytes end at `end` and its terminator lies in `buffered` too
// (with the byte after a CR or an LF, which decides whether the line end
// takes an LF, and whether an LF ends the item at all). Nothing when
// the item goes on past `buffered` or a byte with a rule of its own follows
// the run: the general rules decide then.
std::optional<std::size_t> taken_with_terminator(std::span<const std::uint8_t> buffered, std::size_t end) {
  if (end == buffered.size()) return std::nullopt;
  const std::uint8_t terminator = buffered[end];
  const std::size_t after = end + 1;
  if (terminator == comma) return after;
  // The end-of-data mark after a line end is left to next(), which ends the data there.
  if (after == buffered.size() || buffered[after] == end_of_data_mark) return std::nullopt;
  if (terminator == carriage_return) return buffered[after] == line_feed ? after + 1 : after;
  // An LF CR pair does not end the item.
  if (terminator == line_feed && buffered[after] != carriage_return) return after;
  return std::nullopt;
}

ItemBytes read_unquoted(ChannelBytes& bytes, Collector& collected) {
  for (;;) {
    // The ordinary bytes waiting in the buffer are taken without next(); the
    // bytes with a rule of their own and the refills go through it.
    if (!collect_ordinary_run(bytes, collected)) return {ItemOutcome::too_long, {}};
    const std::optional<std::uint8_t> byte = bytes.next();
    if (!byte) break;
    if (*byte == comma) break;
    if (*byte == carriage_return) {
      consume_line_feed(bytes);
      break;
    }
    if (*byte == line_feed) {
      // An LF directly followed by a CR: both are dropped and the item goes
      // on. Any other LF ends the item as a CR with its LF does.
      const std::optional<std::uint8_t> after = bytes.next();
      if (after == carriage_return) continue;
      if (after) bytes.push_back();
      break;
    }
    if (*byte == nul) continue;
    if (!collected.add(*byte)) return {ItemOutcome::too_long, {}};
  }
  return {ItemOutcome::item, unquoted_value(collected.bytes())};
}

// The item byte by byte from its first byte on, the blanks before it included.
ItemBytes read_item_from_start(ChannelBytes& bytes, std::span<std::uint8_t, max_item_length> collected) {
  Collector collector(collected);
  const std::optional<std::uint8_t> first = next_after_blanks(bytes);
  if (!first) return {ItemOutcome::past_end, {}};
  if (*first == double_quote) return read_quoted(bytes, collector);
  bytes.push_back();
  return read_unquoted(bytes, collector);
}

// The unquoted item whose first run of ordinary bytes, `run`, ends the
// buffered bytes or is followed by a byte with a rule of its own: the run is
// collected and taken, and the general rules read the rest. Mostly the run
// ended the buffer and the rest of the item lies wholly in the next one, with
// no byte in it that has a rule of its own: it is found there at once then.
ItemBytes read_unquoted_after_run(ChannelBytes& bytes, std::span<const std::uint8_t> run,
                                  std::span<std::uint8_t, max_item_length> collected) {
  Collector collector(collected);
  collector.add_run(run);
  bytes.skip(run.size());
  // next() refills the buffer; the byte it gave is left for the look at the new bytes.
  if (bytes.buffered().empty() && bytes.next()) {
    bytes.push_back();
    const std::span<const std::uint8_t> refilled = bytes.buffered();
    const std::size_t end = ordinary_run_length(refilled);
    if (const std::optional<std::size_t> taken = taken_with_terminator(refilled, end)) {
      collector.add_run(refilled.first(end));
      bytes.skip(*taken);
      return {ItemOutcome::item, unquoted_value(collector.bytes())};
    }
  }
  return read_unquoted(bytes, collector);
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

void ChannelBytes::push_back_as(std::uint8_t byte) {
  push_back();
  buffer_[state_.position] = byte;
}

namespace {

// The bodies of find_item_start and of read_item_value of a start found,
// inline in the general read_item_value as well.
[[gnu::always_inline]] inline ItemStart find_start(std::span<const std::uint8_t> buffered) {
  ItemStart start;
  while (start.first < buffered.size() && buffered[start.first] == blank) ++start.first;
  // A quoted item, and the end of the data after the blanks, go by the general rules.
  if (start.first == buffered.size() || buffered[start.first] == double_quote ||
      buffered[start.first] == end_of_data_mark) {
    start.from_start = true;
    return start;
  }
  // An unquoted item starts in the buffer: its first run of ordinary bytes is
  // found there, as read_unquoted would find it.
  const std::size_t end = start.first + ordinary_run_length(buffered.subspan(start.first));
  start.run = buffered.subspan(start.first).first(end - start.first);
  if (const std::optional<std::size_t> taken = taken_with_terminator(buffered, end)) {
    start.taken = *taken;
    start.value = unquoted_value(start.run);
  }
  return start;
}

[[gnu::always_inline]] inline ItemBytes read_value_from(ChannelBytes& bytes, const ItemStart& start,
                                                        std::span<std::uint8_t, max_item_length> collected) {
  if (start.from_start) return read_item_from_start(bytes, collected);
  if (start.taken != 0) {
    // Most items of a log lie wholly in the buffer: no copy is made of them here.
    bytes.skip(start.taken);
    return {ItemOutcome::item, start.value};
  }
  bytes.skip(start.first);
  return read_unquoted_after_run(bytes, start.run, collected);
}

}  // namespace

ItemStart find_item_start(std::span<const std::uint8_t> buffered) { return find_start(buffered); }

ItemBytes read_item_value(ChannelBytes& bytes, const ItemStart& start,
                          std::span<std::uint8_t, max_item_length> collected) {
  return read_value_from(bytes, start, collected);
}

ItemBytes read_item_value(ChannelBytes& bytes, std::span<std::uint8_t, max_item_length> collected) {
  return read_value_from(bytes, find_start(bytes.buffered()), collected);
}

ItemResult read_item_bytes(ChannelBytes& bytes, std::span<std::uint8_t, max_item_length> collected) {
  const ItemBytes found = read_item_value(bytes, collected);
  if (found.outcome != ItemOutcome::item) return {found.outcome};
  // The value may lie in the buffer or anywhere in `collected`: moved to its start.
  if (!found.value.empty()) std::memmove(collected.data(), found.value.data(), found.value.size());
  return {ItemOutcome::item, 0, static_cast<std::uint16_t>(found.value.size())};
}

bool at_end_of_data(ChannelBytes& bytes) {
  if (!bytes.next()) return true;
  bytes.push_back();
  return false;
}

}  // namespace files
