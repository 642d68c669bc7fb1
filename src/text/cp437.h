// The glyphs of code page 437 in UTF-8, for every place where the bytes of a
// text leave the program towards something that reads Unicode: the names
// handed to the host's file system and the terminal.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace text {

// The UTF-8 form (one to three bytes) of the glyph that the byte shows in
// code page 437. 20h to 7Eh are ASCII; 01h to 1Fh and 7Fh are the display's
// pictures of the control bytes (01h is ☺, 7Fh is ⌂), so no byte ever turns
// into a control character; 00h shows as a blank, FFh as a no-break space.
std::string_view utf8_of_cp437(std::uint8_t byte);
// The other way round: the byte whose glyph is the code point; nothing when
// no byte shows it. The blank is 20h, never 00h.
std::optional<std::uint8_t> cp437_of_code_point(char32_t code_point);

}  // namespace text
