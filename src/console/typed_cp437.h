// Typed characters into code page 437: the reverse of the glyph table that
// the painter shows the screen with.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace console {

// The byte whose glyph the UTF-8 character is; nothing when code page 437
// has no such glyph. A blank is 20h, never 00h; a few look-alikes (Greek
// beta for the sharp s, Greek mu for the micro sign, the ohm sign for the
// capital omega) count as that glyph.
std::optional<std::uint8_t> cp437_of_utf8(std::string_view character);
// The same for a code point (the key codes of the CSI u form).
std::optional<std::uint8_t> cp437_of_code_point(char32_t code_point);

}  // namespace console
