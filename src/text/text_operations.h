// The operations on text values that the conversion run performs: length,
// parts, one-byte texts, concatenation and comparison. Every operation that
// takes a temporary releases it after reading it; every text result is a
// temporary (or the empty text). Failures raise the errors named at each
// operation, reported under the place of the call: the last parameter,
// defaulted to the caller's place.
#pragma once

#include "base/error.h"
#include "text/text.h"

namespace text {

Whole text_length(Text t, base::CallPlace where = base::CallPlace::here());
// Raises 5 for length < 0 or start < 1; 14, 16.
Text substring(Text t, Whole start, Whole length, base::CallPlace where = base::CallPlace::here());
// The last `count` bytes. Raises 5 for count < 0; 14, 16.
Text right_part(Text t, Whole count, base::CallPlace where = base::CallPlace::here());
// One byte 0..255. Raises 5 outside; 14, 16.
Text char_of(Whole code, base::CallPlace where = base::CallPlace::here());
// Raises 5 when the result would exceed 32767 bytes (before taking storage); 14, 16.
Text concat(Text left, Text right, base::CallPlace where = base::CallPlace::here());
// Unsigned bytewise; a proper prefix is less. Negative, zero or positive.
int compare_texts(Text left, Text right, base::CallPlace where = base::CallPlace::here());

}  // namespace text
