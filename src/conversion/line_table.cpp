#include "conversion/line_table.h"

#include <new>

#include "runtime/error.h"

namespace conversion {

LineTable::~LineTable() {
  for (std::size_t index = line_table_size; index-- > 0;) {
    if (registered_[index]) slots_[index].variable.~TextVariable();
  }
}

text::TextVariable& LineTable::entry(text::Whole number, runtime::CallPlace where) {
  const runtime::CallSite site(where);
  if (number < 1 || number > line_table_size) runtime::raise_error(runtime::error::subscript_out_of_range);
  const auto index = static_cast<std::size_t>(number - 1);
  if (!registered_[index]) {
    new (&slots_[index].variable) text::TextVariable();
    registered_[index] = true;
  }
  return slots_[index].variable;
}

const text::TextVariable& LineTable::entry(text::Whole number, runtime::CallPlace where) const {
  return const_cast<LineTable&>(*this).entry(number, where);
}

}  // namespace conversion
