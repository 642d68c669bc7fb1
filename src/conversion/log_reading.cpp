#include "conversion/log_reading.h"

#include "base/error.h"
#include "files/channels.h"
#include "text/number_conversions.h"

namespace conversion {

text::Number read_log(const ConversionSettings& settings, LineTable& table) {
  files::open_file(settings.input_name, log_channel, files::Mode::reading);
  text::Number item_counter = 0;
  text::Whole end_test = 0;
  do {
    item_counter = item_counter + 1;
    // The entry is chosen before the item is read: an item beyond the table
    // ends the run before anything of it is taken.
    text::TextVariable& target = table.entry(text::to_whole(item_counter));
    text::assign_text(target, files::read_item(log_channel));
    end_test = files::at_end(log_channel);
  } while (end_test != -1);
  files::close_file(log_channel);
  return item_counter - 2;
}

}  // namespace conversion
