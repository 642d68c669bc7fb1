// What a log's bytes convert into, told from the bytes alone by the item
// rules of the reading phase: the items and their line numbers, the kind of
// line ends, the first and the last track point, and the points whose
// coordinate fields are not plain decimal numbers. For --check and -v.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace conversion {

enum class LineEnds : std::uint8_t { none, cr_lf, lf, cr, mixed };

// The coordinate fields of one track point, as the overlay takes them.
struct PointFields {
  std::string x;  // characters 117 to 125 of the item: the longitude
  std::string y;  // characters 128 to 136: the latitude
};

// A track point whose fields are not plain decimal numbers.
struct FieldWarning {
  long line = 0;   // the line on which its item starts, counted from 1
  long point = 0;  // its number in the overlay, counted from 0
  PointFields fields;
  bool x_plain = false;
  bool y_plain = false;
};

struct LogSummary {
  long items = 0;  // the items that the reading phase takes
  // The items that the bytes end with when they end inside an item that
  // the reading phase would refuse (62: nothing but blanks; 5: too long).
  bool ends_refused = false;
  LineEnds line_ends = LineEnds::none;
  std::optional<PointFields> first_point;
  std::optional<PointFields> last_point;
  std::vector<FieldWarning> warnings;

  long points() const { return items - 2; }
};

// Whether a coordinate field is a plain decimal number: all nine
// characters, blanks first if any, then an optional sign, digits and at most
// one "." between digits.
bool is_plain_decimal(const std::string& field);

// The summary of a log whose data are `bytes` (all that the reading phase
// read of it; a byte 1Ah ends a disk file's data there, not a device's).
LogSummary summarize_log(std::span<const std::uint8_t> bytes, bool character_device);

// "CR LF", "LF", "CR", "mixed", or "no" (no line end at all).
const char* line_ends_name(LineEnds kind);

}  // namespace conversion
