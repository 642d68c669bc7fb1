#include "conversion/line_table.h"

#include "runtime/error.h"

namespace conversion {

text::TextVariable& LineTable::entry(text::Whole number, runtime::CallPlace where) {
  const runtime::CallSite site(where);
  if (number < 1 || number > line_table_size) runtime::raise_error(runtime::error::subscript_out_of_range);
  return entries_[static_cast<std::size_t>(number - 1)];
}

const text::TextVariable& LineTable::entry(text::Whole number, runtime::CallPlace where) const {
  return const_cast<LineTable&>(*this).entry(number, where);
}

}  // namespace conversion
