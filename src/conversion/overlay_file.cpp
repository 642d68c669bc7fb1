/*
 * Turns the filled line table into the text of the overlay file, written from top to bottom
 * through one channel. The symbol header needs the point count before any point is written, so the
 * count comes in as a parameter from the reading phase. Each pass of the loop cuts two coordinate
 * fields out of an entry and writes them as an X and a Y line. The texts of the last pass stay in
 * their variables and become the map centre at the end.
 */
#include "conversion/overlay_file.h"

#include "base/error.h"
#include "files/channels.h"
#include "text/literal.h"
#include "text/number_conversions.h"
#include "text/text_operations.h"

namespace conversion {
namespace {

using text::operator""_cp437;

// The map name's "ü" is the byte FCh of the map program's code page, not
// the screen's 81h.
constexpr text::Whole map_name_u_umlaut = 252;
constexpr text::Number size_base = 101;

}  // namespace

void write_overlay(const ConversionSettings& settings, const LineTable& table, text::Number point_count) {
  // Declared outside the loop because the map section still needs the last point's coordinates.
  // With a point count of 0 or less the loop does not run, and both centre values are written
  // empty.
  text::TextVariable x_text;
  text::TextVariable y_text;
  text::TextVariable point_number;

  files::open_file(settings.output_name, overlay_channel, files::Mode::writing);
  files::write_text(overlay_channel, "[Symbol 1]"_cp437, true);
  files::write_text(overlay_channel, "Typ=3"_cp437, true);
  files::write_text(overlay_channel, "Col="_cp437, false);
  files::write_text(overlay_channel, settings.colour_key, true);
  files::write_text(overlay_channel, "Zoom=1"_cp437, true);
  files::write_text(overlay_channel, "Size="_cp437, false);
  // A width key of "3" gives 101 + 3 = 104.
  const text::NumberField size = text::number_field(size_base + settings.line_width);
  files::write_text(overlay_channel, size.as_text(), true);
  files::write_text(overlay_channel, "Art=1"_cp437, true);
  files::write_text(overlay_channel, "Punkte="_cp437, false);
  const text::NumberField count = text::number_field(point_count);
  files::write_text(overlay_channel, count.as_text(), true);

  // The limit is computed once; the loop runs while the entry number is not
  // greater than it.
  const text::Number point_limit = point_count + 2;
  // Entries 1 and 2 are the headers. A log of 5 items has point count 3 and limit 5, so entries 3,
  // 4 and 5 become points 0, 1 and 2.
  for (text::Number entry_number = 3; text::compare_numbers(entry_number, point_limit) <= 0;
       entry_number = entry_number + 1) {
    // The coordinates are copied as text and not converted to numbers, so the digits reach the
    // overlay just as they stand in the log.
    text::assign_text(
        x_text, text::substring(table.entry(text::to_whole(entry_number)), x_text_start, coordinate_length));
    text::assign_text(
        y_text, text::substring(table.entry(text::to_whole(entry_number)), y_text_start, coordinate_length));
    // The text form of a non-negative number starts with its sign blank,
    // which the point number drops.
    text::assign_text(point_number, text::number_text(entry_number - 3));
    // Entry 15 is point 12: its text " 12" has length 3, so the right 2 characters, "12", are kept
    // and the name becomes "XKoord12" without a gap.
    const text::Whole digits = text::to_whole(text::whole_to_number(text::text_length(point_number)) - 1);
    text::assign_text(point_number, text::right_part(point_number, digits));
    // The X line ends with a comma and the Y line does not; the centre values below follow the
    // same pattern.
    const text::Text x_line = text::concat(
        text::concat(text::concat(text::concat("XKoord"_cp437, point_number), "="_cp437), x_text), ","_cp437);
    files::write_text(overlay_channel, x_line, true);
    const text::Text y_line =
        text::concat(text::concat(text::concat("YKoord"_cp437, point_number), "="_cp437), y_text);
    files::write_text(overlay_channel, y_line, true);
  }

  // An empty text with a line end writes a blank line, which separates the sections.
  files::write_text(overlay_channel, text::Text{}, true);
  files::write_text(overlay_channel, "[Overlay]"_cp437, true);
  files::write_text(overlay_channel, "Symbols=1"_cp437, true);
  files::write_text(overlay_channel, text::Text{}, true);
  files::write_text(overlay_channel, "[MapLage]"_cp437, true);
  const text::Text map_name = text::concat(
      text::concat("MapName=Top. Karte 1:50.000 Bayern-S"_cp437, text::char_of(map_name_u_umlaut)),
      "d"_cp437);
  files::write_text(overlay_channel, map_name, true);
  files::write_text(overlay_channel, "DimmFc = 100"_cp437, true);
  files::write_text(overlay_channel, "ZoomFc = 400"_cp437, true);
  files::write_text(overlay_channel, "CenterLat = "_cp437, false);
  // Latitude is the Y text and longitude the X text, both from the last point.
  files::write_text(overlay_channel, y_text, true);
  files::write_text(overlay_channel, "CenterLong = "_cp437, false);
  // The line stays open here so that the comma can follow the value.
  files::write_text(overlay_channel, x_text, false);
  files::write_text(overlay_channel, ","_cp437, true);
  files::write_text(overlay_channel, "RefColor = 255"_cp437, true);
  files::write_text(overlay_channel, "RefRad = 58"_cp437, true);
  files::write_text(overlay_channel, "RefLine = 6"_cp437, true);
  files::write_text(overlay_channel, "RefOn = 0"_cp437, true);
  // Bytes still waiting in the channel's buffer are written out by this call, and a file that the
  // host writes beside its name is put in place only now. A failure to write can therefore still
  // be raised here.
  files::close_file(overlay_channel);
}

}  // namespace conversion
