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

// What one byte of an unquoted item does, by the rules of read_item_value.
enum class Step : std::uint8_t {
  collect,    // collected
  drop,       // a NUL: dropped
  drop_pair,  // an LF directly followed by a CR: both dropped
  end,        // a comma, a CR without an LF after it, any other LF: ends the item, consumed
  end_pair,   // a CR with an LF right after it: ends the item, both consumed
};

// Whether the step of `byte` depends on the byte after it.
constexpr bool looks_ahead(std::uint8_t byte) { return byte == carriage_return || byte == line_feed; }

// The step of `byte`; `after` is the byte after it where looks_ahead says
// that it counts (nothing at the end of the data).
constexpr Step unquoted_step(std::uint8_t byte, std::optional<std::uint8_t> after) {
  switch (byte) {
    case comma: return Step::end;
    case carriage_return: return after == line_feed ? Step::end_pair : Step::end;
    case line_feed: return after == carriage_return ? Step::drop_pair : Step::end;
    case nul: return Step::drop;
    default: return Step::collect;
  }
}

// The ordinary bytes: those that an unquoted item collects as they come
// (all but comma, CR, LF and NUL), less the byte 1Ah, which next() decides
// on (the end of a disk file's data, a device's byte like any other).
// Runs of them are taken from the buffer at once, as if one by one.
constexpr std::array<bool, 256> ordinary_bytes = [] {
  std::array<bool, 256> ordinary{};
  for (unsigned byte = 0; byte < ordinary.size(); ++byte) {
    ordinary[byte] = unquoted_step(static_cast<std::uint8_t>(byte), std::nullopt) == Step::collect &&
                     byte != end_of_data_mark;
  }
  return ordinary;
}();

// Whether `byte` is a candidate of the scan below: a byte below 20h or a
// comma. Some ordinary bytes, like TAB, are candidates too; the look byte
// by byte decides for them.
constexpr bool scan_candidate(std::uint8_t byte) { return byte < blank || byte == comma; }

// Every byte that is not ordinary is a candidate of the scan.
static_assert([] {
  for (unsigned byte = 0; byte < ordinary_bytes.size(); ++byte) {
    if (!ordinary_bytes[byte] && !scan_candidate(static_cast<std::uint8_t>(byte))) return false;
  }
  return true;
}());

// Sixteen bytes looked at as one value, compared lane by lane.
using Lanes = std::uint8_t __attribute__((vector_size(16)));
constexpr std::size_t lane_count = sizeof(Lanes);

// The lanes of the sixteen bytes at `at` that hold a scan candidate.
Lanes marked_lanes(const std::uint8_t* at) {
  Lanes lanes;
  std::memcpy(&lanes, at, sizeof lanes);
  return (lanes < blank) | (lanes == comma);
}

// One bit a lane of `marked` (whose lanes are all ones or all zeros), lane i
// in bit i.
unsigned lane_bits(Lanes marked) {
#if defined(__SSE2__)
  return static_cast<unsigned>(_mm_movemask_epi8(std::bit_cast<__m128i>(marked)));
#else
  unsigned bits = 0;
  for (std::size_t lane = 0; lane < lane_count; ++lane) bits |= (marked[lane] & 1u) << lane;
  return bits;
#endif
}

// The index of the first scan candidate of the sixteen bytes at `at`; 16
// when there is none.
std::size_t first_candidate(const std::uint8_t* at) {
  const unsigned bits = lane_bits(marked_lanes(at));
  return bits == 0 ? lane_count : static_cast<std::size_t>(std::countr_zero(bits));
}

// Whether none of the thirty-two bytes at `at` is a scan candidate.
bool no_candidate_in_two(const std::uint8_t* at) {
  return lane_bits(marked_lanes(at) | marked_lanes(at + lane_count)) == 0;
}

// The length of the run of ordinary bytes at the start of `bytes`: thirty-two
// bytes at a time while none is a candidate, then sixteen at a time up to the
// first candidate, then byte by byte.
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

// Reading with refills: the rules byte by byte through ChannelBytes, with
// the ordinary bytes waiting in the buffer taken as one run.

std::optional<std::uint8_t> next_after_blanks(ChannelBytes& bytes) {
  std::optional<std::uint8_t> byte = bytes.next();
  while (byte == blank) byte = bytes.next();
  return byte;
}

