#include "text/text_space.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/error.h"
#include "text/short_copy.h"

namespace text {
namespace {

[[noreturn]] void damaged() { base::raise_error(base::error::text_space_damaged); }

// The process-wide space, made first among the objects of static storage (the
// lowest priority open to programs), so that the active space is in place
// before anything can ask for it and current_text_space() needs no test. Of
// its area the constructor writes only the first block's word and the end
// marker, so the pages of the rest stay untouched until texts are placed there.
TextSpace process_text_space __attribute__((init_priority(101)));

}  // namespace

TextSpace::TextSpace() {
  end_ = static_cast<std::uint16_t>(text_space_capacity);
  mark_free(0, text_space_capacity);
  set_word(end_, end_marker);
  allocation_position_ = 0;
}

void TextSpace::raise_damaged() { damaged(); }

// --- Words and blocks ---------------------------------------------------

bool TextSpace::is_free(std::size_t position) const {
  const std::uint16_t word = word_at(position);
  return (word & free_flag) != 0 && word != end_marker;
}

// The size of the free block at `position`, checked to lie inside the blocks.
std::size_t TextSpace::free_size(std::size_t position) const {
  const std::size_t size = std::size_t{static_cast<std::uint16_t>(word_at(position) & ~free_flag)} * 2;
  if (size < 2 || position + size > end_) damaged();
  return size;
}

// The descriptor that an owner id names, whether it is live or not; none for
// an id that names no descriptor. A descriptor that is not live (a temporary
// not held, a variable not registered or holding the empty text) is all
// zero: ending it, taking it over or emptying it clears it.
inline const Descriptor* TextSpace::descriptor_named(OwnerId owner) const {
  // Most used blocks are variables'; a temporary's id wraps around to an
  // index far beyond the variables.
  const std::size_t index = std::size_t{owner} - temporary_count;
  if (index < variables_.size()) [[likely]] {
    return &variables_[index];
  }
  return owner < temporary_count ? &temporaries_[owner] : nullptr;
}

// The end of the used block at `position`, from its owner's descriptor,
// which must point back at it, within `marker` (the end marker's position).
// An offset of zero points at no block, so the one comparison also finds an
// owner word that names no live descriptor.
inline std::size_t TextSpace::used_block_end(std::size_t position, std::size_t marker) const {
  const Descriptor* owner = descriptor_named(word_at(position));
  if (owner == nullptr || owner->offset != position + owner_word_size) damaged();
  const std::size_t end = position + block_size_for(owner->length);
  if (end > marker) damaged();
  return end;
}

// The size of the used block at `position`, checked as used_block_end does.
std::size_t TextSpace::used_block_size(std::size_t position) const {
  return used_block_end(position, end_) - position;
}

// --- Allocation ---------------------------------------------------------

// Places `need` bytes at the start of the free block at `position`, whose
// size has been read and checked already: the rest stays free and becomes
// the allocation position; an exact fit moves the allocation position to the
// block after it.
std::size_t TextSpace::place_in(std::size_t position, std::size_t size, std::size_t need) {
  // The rest lies above a free block's start, so no lower bound of the free
  // blocks changes.
  if (size > need) set_word(position + need, static_cast<std::uint16_t>(free_flag | ((size - need) / 2)));
  allocation_position_ = static_cast<std::uint16_t>(position + need);
  return position;
}

std::optional<std::size_t> TextSpace::take_at_allocation_position(std::size_t need) {
  const std::size_t position = allocation_position_;
  if (position >= end_ || !is_free(position)) return std::nullopt;
  const std::size_t size = free_size(position);
  if (size < need) return std::nullopt;
  return place_in(position, size, need);
}

// Merges the free blocks that follow the free block at `position` (the
// caller has seen its word) into it, up to the end marker at `marker`; gives
// the merged size. An allocation position inside the run moves to its start;
// a run that starts at or above it (`above_allocation_position`) holds none.
inline std::size_t TextSpace::merge_free_run(std::size_t position, std::size_t marker,
                                             bool above_allocation_position) {
  std::size_t end = position;
  for (;;) {
    // The word of a free block with a size lies between free_flag + 1 and
    // end_marker - 1; free_flag alone, a free block of no size, is damage.
    const std::uint16_t word = word_at(end);
    if (static_cast<std::uint16_t>(word - (free_flag + 1)) > end_marker - free_flag - 2) {
      if (word == free_flag) damaged();
      break;
    }
    end += std::size_t{word} * 2 - std::size_t{free_flag} * 2;
    if (end >= marker) {
      // A block that reaches beyond the end marker is damage; the run stops
      // at the first such block, before any other is read.
      if (end > marker) damaged();
      break;
    }
  }
  const std::size_t size = end - position;
  // A free block's start: the bound below which no free block starts stays.
  set_word(position, static_cast<std::uint16_t>(free_flag | (size / 2)));
  if (!above_allocation_position && allocation_position_ > position && allocation_position_ < end) {
    allocation_position_ = static_cast<std::uint16_t>(position);
  }
  return size;
}

// First fit from the allocation position to the end marker, then from the
// start of the area to the old allocation position, merging on the way.
std::optional<std::size_t> TextSpace::search(std::size_t need) {
  const std::size_t start = allocation_position_;
  // The end marker stays where it is while the search runs.
  const std::size_t marker = end_;
  // The first pass starts at the allocation position and moves up from it.
  const auto pass = [&](std::size_t from, std::size_t to, bool first) -> std::optional<std::size_t> {
    std::size_t position = from;
    // A pass that starts at the bound below which no free block starts moves
    // the bound up behind each used block before the first free one.
    if (from == lowest_free_) {
      while (position < to && !is_free(position)) {
        position = used_block_end(position, marker);
        lowest_free_ = position;
      }
    }
    while (position < to) {
      if (!is_free(position)) {
        position = used_block_end(position, marker);
        continue;
      }
      const std::size_t size = merge_free_run(position, marker, first);
      if (size >= need) return place_in(position, size, need);
      position += size;
    }
    return std::nullopt;
  };
  if (auto found = pass(start, marker, true)) return found;
  return pass(std::min(lowest_free_, start), start, false);
}

// Moves the end marker up over the free buffer blocks just above it; the
// room gained becomes one free block at the allocation position.
bool TextSpace::absorb_free_buffer_blocks() {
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

// A temporary in room that no free block holds: the free buffer blocks
// above the end marker taken back, else a compaction, else 14. Rare, and out
// of line so that the search keeps no registers for it.
Text TextSpace::allocate_without_free_block(std::uint16_t length, std::size_t need) {
  if (absorb_free_buffer_blocks()) {
    if (auto position = take_at_allocation_position(need)) return take_temporary(*position, length);
  }
  compact();
  if (auto position = take_at_allocation_position(need)) return take_temporary(*position, length);
  base::raise_error(base::error::out_of_string_space);
}

void TextSpace::compact() {
  std::size_t target = 0;
  for (std::size_t position = 0; position < end_;) {
    if (is_free(position)) {
      position += free_size(position);
      continue;
    }
    const std::size_t size = used_block_size(position);
    if (target != position) {
      Descriptor* owner = descriptor_of(word_at(position));
      std::memmove(area_.data() + target, area_.data() + position, size);
      owner->offset = static_cast<std::uint16_t>(target + owner_word_size);
    }
    target += size;
    position += size;
  }
  lowest_free_ = target;
  if (target < end_) mark_free(target, end_ - target);
  allocation_position_ = static_cast<std::uint16_t>(target);
}

Text TextSpace::allocate(std::uint16_t length) {
  if (length == 0 || length > max_text_length + 1) base::raise_error(base::error::illegal_function_call);
  return allocate_valid(length);
}

Text TextSpace::allocate_valid(std::uint16_t length) {
  // Most texts fit into the free block at the allocation position; looking
  // further, with the damage checks on the way, is left to a call of its own
  // so that this way needs no registers saved. That call raises 16 when all
  // temporaries are held: nothing is written before it.
  // Twice a free block's word is twice free_flag plus its size, so one
  // comparison says that the block is free and holds the new one. The end
  // marker's word passes it but claims 65534 bytes, more than any block below
  // the end marker spans, so the bound rejects it, as it rejects the
  // allocation position at the end marker and a block that damage has made
  // too long.
  const std::size_t need = block_size_for(length);
  const std::size_t position = allocation_position_;
  const std::size_t doubled_word = std::size_t{word_at(position)} * 2;
  const std::size_t doubled_flag = std::size_t{free_flag} * 2;
  if (doubled_word < doubled_flag + need || position + doubled_word - doubled_flag > end_ ||
      held_mask_ == all_temporaries_held) {
    return allocate_after_search(length, need);
  }
  const Text result = take_temporary(position, length);
  // The rest's word, when there is a rest: free_flag | (size - need) / 2.
  if (doubled_word != doubled_flag + need) {
    set_word(position + need, static_cast<std::uint16_t>((doubled_word - need) / 2));
  }
  allocation_position_ = static_cast<std::uint16_t>(position + need);
  return result;
}

// The allocation that the fast way of allocate does not make: 16 when all
// temporaries are held, else room found by searching (allocate has looked at
// the free block at the allocation position; a damaged block there is found
// by the search, which starts at it).
Text TextSpace::allocate_after_search(std::uint16_t length, std::size_t need) {
  if (held_mask_ == all_temporaries_held) base::raise_error(base::error::string_formula_too_complex);
  if (auto position = search(need)) return take_temporary(*position, length);
  return allocate_without_free_block(length, need);
}

// A temporary of `length` bytes in the block at `position`, under the lowest
// free id.
Text TextSpace::take_temporary(std::size_t position, std::uint16_t length) {
  // Some bit is clear: no temporary is taken when all are held.
  const auto id = static_cast<unsigned>(__builtin_ctz(~held_mask_));
  held_mask_ |= 1u << id;
  temporaries_[id] = Descriptor{length, static_cast<std::uint16_t>(position + owner_word_size)};
  set_word(position, static_cast<OwnerId>(id));
  return Text::of_owner(Text::Kind::temporary, static_cast<OwnerId>(id));
}

// --- Texts --------------------------------------------------------------

void TextSpace::release_quietly(Text t) noexcept {
  if (!t.is_temporary() || t.owner() >= temporary_count || !temporary_held(t.owner())) return;
  // As in free_block_of, a held temporary's block lies below the end marker;
  // only its owner word can be damaged.
  const Descriptor& descriptor = temporaries_[t.owner()];
  const std::size_t position = descriptor.offset - owner_word_size;
  if (word_at(position) == t.owner()) mark_free(position, block_size_for(descriptor.length));
  held_mask_ &= ~(1u << t.owner());
  temporaries_[t.owner()] = {};
}

// The variable takes a copy of a text that is no temporary.
void TextSpace::assign_copy(Descriptor& target, OwnerId variable, Text t) {
  const std::uint16_t length = length_of(t);
  if (length == 0) {
    if (target.length != 0) free_block_of(target, variable);
    target = {};
    return;
  }
  const Text source = allocate(length);
  // Only now: the allocation may have moved the bytes of a variable.
  const auto from = bytes_of(t);
  std::copy(from.begin(), from.end(), temporary_bytes(source).begin());
  take_over(target, variable, source);
}

Text TextSpace::copy_of(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return Text{};
  const Text result = allocate_valid(static_cast<std::uint16_t>(bytes.size()));
  // The count is read back from the new descriptor: one register less kept
  // across the allocation.
  const Descriptor& made = temporaries_[result.owner()];
  detail::copy_text_bytes(area_.data() + made.offset, bytes.data(), made.length);
  return result;
}

OwnerId TextSpace::register_variable() {
  if (registered_variables_ == variable_capacity) base::raise_error(base::error::out_of_memory);
  const OwnerId id = free_variable_id_count_ > 0 ? free_variable_ids_[--free_variable_id_count_]
                                                 : next_unused_variable_id_++;
  // Its descriptor is all zero already, the empty text: a variable's is
  // cleared when it ends, and one never used has been zero from the start.
  variable_registered_[id - temporary_count] = true;
  ++registered_variables_;
  return id;
}

void TextSpace::unregister_variable(OwnerId variable) noexcept {
  // A temporary's id wraps around to an index far beyond the variables.
  const std::size_t index = std::size_t{variable} - temporary_count;
  if (index >= variables_.size() || !variable_registered_[index]) return;
  Descriptor* const descriptor = &variables_[index];
  // As in free_block_of, a live descriptor's block lies below the end marker;
  // a block that damage has taken from the variable is left as it is.
  if (descriptor->length != 0) {
    const std::size_t position = descriptor->offset - owner_word_size;
    if (word_at(position) == variable) mark_free(position, block_size_for(descriptor->length));
  }
  *descriptor = {};
  variable_registered_[index] = false;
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

// Lowers the end marker by `bytes` when the free run at the top of the blocks
// is large enough, compacting first when it is not.
bool TextSpace::shrink_text_area(std::size_t bytes) {
  if (bytes > end_) return false;
  std::size_t top = end_;  // start of the free run that reaches the end marker
  for (std::size_t position = 0; position < end_;) {
    if (!is_free(position)) {
      position += used_block_size(position);
      continue;
    }
    const std::size_t size = merge_free_run(position, end_, false);
    if (position + size == end_) top = position;
    position += size;
  }
  if (end_ - top < bytes) {
    compact();
    top = allocation_position_;
    if (end_ - top < bytes) return false;
  }
  const std::size_t new_end = end_ - bytes;
  if (new_end > top) mark_free(top, new_end - top);
  end_ = static_cast<std::uint16_t>(new_end);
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
  for (int id = 0; id < temporary_count; ++id) {
    if (temporary_held(static_cast<OwnerId>(id))) bytes += block_size_for(temporaries_[id].length);
  }
  for (std::size_t index = 0; index < variables_.size(); ++index) {
    if (variable_registered_[index] && variables_[index].length != 0) {
      bytes += block_size_for(variables_[index].length);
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
      const Descriptor* owner = descriptor_of(word);
      if (owner == nullptr || owner->length == 0 || owner->offset != position + owner_word_size) return false;
      size = block_size_for(owner->length);
      ++used_blocks;
    }
    if (position + size > end_) return false;
    position += size;
  }
  if (!allocation_position_seen) return false;

  std::size_t live_descriptors = 0;
  int held = 0;
  for (int id = 0; id < temporary_count; ++id) {
    if (!temporary_held(static_cast<OwnerId>(id))) continue;
    ++held;
    if (temporaries_[id].length == 0) return false;
    ++live_descriptors;
  }
  for (std::size_t index = 0; index < variables_.size(); ++index) {
    if (variable_registered_[index] && variables_[index].length != 0) ++live_descriptors;
  }
  if (held != held_temporaries() || live_descriptors != used_blocks) return false;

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
