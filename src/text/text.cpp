#include "text/text.h"

#include "base/check.h"
#include "base/error.h"
#include "text/text_space.h"

namespace text {

void Text::address_beyond_handle() {
  base::check_failed("the bytes of a text lie below 2^48", __FILE__, __LINE__);
}

TextVariable::TextVariable() : space_(&current_text_space()), owner_(space_->register_variable()) {}

TextVariable::~TextVariable() { space_->unregister_variable(owner_); }

std::uint16_t length_of(Text t) { return current_text_space().length_of(t); }

std::span<const std::uint8_t> bytes_of(Text t) { return current_text_space().bytes_of(t); }

Text new_temporary(std::uint16_t length) {
  if (length == 0) return Text{};
  if (length > max_text_length) base::raise_error(base::error::illegal_function_call);
  return current_text_space().allocate(length);
}

std::span<std::uint8_t> temporary_bytes(Text temporary) {
  return current_text_space().temporary_bytes(temporary);
}

void release_text(Text t) { current_text_space().release(t); }

void assign_text(TextVariable& variable, Text t, base::CallPlace where) {
  const base::CallSite site(where);
  variable.space_->assign(variable.owner_, t);
}

std::optional<ChannelBlock> take_channel_block(std::uint16_t size) {
  return current_text_space().take_channel_block(size);
}

std::span<std::uint8_t> channel_block_bytes(ChannelBlock block) {
  return current_text_space().channel_block_bytes(block);
}

void give_back_channel_block(ChannelBlock block) { current_text_space().give_back_channel_block(block); }

}  // namespace text
