// UTF-8, the encoding of everything outside the program that reads Unicode:
// the terminal and the names of the host's file system.
#pragma once

#include <string>

namespace text {

// The UTF-8 bytes of one code point (one to four bytes).
std::string utf8_of(char32_t code_point);

}  // namespace text
