#include "text/text_space.h"

#include <algorithm>
#include <cstring>

#include "base/check.h"
#include "base/error.h"
#include "text/short_copy.h"

namespace text {
namespace {

// The process-wide space, made first among the objects of static storage (the
// lowest priority open to programs), so that the active space is in place
// before anything can ask for it and current_text_space() needs no test.
TextSpace process_text_space __attribute__((init_priority(101)));

}  // namespace

TextSpace::TextSpace() {
  end_ = static_cast<std::uint16_t>(text_space_capacity);
  mark_free(0, text_space_capacity);
  set_word(end_, end_marker);
  allocation_position_ = 0;
}

void TextSpace::raise_damaged() { base::raise_error(base::error::text_space_damaged); }

// --- The allocation -------------------------------------------------------

Text TextSpace::allocate(std::uint16_t length) {
  if (length == 0 || length > max_text_length + 1) base::raise_error(base::error::illegal_function_call);
  return new_temporary(length);
}

// The allocation of a length of 1 to max_text_length + 1 that the caller has
// tested, in the steps of the rule. Steps 1 and 2 place nearly every text;
// the others follow in new_temporary_beyond_step_2.
Text TextSpace::new_temporary(std::uint16_t length) {
  const std::size_t need = block_size_for(length);
  // STEP 1: all temporaries held is error 16, before any room is looked for.
  if (held_mask_ == all_temporaries_held) [[unlikely]] {
    base::raise_error(base::error::string_formula_too_complex);
  }
  // STEP 2: the free block at the allocation position.
  if (const std::size_t position = place_at_allocation_position(need); position != no_fit) [[likely]] {
    return take_temporary(position, length);
  }
  return new_temporary_beyond_step_2(length, need);
}

Text TextSpace::new_temporary_beyond_step_2(std::uint16_t length, std::size_t need) {
  // STEP 3: first fit, merging the free runs passed.
  if (const std::size_t position = search(need); position != no_fit) return take_temporary(position, length);
  // STEP 4: the free buffer blocks above the end marker, then step 2 again.
  if (take_back_free_buffer_blocks()) {
    if (const std::size_t position = place_at_allocation_position(need); position != no_fit) {
      return take_temporary(position, length);
    }
  }
  // STEP 5: compaction, then step 2 once more.
  compact();
  if (const std::size_t position = place_at_allocation_position(need); position != no_fit) {
    return take_temporary(position, length);
  }
  // STEP 6: no room.
  base::raise_error(base::error::out_of_string_space);
}

// Steps 2, 4 and 5 place the text here: at the start of the free block at
// the allocation position when it holds `need` bytes and ends at or below
// the end marker; no_fit otherwise. The word there is read as a free
// block's: a used block's owner word then gives a size below zero, the end
// marker's word one that reaches beyond the end marker, a free word of no
// size 0, so that none of them fits. A free block that damage has made too
// long does not fit either; the search, which starts at it, finds the damage.
std::size_t TextSpace::place_at_allocation_position(std::size_t need) {
  static_assert(std::size_t{end_marker - free_flag} * 2 > text_space_capacity);
  const std::size_t position = allocation_position_;
  const std::ptrdiff_t size = std::ptrdiff_t{word_at(position)} * 2 - std::ptrdiff_t{free_flag} * 2;
  if (size < static_cast<std::ptrdiff_t>(need) || position + static_cast<std::size_t>(size) > end_)
    return no_fit;
  return place_in(position, static_cast<std::size_t>(size), need);
}

// From the allocation position up to the end marker, then from the start of
// the area (the bound of the free blocks, below which all are used) up to the
// old allocation position.
inline std::size_t TextSpace::search(std::size_t need) {
  SPUR7_CHECK(no_free_block_below(lowest_free_));
  const std::size_t start = allocation_position_;
  const std::size_t from = start == lowest_free_ ? raise_free_bound(end_) : start;
  if (const std::size_t found = first_fit(from, end_, need); found != no_fit) return found;
  if (lowest_free_ >= start) return no_fit;
  return first_fit(raise_free_bound(start), start, need);
}

// The first free block from `from` up to `to` that holds `need` bytes once
// the free blocks after it are merged into it, placed as in step 2; no_fit
// when there is none.
inline std::size_t TextSpace::first_fit(std::size_t from, std::size_t to, std::size_t need) {
  std::size_t position = from;
  while (position < to) {
    const std::size_t free = free_block_size(position);
    if (free == 0) {
      position = used_block_end(position);
      continue;
    }
    const std::size_t size = merge_free_run(position, free);
    if (size >= need) return place_in(position, size, need);
    position += size;
  }
  return no_fit;
}

// Moves the end marker up over the free buffer blocks just above it; the
// room gained becomes one free block at the allocation position.
bool TextSpace::take_back_free_buffer_blocks() {
  const std::size_t old_end = end_;
  while (channel_slot_count_ > 0 && !channel_slots_[0].open) {
    end_ = static_cast<std::uint16_t>(end_ + channel_slots_[0].size);
    remove_slot(0);
  }
  if (end_ == old_end) return false;
  mark_free(old_end, end_ - old_end);
  set_word(end_, end_marker);
  allocation_position_ = static_cast<std::uint16_t>(old_end);
  return true;
}

void TextSpace::compact() {
  std::size_t target = 0;
  for (std::size_t position = 0; position < end_;) {
    if (const std::size_t free = free_block_size(position); free != 0) {
      position += free;
      continue;
    }
    const OwnerId owner = owner_of_block(position);
    const std::size_t size = used_block_end(position) - position;
    if (target != position) {
      std::memmove(area_.data() + target, area_.data() + position, size);
      descriptors_[owner].offset = static_cast<std::uint16_t>(target + owner_word_size);
    }
    target += size;
    position += size;
  }
  if (target < end_) mark_free(target, end_ - target);
  allocation_position_ = static_cast<std::uint16_t>(target);
}

// Places `need` bytes at the start of the free block at `position` of
// `size` bytes: the rest stays free and becomes the allocation position; an
// exact fit moves the allocation position to the block after it.
std::size_t TextSpace::place_in(std::size_t position, std::size_t size, std::size_t need) {
  SPUR7_CHECK(position >= lowest_free_);
  if (size > need) write_free_word(position + need, size - need);
  allocation_position_ = static_cast<std::uint16_t>(position + need);
  return position;
}

// A temporary of `length` bytes in the block at `position`, under the lowest
// free id (some bit is clear: step 1 has made sure of it).
Text TextSpace::take_temporary(std::size_t position, std::uint16_t length) {
  const auto id = static_cast<OwnerId>(__builtin_ctz(~held_mask_));
  SPUR7_CHECK(descriptors_[id] == Descriptor{});
  held_mask_ |= 1u << id;
  descriptors_[id] = Descriptor{length, static_cast<std::uint16_t>(position + owner_word_size)};
  set_word(position, id);
  return Text::of_temporary(id);
}

// --- Blocks ---------------------------------------------------------------

// The size of the free block at `position` (a block start or the end
// marker), or 0 when a used block or the end marker is there. A free block
// that reaches beyond the end marker is damage; so is the word of a free
// block of no size, which is read as an owner word that names no owner.
std::size_t TextSpace::free_block_size(std::size_t position) const {
  const std::uint16_t word = word_at(position);
  if (word <= free_flag || word == end_marker) return 0;
  const std::size_t size = std::size_t{word} * 2 - std::size_t{free_flag} * 2;
  if (position + size > end_) raise_damaged();
  return size;
}

// Merges the free blocks that follow the free block of `size` bytes at
// `position` into it, up to the end marker, and gives the merged size. An
// allocation position inside the run moves to its start.
std::size_t TextSpace::merge_free_run(std::size_t position, std::size_t size) {
  std::size_t end = position + size;
  while (end < end_) {
    const std::size_t next = free_block_size(end);
    if (next == 0) break;
    end += next;
  }
  SPUR7_CHECK(position >= lowest_free_);
  write_free_word(position, end - position);
  if (allocation_position_ > position && allocation_position_ < end) {
    allocation_position_ = static_cast<std::uint16_t>(position);
  }
  return end - position;
}

// The end of the used block at `position`, by its owner's length.
std::size_t TextSpace::used_block_end(std::size_t position) const {
  const std::size_t end = position + block_size_for(descriptors_[owner_of_block(position)].length);
  if (end > end_) raise_damaged();
  return end;
}

// Moves the bound of the free blocks up over the used blocks that start at
// it, up to `limit` at most, and gives it.
inline std::size_t TextSpace::raise_free_bound(std::size_t limit) {
  while (lowest_free_ < limit && free_block_size(lowest_free_) == 0)
    lowest_free_ = used_block_end(lowest_free_);
  return lowest_free_;
}

// Whether every block below `bound` is used (for the checks).
bool TextSpace::no_free_block_below(std::size_t bound) const {
  for (std::size_t position = 0; position < bound && position < end_; position = used_block_end(position)) {
    if (free_block_size(position) != 0) return false;
  }
  return true;
}

// --- Descriptors ----------------------------------------------------------

// The owner id in the owner word of the used block at `position`, whose
// descriptor must point back at the block's bytes: damage (9000h)
// otherwise. An owner id beyond the descriptors names none; one whose
// descriptor is not live names an all-zero one, whose offset points back at
// no block, so the one comparison finds it too.
OwnerId TextSpace::owner_of_block(std::size_t position) const {
  const OwnerId owner = word_at(position);
  if (owner >= owner_id_limit) raise_damaged();
  SPUR7_CHECK(is_live(owner) || descriptors_[owner] == Descriptor{});
  if (descriptors_[owner].offset != position + owner_word_size) raise_damaged();
  return owner;
}

void TextSpace::release_quietly(Text t) noexcept {
  if (!t.is_temporary() || !is_held(t.owner())) return;
  free_block_if_named(t.owner());
  return_temporary(t.owner());
}

// Step 1 of assign: the variable takes a temporary copy of t, which is no
// temporary; the empty text takes no copy and leaves the variable empty.
void TextSpace::assign_copy(OwnerId variable, Text t) {
  check_registered(variable);
  const std::uint16_t length = length_of(t);
  if (length == 0) return release_bytes_of(variable);
  const Text copy = new_temporary(length);
  // Only now: the allocation may have moved the bytes of a variable.
  const auto from = bytes_of(t);
  std::copy(from.begin(), from.end(), bytes_of_new(copy));
  assign(variable, copy);
}

Text TextSpace::copy_of(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return Text{};
  const Text result = new_temporary(static_cast<std::uint16_t>(bytes.size()));
  const Descriptor& made = descriptors_[result.owner()];
  detail::copy_text_bytes(area_.data() + made.offset, bytes.data(), made.length);
  return result;
}

OwnerId TextSpace::register_variable() {
  if (registered_variables_ == variable_capacity) base::raise_error(base::error::out_of_memory);
  const OwnerId id = free_variable_id_count_ > 0 ? free_variable_ids_[--free_variable_id_count_]
                                                 : next_unused_variable_id_++;
  // Its descriptor is all zero already, the empty text.
  SPUR7_CHECK(descriptors_[id] == Descriptor{});
  variable_registered_[id] = true;
  ++registered_variables_;
  return id;
}

void TextSpace::unregister_variable(OwnerId variable) noexcept {
  if (variable < temporary_count || !is_live(variable)) return;
  // A block that damage has taken from the variable is left as it is.
  if (descriptors_[variable].length != 0) free_block_if_named(variable);
  descriptors_[variable] = {};
  variable_registered_[variable] = false;
  free_variable_ids_[free_variable_id_count_++] = variable;
  --registered_variables_;
}

// --- Channel blocks -----------------------------------------------------

std::optional<ChannelBlock> TextSpace::take_channel_block(std::uint16_t size) {
  const std::size_t need = std::max<std::size_t>(2, round_up_even(size));
  if (need > text_space_capacity) return std::nullopt;
  for (int i = 0; i < channel_slot_count_; ++i) {
    ChannelSlot& slot = channel_slots_[i];
    if (slot.open || slot.size < need) continue;
    if (slot.size == need) {
      slot.open = true;
      return ChannelBlock{slot.offset, slot.size};
    }
    if (channel_slot_count_ == channel_block_limit) continue;
    // The upper part, so that the rest can be taken back by the text blocks below.
    const ChannelSlot taken{static_cast<std::uint16_t>(slot.offset + slot.size - need),
                            static_cast<std::uint16_t>(need), true};
    slot.size = static_cast<std::uint16_t>(slot.size - need);
    insert_slot(i + 1, taken);
    return ChannelBlock{taken.offset, taken.size};
  }
  if (channel_slot_count_ == channel_block_limit) return std::nullopt;
  // A free buffer block just above the end marker becomes part of the new block.
  const std::size_t lowest_free =
      channel_slot_count_ > 0 && !channel_slots_[0].open ? channel_slots_[0].size : 0;
  if (!shrink_text_area(need - lowest_free)) return std::nullopt;
  if (lowest_free != 0) remove_slot(0);
  const ChannelSlot carved{static_cast<std::uint16_t>(end_ + 2), static_cast<std::uint16_t>(need), true};
  insert_slot(0, carved);
  return ChannelBlock{carved.offset, carved.size};
}

std::span<std::uint8_t> TextSpace::channel_block_bytes(ChannelBlock block) {
  if (std::size_t{block.offset} + block.size > area_.size()) return {};
  return {area_.data() + block.offset, block.size};
}

// Lowers the end marker by `bytes` when the free run at the top of the blocks
// is large enough, compacting first when it is not.
bool TextSpace::shrink_text_area(std::size_t bytes) {
  if (bytes > end_) return false;
  std::size_t top = end_;  // start of the free run that reaches the end marker
  for (std::size_t position = 0; position < end_;) {
    const std::size_t free = free_block_size(position);
    if (free == 0) {
      position = used_block_end(position);
      continue;
    }
    const std::size_t size = merge_free_run(position, free);
    if (position + size == end_) top = position;
    position += size;
  }
  if (end_ - top < bytes) {
    compact();
    top = allocation_position_;
    if (end_ - top < bytes) return false;
  }
  const std::size_t new_end = end_ - bytes;
  end_ = static_cast<std::uint16_t>(new_end);
  if (new_end > top) mark_free(top, new_end - top);
  set_word(end_, end_marker);
  if (allocation_position_ >= top) allocation_position_ = static_cast<std::uint16_t>(top);
  return true;
}

void TextSpace::give_back_channel_block(ChannelBlock block) {
  for (int i = 0; i < channel_slot_count_; ++i) {
    ChannelSlot& slot = channel_slots_[i];
    if (slot.offset != block.offset || slot.size != block.size || !slot.open) continue;
    slot.open = false;
    if (i + 1 < channel_slot_count_ && !channel_slots_[i + 1].open) {
      slot.size = static_cast<std::uint16_t>(slot.size + channel_slots_[i + 1].size);
      remove_slot(i + 1);
    }
    if (i > 0 && !channel_slots_[i - 1].open) {
      channel_slots_[i - 1].size = static_cast<std::uint16_t>(channel_slots_[i - 1].size + slot.size);
      remove_slot(i);
    }
    return;
  }
}

void TextSpace::insert_slot(int index, ChannelSlot slot) {
  std::copy_backward(channel_slots_.begin() + index, channel_slots_.begin() + channel_slot_count_,
                     channel_slots_.begin() + channel_slot_count_ + 1);
  channel_slots_[index] = slot;
  ++channel_slot_count_;
}

void TextSpace::remove_slot(int index) {
  std::copy(channel_slots_.begin() + index + 1, channel_slots_.begin() + channel_slot_count_,
            channel_slots_.begin() + index);
  --channel_slot_count_;
}

// --- Inspection ---------------------------------------------------------

std::size_t TextSpace::live_bytes() const {
  std::size_t bytes = 0;
  for (std::size_t id = 0; id < owner_id_limit; ++id) {
    if (is_live(static_cast<OwnerId>(id)) && descriptors_[id].length != 0) {
      bytes += block_size_for(descriptors_[id].length);
    }
  }
  return bytes;
}

std::size_t TextSpace::free_buffer_bytes() const {
  std::size_t bytes = 0;
  for (int i = 0; i < channel_slot_count_; ++i) {
    if (!channel_slots_[i].open) bytes += channel_slots_[i].size;
  }
  return bytes;
}

bool TextSpace::check_integrity() const {
  if (end_ > text_space_capacity || word_at(end_) != end_marker) return false;
  std::size_t used_blocks = 0;
  bool allocation_position_seen = allocation_position_ == end_;
  std::size_t position = 0;
  while (position < end_) {
    if (position == allocation_position_) allocation_position_seen = true;
    const std::uint16_t word = word_at(position);
    std::size_t size = 0;
    if (word == end_marker) return false;
    if ((word & free_flag) != 0) {
      size = std::size_t{static_cast<std::uint16_t>(word & ~free_flag)} * 2;
      if (size < 2) return false;
    } else {
      if (word >= owner_id_limit || !is_live(word)) return false;
      const Descriptor& owner = descriptors_[word];
      if (owner.length == 0 || owner.offset != position + owner_word_size) return false;
      size = block_size_for(owner.length);
      ++used_blocks;
    }
    if (position + size > end_) return false;
    position += size;
  }
  if (!allocation_position_seen) return false;

  std::size_t live_descriptors = 0;
  for (std::size_t id = 0; id < owner_id_limit; ++id) {
    const Descriptor& descriptor = descriptors_[id];
    if (!is_live(static_cast<OwnerId>(id))) {
      if (descriptor != Descriptor{}) return false;
      continue;
    }
    if (id < temporary_count && descriptor.length == 0) return false;
    if (descriptor.length != 0) ++live_descriptors;
    if (descriptor.length == 0 && descriptor != Descriptor{}) return false;
  }
  if (live_descriptors != used_blocks) return false;

  std::size_t expected = std::size_t{end_} + 2;
  for (int i = 0; i < channel_slot_count_; ++i) {
    const ChannelSlot& slot = channel_slots_[i];
    if (slot.offset != expected || slot.size < 2 || slot.size % 2 != 0) return false;
    expected += slot.size;
  }
  return expected == text_space_capacity + 2;
}

// --- The current text space -----------------------------------------------

namespace detail {

constinit TextSpace* active_text_space = &process_text_space;

}  // namespace detail

ScopedTextSpace::ScopedTextSpace()
    : space_(std::make_unique<TextSpace>()), previous_(detail::active_text_space) {
  detail::active_text_space = space_.get();
}

ScopedTextSpace::~ScopedTextSpace() { detail::active_text_space = previous_; }

}  // namespace text
