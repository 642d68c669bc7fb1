#include "conversion/conversion_run.h"

#include <array>

#include "base/error.h"
#include "console/console.h"
#include "console/line_entry.h"
#include "conversion/conversion_settings.h"
#include "conversion/line_table.h"
#include "conversion/log_reading.h"
#include "conversion/overlay_file.h"
#include "text/literal.h"
#include "text/number_conversions.h"
#include "text/text_operations.h"

namespace conversion {
namespace {

using text::operator""_cp437;

// Whether the key text equals one of the digits from `first` to "9": exactly
// one byte, and that byte the digit. Its comparisons are one call of the
// run, at the place of the test.
bool is_digit_key(text::Text key, char first, base::CallPlace where = base::CallPlace::here()) {
  const base::CallSite site(where);
  const std::array<text::Text, 10> digits = {"0"_cp437, "1"_cp437, "2"_cp437, "3"_cp437, "4"_cp437,
                                             "5"_cp437, "6"_cp437, "7"_cp437, "8"_cp437, "9"_cp437};
  for (std::size_t digit = static_cast<std::size_t>(first - '0'); digit < digits.size(); ++digit) {
    if (text::compare_texts(key, digits[digit]) == 0) return true;
  }
  return false;
}

}  // namespace

void run_conversion() {
  ConversionSettings settings;
  LineTable table;

  console::clear_screen();
  console::set_cursor(10, 20);
  console::write_text("Datenkonvertierung von u-Blox-Logfiles"_cp437, true);
  console::set_cursor(12, 20);
  console::write_text("                 ->"_cp437, true);
  console::set_cursor(14, 20);
  console::write_text("   Overlay-Files für TOP50 Karten"_cp437, true);
  // The key that ends the pause stays in the keyboard buffer for the first
  // line entry.
  console::wait_key();
  console::clear_screen();

  console::set_cursor(10, 20);
  text::assign_text(settings.input_name, console::enter_line("Eingabe-Dateiname? (z.B. log.txt) "_cp437));
  console::set_cursor(12, 20);
  text::assign_text(settings.output_name, console::enter_line("Ausgabe-Dateiname? (z.B. log.ovl) "_cp437));

  console::set_cursor(14, 20);
  console::write_text("Strichstärke der Spur (0...9)?"_cp437, true);
  do {
    text::assign_text(settings.width_key, console::poll_key());
  } while (!is_digit_key(settings.width_key, '0'));

  console::set_cursor(16, 20);
  console::write_text("Farbe der Spur (1...9)?"_cp437, true);
  console::set_cursor(17, 22);
  console::write_text("1=rot, 2=grün, 3=blau, 4=gelb, 5=schwarz,"_cp437, true);
  console::set_cursor(18, 22);
  console::write_text("6=weiß, 7=schwarz (sehr dünn), 8=rosa, 9=hellblau)"_cp437, true);
  do {
    text::assign_text(settings.colour_key, console::poll_key());
  } while (!is_digit_key(settings.colour_key, '1'));

  console::write_text(text::Text{}, true);
  settings.line_width = text::to_number(text::text_value_of(settings.width_key));

  console::set_cursor(20, 20);
  console::write_text("Lese Rohdaten ein"_cp437, true);
  const text::Number point_count = read_log(settings, table);

  console::set_cursor(21, 20);
  console::write_text("Schreibe Overlay-File"_cp437, true);
  write_overlay(settings, table, point_count);

  console::set_cursor(22, 20);
  console::write_text("Fertig "_cp437, true);
  // Returning is the normal end: runtime::run_to_end follows with end_program.
}

}  // namespace conversion
