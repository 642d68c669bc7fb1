/*
 * Checks the byte-to-glyph mapping in both directions: utf8_of_cp437 turns a byte into UTF-8, and
 * cp437_of_code_point finds the byte for a code point. Between them a small decoder gives 0 for
 * whatever it can't read as one sequence, and 0 fails the checks in both loops. A short list pins
 * particular glyphs.
 */
#include "text/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// The code point of a UTF-8 sequence that holds exactly one; 0 otherwise.
char32_t single_code_point(std::string_view utf8) {
  if (utf8.empty()) return 0;
  const auto lead = static_cast<unsigned char>(utf8[0]);
  // A lead of F0h or more also gets 3, so a four-byte sequence fails the size check below.
  const std::size_t length = lead < 0x80 ? 1 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || utf8.size() != length) return 0;
  // For ü, the bytes C3h BCh: C3h & 1Fh is 3, and (3 << 6) | 3Ch is FCh.
  char32_t code_point = length == 1 ? lead : lead & (length == 2 ? 0x1F : 0x0F);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(utf8[i]);
    if ((next & 0xC0) != 0x80) return 0;
    code_point = (code_point << 6) | (next & 0x3F);
  }
  return code_point;
}

TEST(Cp437, EveryByteIsOneVisibleGlyph) {
  std::set<char32_t> seen;
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    const char32_t code_point = single_code_point(text::utf8_of_cp437(static_cast<std::uint8_t>(byte)));
    EXPECT_GE(code_point, 0x20u) << "no control characters";
    EXPECT_FALSE(code_point >= 0x7F && code_point < 0xA0);
    if (byte >= 0x20 && byte < 0x7F) {
      EXPECT_EQ(code_point, static_cast<char32_t>(byte));
    }
    // Byte 0 shows as a blank, as 20h does, so counting it would report a duplicate.
    if (byte != 0) {
      EXPECT_TRUE(seen.insert(code_point).second) << "glyph given twice";
    }
  }
}

TEST(Cp437, CharacteristicGlyphs) {
  EXPECT_EQ(text::utf8_of_cp437(0x00), " ");
  EXPECT_EQ(text::utf8_of_cp437(0x01), "☺");
  EXPECT_EQ(text::utf8_of_cp437(0x1F), "▼");
  EXPECT_EQ(text::utf8_of_cp437(0x7F), "⌂");
  EXPECT_EQ(text::utf8_of_cp437(0x81), "ü");
  EXPECT_EQ(text::utf8_of_cp437(0x8E), "Ä");
  EXPECT_EQ(text::utf8_of_cp437(0x9A), "Ü");
  EXPECT_EQ(text::utf8_of_cp437(0xB3), "│");
  EXPECT_EQ(text::utf8_of_cp437(0xE1), "ß");
  EXPECT_EQ(text::utf8_of_cp437(0xFE), "■");
  EXPECT_EQ(text::utf8_of_cp437(0xFF), "\u00A0");
}

}  // namespace

namespace {

TEST(Cp437, EveryGlyphLeadsBackToItsByte) {
  for (int byte = 1; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    const char32_t code_point = single_code_point(text::utf8_of_cp437(static_cast<std::uint8_t>(byte)));
    EXPECT_EQ(text::cp437_of_code_point(code_point), static_cast<std::uint8_t>(byte));
  }
  EXPECT_EQ(text::cp437_of_code_point(U' '), 0x20) << "the blank is 20h, not 00h";
  // U+03B2, the Greek beta, must not pass for E1h, which is ß (U+00DF).
  for (const char32_t no_glyph :
       {U'\0', U'\x7F', U'\u00E3', U'\u03B2', U'\u20AC', U'\U0001F600', U'\U0010FFFF'}) {
    EXPECT_EQ(text::cp437_of_code_point(no_glyph), std::nullopt) << static_cast<unsigned>(no_glyph);
  }
}

}  // namespace
