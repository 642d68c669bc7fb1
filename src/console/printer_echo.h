// The printer echo's line keeping: the bytes for the printer, each line
// end as CR LF and a CR LF put in front of the 81st printable character of
// a printer line.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace console {

inline constexpr int printer_line_width = 80;

// Where the printer stands on its line: the printable characters sent since
// the last line end, which decide where the next CR LF goes.
class PrinterPosition {
 public:
  // The bytes that send one printable character.
  std::string character(std::uint8_t byte);
  // The bytes that end the printer line.
  std::string line_end();
  // The bytes that send text in the form of redirected standard output,
  // where CR and LF are the line ends already.
  std::string text(std::span<const std::uint8_t> bytes);

 private:
  int column_ = 0;  // printable characters on the current printer line
};

}  // namespace console
