// The reading phase: the whole log into the line table.
#pragma once

#include "conversion/conversion_settings.h"
#include "conversion/line_table.h"
#include "text/text.h"

namespace conversion {

// The channel of the log while it is read.
inline constexpr int log_channel = 1;

// Opens the log named by the input name on channel 1, stores its items into
// entries 1, 2, ... of the table until the end of its data, closes it, and
// gives the point count: the number of items less the two headers (-1 for a
// log of one item). Raises the errors of opening and reading; 9 when the log
// holds more items than the table has entries, before the item beyond the
// last entry is read.
text::Number read_log(const ConversionSettings& settings, LineTable& table);

}  // namespace conversion
