// Copying the bytes of a text: into a block of the text space, or, for a
// text of at most short_copy_limit bytes, anywhere by copy_short_bytes.
// Most texts the run makes are that short (a coordinate, a point number, a
// line of the overlay), and they are copied by fixed-size loads and stores
// without a call of the library's copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace text {

// The longest copy that copy_short_bytes makes.
inline constexpr std::size_t short_copy_limit = 32;

}  // namespace text

namespace text::detail {

// Copies `count` bytes; the two ranges do not overlap. Above
// short_copy_limit bytes by a call of the library's copy, which only a
// caller that may copy that many asks for.
template <bool any_count>
inline void copy_bytes(std::uint8_t* to, const std::uint8_t* from, std::size_t count) {
  // Two fixed-size copies that overlap in the middle cover every count from
  // the size up to twice the size.
  const auto copy_two = [&](auto word) {
    constexpr std::size_t size = sizeof word;
    decltype(word) last;
    std::memcpy(&word, from, size);
    std::memcpy(&last, from + count - size, size);
    std::memcpy(to, &word, size);
    std::memcpy(to + count - size, &last, size);
  };
  struct Sixteen {
    std::uint64_t low;
    std::uint64_t high;
  };
  static_assert(short_copy_limit == 2 * sizeof(Sixteen));
  // Tested from the middle out: the run's texts are mostly 8 to 32 bytes
  // long, the texts added to them mostly 1 to 3.
  if (count >= 8) {
    if (any_count && count > short_copy_limit) {
      std::memcpy(to, from, count);
    } else if (count > 16) {
      copy_two(Sixteen{});
    } else {
      copy_two(std::uint64_t{});
    }
  } else if (count >= 4) {
    copy_two(std::uint32_t{});
  } else if (count != 0) {
    // 1 to 3 bytes: the first, the middle and the last (some of them the same).
    to[0] = from[0];
    to[count / 2] = from[count / 2];
    to[count - 1] = from[count - 1];
  }
}

// Copies `count` bytes; the two ranges do not overlap.
inline void copy_text_bytes(std::uint8_t* to, const std::uint8_t* from, std::size_t count) {
  copy_bytes<true>(to, from, count);
}

}  // namespace text::detail

namespace text {

// Copies `count` bytes, at most short_copy_limit, without a call; the two
// ranges do not overlap.
inline void copy_short_bytes(std::uint8_t* to, const std::uint8_t* from, std::size_t count) {
  detail::copy_bytes<false>(to, from, count);
}

}  // namespace text
