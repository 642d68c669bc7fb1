// Code page 437 byte strings written in the source as UTF-8, converted at
// compile time: the message table and the program's text literals are made
// of them. Only ASCII and the German letters occur in the program's texts;
// any other character is a compile-time error.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace base {

template <std::size_t N>
struct Cp437Literal {
  std::array<std::uint8_t, N> bytes{};
  std::size_t length = 0;

  consteval Cp437Literal(const char (&utf8)[N]) {
    for (std::size_t i = 0; i + 1 < N;) {
      const auto lead = static_cast<unsigned char>(utf8[i]);
      if (lead < 0x80) {
        bytes[length++] = lead;
        ++i;
        continue;
      }
      if (lead != 0xC3 || i + 2 >= N) throw "only ASCII and German letters";
      bytes[length++] = german_letter(static_cast<unsigned char>(utf8[i + 1]));
      i += 2;
    }
  }

  static consteval std::uint8_t german_letter(unsigned char second) {
    switch (second) {
      case 0xA4: return 0x84;  // ä
      case 0xB6: return 0x94;  // ö
      case 0xBC: return 0x81;  // ü
      case 0x84: return 0x8E;  // Ä
      case 0x96: return 0x99;  // Ö
      case 0x9C: return 0x9A;  // Ü
      case 0x9F: return 0xE1;  // ß
      default: throw "only ASCII and German letters";
    }
  }

  constexpr std::span<const std::uint8_t> view() const { return {bytes.data(), length}; }
};

template <Cp437Literal literal>
inline constexpr auto& cp437_bytes = literal;

}  // namespace base