// The bytes after a quoted item and its blanks, `after` the first of them:
// a comma, a CR with an LF right after it, or an LF not directly followed
// by a CR, are consumed; any other byte is left for the next item. An LF CR
// is left too: the next item drops the pair and goes on as an unquoted
// item, as it does after a NUL, so the pair is left as a NUL in the CR's
// place: one byte back, also when a refill came between the LF and the CR.
void consume_after_quoted(ChannelBytes& bytes, std::optional<std::uint8_t> after) {
  if (!after || *after == comma) return;
  if (*after == carriage_return) {
    const std::optional<std::uint8_t> line_feed_after = bytes.next();
    if (line_feed_after && *line_feed_after != line_feed) bytes.push_back();
  } else if (*after == line_feed) {
    const std::optional<std::uint8_t> carriage_return_after = bytes.next();
    if (carriage_return_after == carriage_return) {
      bytes.push_back_as(nul);
    } else if (carriage_return_after) {
      bytes.push_back();
    }
  } else {
    bytes.push_back();
  }
}

ItemBytes read_quoted(ChannelBytes& bytes, Collector& collected) {
  for (std::optional<std::uint8_t> byte = bytes.next(); byte && *byte != double_quote; byte = bytes.next()) {
    if (*byte == nul) continue;
    if (!collected.add(*byte)) return {ItemOutcome::too_long, {}};
  }
  consume_after_quoted(bytes, next_after_blanks(bytes));
  return {ItemOutcome::item, collected.bytes()};
}

// Collects the run of ordinary bytes at the start of the buffered bytes as
// if next() gave them one by one; false when the item grows too long, the
// byte that did not fit being taken.
bool collect_ordinary_run(ChannelBytes& bytes, Collector& collected) {
  const std::span<const std::uint8_t> buffered = bytes.buffered();
  const std::size_t length = ordinary_run_length(buffered);
  const std::size_t room = max_item_length - collected.count();
  if (!collected.add_run(buffered.first(length))) {
    bytes.skip(room + 1);
    return false;
  }
  bytes.skip(length);
  return true;
}

ItemBytes read_unquoted(ChannelBytes& bytes, Collector& collected) {
  for (;;) {
    if (!collect_ordinary_run(bytes, collected)) return {ItemOutcome::too_long, {}};
    // A byte with a rule of its own, or the first byte after a refill.
    const std::optional<std::uint8_t> byte = bytes.next();
    if (!byte) break;
    const std::optional<std::uint8_t> after = looks_ahead(*byte) ? bytes.next() : std::nullopt;
    const Step step = unquoted_step(*byte, after);
    if (step == Step::collect) {
      if (!collected.add(*byte)) return {ItemOutcome::too_long, {}};
    } else if (step == Step::end || step == Step::end_pair) {
      // A byte looked at after a line end that does not take it is left.
      if (step == Step::end && after) bytes.push_back();
      break;
    }
  }
  return {ItemOutcome::item, unquoted_value(collected.bytes())};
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

ItemBytes read_item_value(ChannelBytes& bytes, std::span<std::uint8_t, max_item_length> collected) {
  Collector collector(collected);
  const std::optional<std::uint8_t> first = next_after_blanks(bytes);
  if (!first) return {ItemOutcome::past_end, {}};
  if (*first == double_quote) return read_quoted(bytes, collector);
  bytes.push_back();
  return read_unquoted(bytes, collector);
}

// The rules of read_item_value run over the buffered bytes alone, up to the
// first point where they would refill, meet a byte 1Ah, or drop a byte.
std::optional<BufferedItem> find_buffered_item(std::span<const std::uint8_t> buffered) {
  std::size_t first = 0;
  while (first < buffered.size() && buffered[first] == blank) ++first;
  // A quoted item's value never lies in the buffer as it stands.
  if (first == buffered.size() || buffered[first] == double_quote) return std::nullopt;
  const std::size_t end = first + ordinary_run_length(buffered.subspan(first));
  if (end == buffered.size()) return std::nullopt;
  const std::uint8_t byte = buffered[end];
  std::optional<std::uint8_t> after;
  if (looks_ahead(byte)) {
    if (end + 1 == buffered.size()) return std::nullopt;
    after = buffered[end + 1];
  }
  // A byte 1Ah is for next(): the end of a disk file's data, a device's byte.
  if (byte == end_of_data_mark || after == end_of_data_mark) return std::nullopt;
  const std::span<const std::uint8_t> run = buffered.subspan(first, end - first);
  switch (unquoted_step(byte, after)) {
    case Step::end: return BufferedItem{end + 1, unquoted_value(run)};
    case Step::end_pair: return BufferedItem{end + 2, unquoted_value(run)};
    default: return std::nullopt;
  }
}

ItemResult read_item_bytes(ChannelBytes& bytes, std::span<std::uint8_t, max_item_length> collected) {
  ItemBytes found;
  if (const std::optional<BufferedItem> item = find_buffered_item(bytes.buffered())) {
    bytes.skip(item->taken);
    found.value = item->value;
  } else {
    found = read_item_value(bytes, collected);
    if (found.outcome != ItemOutcome::item) return {found.outcome};
  }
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
