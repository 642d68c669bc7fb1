// The line table: one text variable for each item read from the log,
// numbered 1 to line_table_size.
#pragma once

#include <array>

#include "runtime/error.h"
#include "text/text.h"

namespace conversion {

inline constexpr int line_table_size = 1000;

class LineTable {
 public:
  // Entry `number`, 1 to line_table_size. Raises 9 ("Index außerhalb des
  // Bereichs") for any other number, so nothing outside the table is touched;
  // it is reported under the place of the call (the caller's).
  text::TextVariable& entry(text::Whole number, runtime::CallPlace where = runtime::CallPlace::here());
  const text::TextVariable& entry(text::Whole number,
                                  runtime::CallPlace where = runtime::CallPlace::here()) const;

 private:
  std::array<text::TextVariable, line_table_size> entries_;
};

}  // namespace conversion
