// The finished line of a line entry taken as one text item.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace console {

// The one item of a typed line, or nothing when the line is refused.
// Blanks, TABs and LF bytes before the item are passed over. An item in
// double quotes runs to the next double quote (or the end of the line) and
// may hold commas; only blanks, TABs and LF bytes may follow it. Any other
// item runs to the end of the line, less its trailing blanks; a comma in it
// refuses the line, since it would begin a second item. The result views
// the bytes of `line`.
std::optional<std::span<const std::uint8_t>> item_of_line(std::span<const std::uint8_t> line);

}  // namespace console
