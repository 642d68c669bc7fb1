#include "text/cp437.h"

#include <algorithm>
#include <array>

namespace text {
namespace {

// clang-format off
constexpr std::array<std::string_view, 256> glyphs = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•",  // 00h
    "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",  // 08h
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨",  // 10h
    "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",  // 18h
    " ", "!", "\"", "#", "$", "%", "&", "'",  // 20h
    "(", ")", "*", "+", ",", "-", ".", "/",  // 28h
    "0", "1", "2", "3", "4", "5", "6", "7",  // 30h
    "8", "9", ":", ";", "<", "=", ">", "?",  // 38h
    "@", "A", "B", "C", "D", "E", "F", "G",  // 40h
    "H", "I", "J", "K", "L", "M", "N", "O",  // 48h
    "P", "Q", "R", "S", "T", "U", "V", "W",  // 50h
    "X", "Y", "Z", "[", "\\", "]", "^", "_",  // 58h
    "`", "a", "b", "c", "d", "e", "f", "g",  // 60h
    "h", "i", "j", "k", "l", "m", "n", "o",  // 68h
    "p", "q", "r", "s", "t", "u", "v", "w",  // 70h
    "x", "y", "z", "{", "|", "}", "~", "⌂",  // 78h
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç",  // 80h
    "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",  // 88h
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù",  // 90h
    "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",  // 98h
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º",  // A0h
    "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",  // A8h
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖",  // B0h
    "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",  // B8h
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟",  // C0h
    "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",  // C8h
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫",  // D0h
    "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",  // D8h
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ",  // E0h
    "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",  // E8h
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈",  // F0h
    "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00A0",  // F8h
};
// clang-format on

// The code point of a glyph (one to three bytes of UTF-8, as above).
constexpr char32_t code_point_of(std::string_view utf8) {
  const auto byte = [&utf8](std::size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(utf8[i]));
  };
  if (utf8.size() == 1) return byte(0);
  char32_t code_point = byte(0) & (utf8.size() == 2 ? 0x1F : 0x0F);
  for (std::size_t i = 1; i < utf8.size(); ++i) code_point = (code_point << 6) | (byte(i) & 0x3F);
  return code_point;
}

struct GlyphByte {
  char32_t code_point;
  std::uint8_t byte;
};

// The glyph table the other way round: every byte by the code point of its
// glyph, in code point order, for a binary search.
constexpr std::array<GlyphByte, 256> bytes_by_code_point = [] {
  std::array<GlyphByte, 256> table{};
  for (std::size_t byte = 0; byte < table.size(); ++byte) {
    table[byte] = GlyphByte{code_point_of(glyphs[byte]), static_cast<std::uint8_t>(byte)};
  }
  std::sort(table.begin(), table.end(), [](const GlyphByte& a, const GlyphByte& b) {
    return a.code_point != b.code_point ? a.code_point < b.code_point : a.byte < b.byte;
  });
  return table;
}();

}  // namespace

std::string_view utf8_of_cp437(std::uint8_t byte) { return glyphs[byte]; }

std::optional<std::uint8_t> cp437_of_code_point(char32_t code_point) {
  const auto after =
      std::upper_bound(bytes_by_code_point.begin(), bytes_by_code_point.end(), code_point,
                       [](char32_t wanted, const GlyphByte& entry) { return wanted < entry.code_point; });
  if (after == bytes_by_code_point.begin() || (after - 1)->code_point != code_point) return std::nullopt;
  // 00h and 20h share the blank; the later of the two, 20h, is the one.
  return (after - 1)->byte;
}

}  // namespace text
