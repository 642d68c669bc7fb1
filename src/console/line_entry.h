// The line entry: a prompt, a line of up to 255 bytes edited on the screen,
// and the finished line turned into one text item.
#pragma once

#include "base/error.h"
#include "text/text.h"

namespace console {

// Writes the prompt at the cursor, edits a line until Enter, and gives the
// item as a temporary text. A refused line is asked for again after
// "Korrigieren Sie die Eingabe". Ctrl+C and Ctrl+Break end the run through
// break_program; the end of redirected standard input raises 62. Failures
// and the break are reported under the place of the call (the caller's).
text::Text enter_line(text::Text prompt, base::CallPlace where = base::CallPlace::here());

}  // namespace console
