/*
 * Replays the reading phase over bytes already in memory and collects what it finds in a summary.
 * The bytes pass through the same item reader and end test that a channel uses, so items are split
 * here as they are there. From the third item on, the two coordinate fields are cut out and
 * tested, and a failed test leaves a warning with its line and point number. Line ends and line
 * numbers come from separate passes over the data in front of the end mark.
 */
#include "conversion/log_summary.h"

#include <algorithm>
#include <array>
#include <memory>

#include "conversion/overlay_file.h"
#include "files/channels.h"
#include "files/item_reader.h"

namespace conversion {
namespace {

constexpr std::uint8_t carriage_return = 0x0D;
constexpr std::uint8_t line_feed = 0x0A;

// The bytes, handed out as a channel's refills would hand out a file's.
class MemoryRefill final : public files::Refill {
 public:
  explicit MemoryRefill(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t refill(std::span<std::uint8_t> buffer) override {
    // Once everything has been handed out the count is 0, which tells the reader that no more data
    // come.
    const std::size_t count = std::min(buffer.size(), bytes_.size() - given_);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(given_), count, buffer.begin());
    given_ += count;
    return count;
  }
  // Counts the bytes moved into the channel's buffer, which can be ahead of the bytes the reader
  // has taken from it.
  std::size_t given() const { return given_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t given_ = 0;
};

// Counts the lines up to a position: an LF ends a line, and so does a CR
// that no LF follows.
class LineCounter {
 public:
  explicit LineCounter(std::span<const std::uint8_t> data) : data_(data) {}

