#include "console/typed_cp437.h"

#include <array>
#include <string>

#include "text/cp437.h"
#include "text/utf8.h"

namespace console {
namespace {

struct LookAlike {
  std::string_view utf8;
  std::uint8_t byte;
};

constexpr std::array<LookAlike, 3> look_alikes = {{
    {"\u03B2", 0xE1},  // Greek small beta for the sharp s
    {"\u03BC", 0xE6},  // Greek small mu for the micro sign
    {"\u2126", 0xEA},  // ohm sign for the capital omega
}};

}  // namespace

std::optional<std::uint8_t> cp437_of_utf8(std::string_view character) {
  // From 01h: 00h shares the blank's glyph, and a typed blank is 20h.
  for (int byte = 1; byte <= 0xFF; ++byte) {
    if (text::utf8_of_cp437(static_cast<std::uint8_t>(byte)) == character)
      return static_cast<std::uint8_t>(byte);
  }
  for (const LookAlike& alike : look_alikes) {
    if (alike.utf8 == character) return alike.byte;
  }
  return std::nullopt;
}

std::optional<std::uint8_t> cp437_of_code_point(char32_t code_point) {
  if (code_point > 0x10FFFF) return std::nullopt;
  return cp437_of_utf8(text::utf8_of(code_point));
}

}  // namespace console
