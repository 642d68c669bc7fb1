#include "conversion/line_table.h"

#include <new>

#include "base/error.h"

namespace conversion {

LineTable::~LineTable() {
  for (std::size_t index = line_table_size; index-- > 0;) {
    if (registered_[index]) slots_[index].variable.~TextVariable();
  }
}

text::TextVariable& LineTable::entry(text::Whole number, base::CallPlace where) {
  // A number below 1 wraps around to an index far beyond the table.
  const auto index = static_cast<std::size_t>(number - 1);
  // An entry registered already is found with nothing that can fail, so no
  // call site is opened for it.
  if (index < line_table_size && registered_[index]) [[likely]] {
    return slots_[index].variable;
  }
  return entry_to_register(number, where);
}

text::TextVariable& LineTable::entry_to_register(text::Whole number, base::CallPlace where) {
  const base::CallSite site(where);
  if (number < 1 || number > line_table_size) base::raise_error(base::error::subscript_out_of_range);
  const auto index = static_cast<std::size_t>(number - 1);
  new (&slots_[index].variable) text::TextVariable();
  registered_[index] = true;
  return slots_[index].variable;
}

const text::TextVariable& LineTable::entry(text::Whole number, base::CallPlace where) const {
  return const_cast<LineTable&>(*this).entry(number, where);
}

}  // namespace conversion
