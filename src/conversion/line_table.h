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
  // Registers the entry at index, which is not registered yet, under the
  // call site that is open; raises 7 when the text space takes no more
  // variables.
  [[gnu::noinline]] void register_entry(std::size_t index);

  std::array<Slot, line_table_size> slots_;
  std::array<bool, line_table_size> registered_{};
};

inline text::TextVariable& LineTable::entry(text::Whole number, base::CallPlace where) {
  const base::CallSite site(where);
  // A number below 1 wraps around to an index far beyond the table.
  const auto index = static_cast<std::size_t>(number - 1);
  if (index >= line_table_size) base::raise_error(base::error::subscript_out_of_range);
  if (!registered_[index]) [[unlikely]] {
    register_entry(index);
  }
  return slots_[index].variable;
}

inline const text::TextVariable& LineTable::entry(text::Whole number, base::CallPlace where) const {
  return const_cast<LineTable&>(*this).entry(number, where);
}

}  // namespace conversion