  // The number of the line that the byte at `position` stands on.
  long line_at(std::size_t position) {
    // The scan resumes where the last call stopped, so positions must not decrease from call to
    // call; a smaller one would get the line already reached. One pass over the data thus serves
    // all the warnings.
    for (; at_ < position && at_ < data_.size(); ++at_) {
      const std::uint8_t byte = data_[at_];
      if (byte == line_feed) ++line_;
      if (byte == carriage_return && (at_ + 1 >= data_.size() || data_[at_ + 1] != line_feed)) ++line_;
    }
    return line_;
  }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t at_ = 0;
  long line_ = 1;
};

LineEnds line_ends_of(std::span<const std::uint8_t> data) {
  bool cr_lf = false;
  bool lf = false;
  bool cr = false;
  for (std::size_t at = 0; at < data.size(); ++at) {
    // The condition picks which of the two flags is set: an LF right after a CR belongs to a pair,
    // any other stands alone.
    if (data[at] == line_feed) (at > 0 && data[at - 1] == carriage_return ? cr_lf : lf) = true;
    if (data[at] == carriage_return && (at + 1 >= data.size() || data[at + 1] != line_feed)) cr = true;
  }
  const int kinds = int{cr_lf} + int{lf} + int{cr};
  if (kinds == 0) return LineEnds::none;
  if (kinds > 1) return LineEnds::mixed;
  return cr_lf ? LineEnds::cr_lf : lf ? LineEnds::lf : LineEnds::cr;
}

// The part of an item from the 1-based character `first`, at most `length`
// long, as the overlay's substring takes it.
std::string field_of(std::span<const std::uint8_t> item, std::size_t first, std::size_t length) {
  // Without this test the subtraction below would wrap around for an item that ends before the
  // field. An item of 120 characters with first 117 and length 9 gives its last 4 characters, as
  // 120 - 116 = 4.
  if (item.size() < first) return {};
  const auto from = item.begin() + static_cast<std::ptrdiff_t>(first - 1);
  return std::string(from, from + static_cast<std::ptrdiff_t>(std::min(length, item.size() - (first - 1))));
}

}  // namespace

bool is_plain_decimal(const std::string& field) {
  // A field cut short by the end of its item fails here, so the loop below can rely on nine
  // characters.
  if (field.size() != static_cast<std::size_t>(coordinate_length)) return false;
  std::size_t at = field.find_first_not_of(' ');
  if (at == std::string::npos) return false;
  if (field[at] == '-' || field[at] == '+') ++at;
  bool digit_before = false;
  bool point_seen = false;
  // Tells whether the latest character was a digit. A point clears it, so "12345678." is refused
  // while " 11.57654" passes; a sign with nothing after it leaves it false too.
  bool digit_last = false;
  for (; at < field.size(); ++at) {
    const char c = field[at];
    if (c >= '0' && c <= '9') {
      digit_before = digit_last = true;
    } else if (c == '.' && digit_before && !point_seen) {
      point_seen = true;
      digit_last = false;
    } else {
      return false;
    }
  }
  return digit_last;
}

LogSummary summarize_log(std::span<const std::uint8_t> bytes, bool character_device) {
  LogSummary summary;
  std::span<const std::uint8_t> data = bytes;
  if (!character_device) {
    // When there is no mark, find gives the end and data covers all the bytes.
    const auto mark = std::find(bytes.begin(), bytes.end(), files::end_of_data_mark);
    data = bytes.first(static_cast<std::size_t>(mark - bytes.begin()));
  }
  summary.line_ends = line_ends_of(data);

  // The refill gets all the bytes, not the shortened data: finding the end mark is left to the
  // channel, as in a real read.
  MemoryRefill refill(bytes);
  std::array<std::uint8_t, files::disk_buffer_size> buffer{};
  files::ReadState state;
  state.character_device = character_device;
  // A device channel has a one-byte buffer, so the replay refills in the same steps.
  const std::size_t buffer_size = character_device ? 1 : buffer.size();
  files::ChannelBytes channel(std::span<std::uint8_t>(buffer).first(buffer_size), state, refill);
  const auto collected = std::make_unique<std::array<std::uint8_t, files::max_item_length>>();
  LineCounter lines(data);
  // As the reading phase reads: an item, then the test for the end.
  for (;;) {
    // Bytes handed out less those still unread in the buffer give the offset of the next unread
    // byte: with 100 given, 100 filled and position 40, the item starts at 100 - 60 = 40. It must
    // be taken before the read moves the position.
    const std::size_t start = refill.given() - (state.filled - state.position);
    const files::ItemResult item = files::read_item_bytes(channel, *collected);
    if (item.outcome != files::ItemOutcome::item) {
      summary.ends_refused = true;
      break;
    }
    ++summary.items;
    // Items 1 and 2 are the headers. Item 3 is the first track point and has number 0 in the
    // overlay, hence items - 3 below.
    if (summary.items > 2) {
      const std::span<const std::uint8_t> value =
          std::span<const std::uint8_t>(*collected).subspan(item.start, item.length);
      PointFields fields{field_of(value, static_cast<std::size_t>(x_text_start), coordinate_length),
                         field_of(value, static_cast<std::size_t>(y_text_start), coordinate_length)};
      const bool x_plain = is_plain_decimal(fields.x);
      const bool y_plain = is_plain_decimal(fields.y);
      if (!x_plain || !y_plain) {
        summary.warnings.push_back({lines.line_at(start), summary.items - 3, fields, x_plain, y_plain});
      }
      // The first point is copied before the move on the next line empties the fields. With a
      // single point, both hold the same values.
      if (!summary.first_point) summary.first_point = fields;
      summary.last_point = std::move(fields);
    }
    // The test follows the item, as in read_log, so a read is tried even when the log is empty.
    if (files::at_end_of_data(channel)) break;
  }
  return summary;
}

const char* line_ends_name(LineEnds kind) {
  switch (kind) {
    case LineEnds::none: return "no";
    case LineEnds::cr_lf: return "CR LF";
    case LineEnds::lf: return "LF";
    case LineEnds::cr: return "CR";
    case LineEnds::mixed: return "mixed";
  }
  // Reached only by a value that is none of the enumerators.
  return "";
}

}  // namespace conversion
