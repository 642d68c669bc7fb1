/*
 * Checks a table of UTF-8 strings against the code page 437 byte each must give, or nullopt where
 * the text is not exactly one well-formed character of that page.
 */
#include "console/typed_cp437.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace console {
namespace {

struct TypedCase {
  std::string_view utf8;
  std::optional<std::uint8_t> byte;
};

TEST(TypedCp437, OneCharacterInItsShortestFormGivesItsByte) {
  // The sharp s and beta share 0xE1. C0 A0 is a space in a needless two-byte form, C3 3C lacks a
  // continuation byte, and F4 90 80 80 lies past U+10FFFF.
  const TypedCase cases[] = {
      {"a", 0x61},
      {" ", 0x20},
      {"\xC3\xBC", 0x81} /* ü */,
      {"\xE2\x95\x94", 0xC9} /* ╔ */,
      {"\xC3\x9F", 0xE1},
      {"\xCE\xB2", 0xE1},
      {"\xCE\xBC", 0xE6},
      {"\xE2\x84\xA6", 0xEA},
      {"\xC2\xA0", 0xFF},
      {"", std::nullopt},
      {"ab", std::nullopt},
      {"\xC0\xA0", std::nullopt},
      {"\xC3", std::nullopt},
      {"\xC3\x3C", std::nullopt},
      {"\xE2\x82\xAC", std::nullopt} /* € */,
      {"\xF4\x90\x80\x80", std::nullopt},
      {"\xF0\x9F\x98\x80", std::nullopt},
      {"\x80", std::nullopt},
  };
  for (const TypedCase& c : cases) {
    EXPECT_EQ(cp437_of_utf8(c.utf8), c.byte) << testing::PrintToString(std::string(c.utf8));
  }
  EXPECT_EQ(cp437_of_code_point(U'\u00FC'), 0x81);
  EXPECT_EQ(cp437_of_code_point(U'\u2126'), 0xEA);
  EXPECT_EQ(cp437_of_code_point(0x110000), std::nullopt);
}

}  // namespace
}  // namespace console
