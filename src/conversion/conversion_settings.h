// The conversion settings: what the dialogue fills in and the reading and
// writing phases read.
#pragma once

#include "text/text.h"

namespace conversion {

struct ConversionSettings {
  text::TextVariable input_name;   // the first line entry's item, unchecked
  text::TextVariable output_name;  // the second line entry's item, unchecked
  text::TextVariable width_key;    // one of "0" to "9" once chosen
  text::TextVariable colour_key;   // one of "1" to "9" once chosen
  text::Number line_width = 0;     // the width key's digit, 0 to 9
};

}  // namespace conversion
