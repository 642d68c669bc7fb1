// The terminal's answers to the start-up query (terminal.h): the keyboard
// protocol's flags, CSI ? flags u, and the device attributes, CSI ? ... c.
// Pure: the terminal layer reads the bytes, this tells answers from keys.
#pragma once

#include <string>

namespace console {

// Which answers have come so far.
struct QueryAnswers {
  bool keyboard = false;    // the protocol's flags: the terminal speaks it
  bool attributes = false;  // the device attributes, which every terminal sends last
  friend bool operator==(const QueryAnswers&, const QueryAnswers&) = default;
};

// Takes the answers out of `rest`, the bytes read while they are awaited
// (the bytes of one more read appended to what an earlier call left): the
// answers are noted in `answers` and dropped, every other byte is appended
// to `typed`, in order; after the device attributes everything is typed.
// The start of an answer that is not complete yet stays in `rest` for the
// next read. How the bytes were split into reads changes nothing.
void take_query_answers(std::string& rest, std::string& typed, QueryAnswers& answers);

}  // namespace console
