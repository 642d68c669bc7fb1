/*
 * Starts and ends the lifetimes of table entries by hand, because a slot's union neither
 * constructs nor destroys its variable.
 */
#include "conversion/line_table.h"

#include <new>

#include "base/error.h"

namespace conversion {

LineTable::~LineTable() {
  for (std::size_t index = line_table_size; index-- > 0;) {
    if (registered_[index]) slots_[index].variable.~TextVariable();
  }
}

void LineTable::register_entry(std::size_t index) {
  new (&slots_[index].variable) text::TextVariable();
  registered_[index] = true;
}

}  // namespace conversion
