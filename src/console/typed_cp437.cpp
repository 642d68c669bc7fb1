#include "console/typed_cp437.h"

#include <array>
#include <string>

#include "text/cp437.h"
#include "text/utf8.h"

namespace console {
namespace {

struct LookAlike {
  char32_t code_point;
  std::uint8_t byte;
};

constexpr std::array<LookAlike, 3> look_alikes = {{
    {U'\u03B2', 0xE1},  // Greek small beta for the sharp s
    {U'\u03BC', 0xE6},  // Greek small mu for the micro sign
    {U'\u2126', 0xEA},  // ohm sign for the capital omega
}};

constexpr char32_t max_code_point = 0x10FFFF;

// The code point that `character` is the UTF-8 form of; nothing for
// anything but exactly one character in its shortest form.
std::optional<char32_t> single_code_point(std::string_view character) {
  if (character.empty()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(character[0]);
  const std::size_t length = lead < 0x80   ? 1
                             : lead < 0xC0 ? 0
                             : lead < 0xE0 ? 2
                             : lead < 0xF0 ? 3
                             : lead < 0xF8 ? 4
                                           : 0;
  if (length == 0 || character.size() != length) return std::nullopt;
  constexpr unsigned char lead_bits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t code_point = lead & lead_bits[length];
  for (std::size_t i = 1; i < length; ++i) {
    code_point = (code_point << 6) | (static_cast<unsigned char>(character[i]) & 0x3F);
  }
  // Encoding it again shows bad continuation bytes and overlong forms.
  if (code_point > max_code_point || text::utf8_of(code_point) != character) return std::nullopt;
  return code_point;
}

}  // namespace

std::optional<std::uint8_t> cp437_of_utf8(std::string_view character) {
  const std::optional<char32_t> code_point = single_code_point(character);
  if (!code_point) return std::nullopt;
  return cp437_of_code_point(*code_point);
}

std::optional<std::uint8_t> cp437_of_code_point(char32_t code_point) {
  if (code_point > max_code_point) return std::nullopt;
  if (const std::optional<std::uint8_t> byte = text::cp437_of_code_point(code_point)) return byte;
  for (const LookAlike& alike : look_alikes) {
    if (alike.code_point == code_point) return alike.byte;
  }
  return std::nullopt;
}

}  // namespace console
