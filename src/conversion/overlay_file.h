// The writing phase: the line table as an ASCII overlay file with one line
// symbol (the track) and the map position centred on its last point.
#pragma once

#include "conversion/conversion_settings.h"
#include "conversion/line_table.h"
#include "text/text.h"

namespace conversion {

// The channel of the overlay while it is written.
inline constexpr int overlay_channel = 2;
// Where the coordinates stand in an entry (1-based) and how long they are.
inline constexpr text::Whole x_text_start = 117;
inline constexpr text::Whole y_text_start = 128;
inline constexpr text::Whole coordinate_length = 9;

// Creates or replaces the file named by the output name on channel 2 and
// writes the overlay: the symbol header with the colour key and the size
// 101 + line width, the point count, the X and Y lines of entries 3 to
// point count + 2, the overlay section and the map section, then closes it.
// Raises the errors of opening and writing the file and of the text space.
void write_overlay(const ConversionSettings& settings, const LineTable& table, text::Number point_count);

}  // namespace conversion
