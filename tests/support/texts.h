// Texts for tests: a temporary made from a string, and the bytes of a text as
// a string (consuming it as the run's operations do).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/text.h"

namespace support {

// A text of the bytes of s outside the text space, as a literal is; s must
// outlive its use.
inline text::Text literal_of(std::string_view s) {
  return text::Text::borrowed(reinterpret_cast<const std::uint8_t*>(s.data()),
                              static_cast<std::uint16_t>(s.size()));
}

// A temporary holding the bytes of s (the empty text for an empty s).
inline text::Text temporary_of(std::string_view s) {
  const text::Text t = text::new_temporary(static_cast<std::uint16_t>(s.size()));
  std::copy(s.begin(), s.end(), text::temporary_bytes(t).begin());
  return t;
}

// The bytes of t; a temporary is released.
inline std::string consume(text::Text t) {
  const auto bytes = text::bytes_of(t);
  std::string s(bytes.begin(), bytes.end());
  text::release_text(t);
  return s;
}

// The bytes of t, left as they are.
inline std::string string_of(text::Text t) {
  const auto bytes = text::bytes_of(t);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace support
