// The line table: one text variable for each item read from the log,
// numbered 1 to line_table_size.
#pragma once

#include <array>
#include <cstddef>

#include "base/error.h"
#include "text/text.h"

namespace conversion {

inline constexpr int line_table_size = 1000;

class LineTable {
 public:
  // Entry `number`, 1 to line_table_size. Raises 9 ("Index außerhalb des
  // Bereichs") for any other number, so nothing outside the table is touched;
  // it is reported under the place of the call (the caller's).
  text::TextVariable& entry(text::Whole number, base::CallPlace where = base::CallPlace::here());
  const text::TextVariable& entry(text::Whole number, base::CallPlace where = base::CallPlace::here()) const;

  LineTable() = default;
  // Ends the entries that were asked for, the last one first.
  ~LineTable();
  LineTable(const LineTable&) = delete;
  LineTable& operator=(const LineTable&) = delete;

 private:
  // Room for one entry, which is registered with the text space only when
  // it is first asked for (it holds the empty text until it is assigned):
  // a run registers the entries its log fills, not all of them at its start.
  union Slot {
    Slot() {}
    ~Slot() {}
    text::TextVariable variable;
  };
  // Entry `number`, which is not registered yet, registered under the place
  // of the call; 9 for a number outside the table, 7 when the text space
  // takes no more variables. Apart, so that finding a registered entry saves
  // no registers for a call.
  [[gnu::noinline]] text::TextVariable& entry_to_register(text::Whole number, base::CallPlace where);

  std::array<Slot, line_table_size> slots_;
  std::array<bool, line_table_size> registered_{};
};

}  // namespace conversion
