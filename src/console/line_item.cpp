/*
 * Cuts the single item out of a line as a view into the caller's bytes, valid only while they are.
 * Nothing is returned for a comma outside quotes or for stray bytes behind the closing quote.
 */
#include "console/line_item.h"

#include <algorithm>

namespace console {
namespace {

constexpr std::uint8_t quote = 0x22;
constexpr std::uint8_t comma = 0x2C;
constexpr std::uint8_t blank = 0x20;

bool is_item_gap(std::uint8_t byte) { return byte == blank || byte == 0x09 || byte == 0x0A; }

}  // namespace

std::optional<std::span<const std::uint8_t>> item_of_line(std::span<const std::uint8_t> line) {
  const auto begin = std::find_if_not(line.begin(), line.end(), is_item_gap);
  // An empty or blank line is accepted as an empty item.
  if (begin == line.end()) return line.subspan(line.size());
  if (*begin == quote) {
    const auto first = begin + 1;
    const auto closing = std::find(first, line.end(), quote);
    const std::span<const std::uint8_t> item(first, closing);
    // Without a closing quote the item runs to the line's end, trailing blanks included.
    if (closing == line.end()) return item;
    if (!std::all_of(closing + 1, line.end(), is_item_gap)) return std::nullopt;
    return item;
  }
  const auto stop = std::find(begin, line.end(), comma);
  if (stop != line.end()) return std::nullopt;
  // Only blanks are cut off the end: a trailing TAB is part of the item.
  auto last = stop;
  while (last != begin && *(last - 1) == blank) --last;
  return std::span<const std::uint8_t>(begin, last);
}

}  // namespace console
