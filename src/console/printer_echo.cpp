/*
 * Adds line breaks to printer output by counting characters in column_, which lasts across calls,
 * so a line may arrive in pieces.
 */
#include "console/printer_echo.h"

namespace console {

std::string PrinterPosition::character(std::uint8_t byte) {
  std::string out;
  // A full line waits for the next character, so 80 characters and then a line end leave no empty
  // line.
  if (column_ == printer_line_width) out = line_end();
  out += static_cast<char>(byte);
  ++column_;
  return out;
}

std::string PrinterPosition::line_end() {
  column_ = 0;
  return "\r\n";
}

std::string PrinterPosition::text(std::span<const std::uint8_t> bytes) {
  std::string out;
  for (const std::uint8_t byte : bytes) {
    if (byte == 0x0D || byte == 0x0A) {
      out += static_cast<char>(byte);
      column_ = 0;
    } else {
      out += character(byte);
    }
  }
  return out;
}

}  // namespace console
