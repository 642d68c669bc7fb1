// The rows of the console's screen model as UTF-8 strings, for golden
// screens written in the test's own source.
#pragma once

#include <string>
#include <vector>

#include "console/screen.h"
#include "text/cp437.h"

namespace support {

// Row `row` (1-based) in UTF-8, without its trailing blanks.
inline std::string screen_row(const console::Screen& screen, int row) {
  std::string out;
  for (const char byte : screen.row_text(row)) out += text::utf8_of_cp437(static_cast<std::uint8_t>(byte));
  out.erase(out.find_last_not_of(' ') + 1);
  return out;
}

// All rows, 1 to screen_height, as screen_row gives them.
inline std::vector<std::string> screen_rows(const console::Screen& screen) {
  std::vector<std::string> rows;
  for (int row = 1; row <= console::screen_height; ++row) rows.push_back(screen_row(screen, row));
  return rows;
}

}  // namespace support
