#include "text/text.h"

#include "base/error.h"
#include "text/text_space.h"

namespace text {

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

namespace {

// A store under the place of its call: of a text that is no temporary, or of
// a temporary whose take-over found damage, which it raises then. Apart, so
// that the take-over saves no registers for its calls.
[[gnu::noinline]] void store_under_site(TextSpace& space, OwnerId variable, Text t, base::CallPlace where) {
  const base::CallSite site(where);
  space.assign(variable, t);
}

}  // namespace

void assign_text(TextVariable& variable, Text t, base::CallPlace where) {
  // Taking over a temporary, as nearly every store of the run does, can only
  // fail on damage: it opens no call site.
  if (t.is_temporary() && variable.space_->took_over(variable.owner_, t)) return;
  store_under_site(*variable.space_, variable.owner_, t, where);
}

std::optional<ChannelBlock> take_channel_block(std::uint16_t size) {
  return current_text_space().take_channel_block(size);
}

std::span<std::uint8_t> channel_block_bytes(ChannelBlock block) {
  return current_text_space().channel_block_bytes(block);
}

void give_back_channel_block(ChannelBlock block) { current_text_space().give_back_channel_block(block); }

}  // namespace text
