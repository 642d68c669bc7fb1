// Code page 437 literals written in the source as UTF-8.
//
// "Strichstärke"_cp437 is a Text whose bytes are the code page 437 form of the
// literal ("ä" becomes 84h), converted at compile time and kept in static
// storage outside the text space. Only ASCII and the German letters occur in
// the program's texts; any other character is a compile-time error.
#pragma once

#include <cstdint>

#include "base/cp437_literal.h"
#include "text/text.h"

namespace text {

// The literal as a Text (never a temporary, never in the text space).
template <base::Cp437Literal literal>
Text operator""_cp437() {
  return Text::literal(base::cp437_bytes<literal>.bytes.data(), static_cast<std::uint16_t>(literal.length));
}

}  // namespace text
