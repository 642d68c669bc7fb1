// The bounded text space: one byte area that holds the bytes of every
// variable and temporary text and the records of open channels.
//
// Layout of the area, from its first byte up:
//   used block   the owner word (the owner id of the descriptor that owns the
//                bytes), then the text's bytes, then one filler byte when the
//                length is odd: length + 2 bytes rounded up to even;
//   free block   the word 8000h | size / 2; spans an even size of at least 2;
//   end marker   the word FFFFh, closing the blocks at text_area_size();
//   channel region: the channel blocks, open ones and free buffer blocks
//                left by closed channels, from just above the end marker to
//                the top of the area.
// The blocks and the channel region together span text_space_capacity bytes;
// the end marker is the one word beyond them.
//
// A new text is placed next-fit from the allocation position; runs of free
// blocks are merged only while a search passes them; a free buffer block just
// above the end marker is taken back into the blocks when no free block fits;
// compaction moves the used blocks down only when nothing else helps.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "base/error.h"
#include "text/short_copy.h"
#include "text/text.h"

namespace text {

// Channel blocks (open or free) that the channel region can hold at once:
// each of the 255 channels open, with a free buffer block between any two.
inline constexpr int channel_block_limit = 512;

class TextSpace {
 public:
  // One free block of text_space_capacity bytes; no temporary held, no
  // variable registered.
  TextSpace();
  TextSpace(const TextSpace&) = delete;
  TextSpace& operator=(const TextSpace&) = delete;

  // --- Texts ----------------------------------------------------------
  // A temporary of 1 to max_text_length + 1 bytes (a working copy may carry
  // one byte beyond the longest text). Raises 16 when all temporaries are
  // held (before looking for room), 14 when there is no room even after
  // compaction, 5 for a length outside that range.
  Text allocate(std::uint16_t length);
  // Length and bytes of any text; the bytes stay valid until the next
  // allocation or channel block taken. A temporary that is no longer held
  // raises 9000h.
  std::uint16_t length_of(Text t) const;
  std::span<const std::uint8_t> bytes_of(Text t) const;
  // The bytes of a held temporary (9000h for one no longer held); empty for
  // any other kind of text.
  std::span<std::uint8_t> temporary_bytes(Text t);
  // Frees a held temporary; anything else is left alone. Raises 9000h when
  // its block does not name it as owner.
  void release(Text t) {
    // Inline: most texts that operations consume are no temporaries.
    if (t.is_temporary()) release_temporary(t);
  }
  // Frees a held temporary without raising (for unwinding after a failure):
  // a block that does not name it as owner is left for a later walk to find.
  void release_quietly(Text t) noexcept;
  // The variable takes t: a held temporary's block without copying, any other
  // text as a copy first. Raises 14 or 16 for the copy, 9000h on damage.
  void assign(OwnerId variable, Text t);
  // The variable takes the held temporary t's block as assign does, and says
  // so; when one of assign's damage checks would fail, nothing changes and it
  // says no (assign then raises 9000h at that check). Never raises.
  bool took_over(OwnerId variable, Text t);
  // left followed by right as a new temporary (the empty text when both are
  // empty); both are released after they have been read. Raises 5 when the
  // result would exceed max_text_length (before taking storage), 14, 16,
  // 9000h on damage; on a failure both are released.
  Text concatenate(Text left, Text right);
  // The descriptor of a variable or temporary text (9000h on damage, like
  // length_of), or none for a literal or the empty text. An allocation may
  // move the text's bytes but leaves its descriptor in its place, so the
  // bytes are found by it again afterwards without a second lookup.
  const Descriptor* found_in_space(Text t) const { return t.in_space() ? &resolve(t) : nullptr; }
  // The bytes of t as they are now, by what found_in_space gave for it. Most
  // texts that operations read lie in the space: the literal's bytes are only
  // taken apart from its handle when there is no descriptor.
  std::span<const std::uint8_t> bytes_by(const Descriptor* found, Text t) const {
    if (found != nullptr) [[likely]] {
      return {area_.data() + found->offset, found->length};
    }
    return {t.literal_bytes(), t.literal_length()};
  }
  // `count` (1 to max_text_length) bytes of t from byte `first` (0-based) on,
  // which t must hold, as a new temporary; t stays held. `found` is what
  // found_in_space gave for t. Raises 14, 16 (t released first), 9000h.
  Text copy_of_part(Text t, const Descriptor* found, std::size_t first, std::uint16_t count);
  // A new temporary holding a copy of 1 to max_text_length bytes that lie
  // outside the space's blocks (elsewhere, or in a channel block, which no
  // allocation moves); the empty text for none. Raises 14, 16.
  Text copy_of(std::span<const std::uint8_t> bytes);

  // A new variable's owner id, holding the empty text. Raises 7 when
  // variable_capacity variables are registered.
  OwnerId register_variable();
  // Frees the variable's bytes and its owner id. Never raises.
  void unregister_variable(OwnerId variable) noexcept;

  // --- Channel blocks --------------------------------------------------
  // Room of `size` bytes, rounded up to even (the block's size says how
  // much): a free buffer block large enough, else carved from the top of the
  // text blocks, compacting first when the top free block is too small.
  // Nothing when even that leaves no room.
  std::optional<ChannelBlock> take_channel_block(std::uint16_t size);
  // Inline: every put and fetch of a channel asks for its record's bytes.
  std::span<std::uint8_t> channel_block_bytes(ChannelBlock block) {
    if (std::size_t{block.offset} + block.size > area_.size()) return {};
    return {area_.data() + block.offset, block.size};
  }
  // The open block becomes a free buffer block; a block that is not open is
  // passed over.
  void give_back_channel_block(ChannelBlock block);

  // --- Inspection (tests, benchmarks, fuzzing) --------------------------
  // Bytes below the end marker: text_space_capacity less the channel region.
  std::size_t text_area_size() const { return end_; }
  // Bytes of all used blocks (owner words and fillers included).
  std::size_t live_bytes() const;
  // text_area_size() - live_bytes(): what a compaction would gather.
  std::size_t free_bytes() const { return text_area_size() - live_bytes(); }
  // Bytes of the free buffer blocks left by closed channels.
  std::size_t free_buffer_bytes() const;
  int held_temporaries() const { return std::popcount(held_mask_); }
  int registered_variables() const { return registered_variables_; }
  std::uint16_t allocation_position() const { return allocation_position_; }
  // Walks the blocks and the channel region: every owner word names a live
  // descriptor that points back at it, every live descriptor owns exactly one
  // block, the end marker closes the blocks and the channel region is
  // contiguous. Raises nothing.
  bool check_integrity() const;
  // Moves every used block down and gathers the free space at the top.
  // Raises 9000h on damage.
  void compact();
  // The raw area, end marker and channel region included (for damaging it on
  // purpose in tests).
  std::span<std::uint8_t> raw_area() { return area_; }

 private:
  // Made whole where a slot is made (no defaults: the slots beyond the count
  // are never read, and the space does not fill them when it is made).
  struct ChannelSlot {
    std::uint16_t offset;
    std::uint16_t size;
    bool open;
  };

  Descriptor* descriptor_of(OwnerId owner);
  const Descriptor* descriptor_of(OwnerId owner) const;
  bool temporary_held(OwnerId id) const { return ((held_mask_ >> id) & 1u) != 0; }
  // The descriptor of a variable or temporary text; a handle to a temporary
  // that is not held or to a variable that is not registered means damage.
  const Descriptor& resolve(Text t) const;
  // The descriptor of a registered variable; any other id means damage.
  const Descriptor& registered_variable(OwnerId owner) const;
  // The same, or none for an id that is not a registered variable's.
  const Descriptor* registered_or_none(OwnerId owner) const;
  // The bytes of the temporary just taken.
  std::uint8_t* bytes_of_new(Text temporary) { return area_.data() + temporaries_[temporary.owner()].offset; }
  static constexpr std::uint16_t end_marker = 0xFFFF;
  static constexpr std::uint16_t free_flag = 0x8000;
  static constexpr std::size_t owner_word_size = 2;
  static constexpr std::size_t round_up_even(std::size_t n) { return (n + 1) & ~std::size_t{1}; }
  // The owner word and the text's bytes, rounded up to even: 4 for 1 byte, 142 for 140.
  // Written as twice the words it spans, so that the word count of a block
  // freed, size / 2, takes no more than one addition and one shift.
  static constexpr std::size_t block_size_for(std::size_t length) {
    static_assert(owner_word_size == 2);
    return (length + 3) / 2 * 2;
  }

  // Raises 9000h.
  [[noreturn]] static void raise_damaged();
  void release_temporary(Text t);
  // Frees temporary id, which is held. Raises 9000h when its block does not
  // name it as owner.
  void free_held_temporary(OwnerId id);

  std::uint16_t word_at(std::size_t position) const;
  void set_word(std::size_t position, std::uint16_t word);
  bool is_free(std::size_t position) const;
  std::size_t free_size(std::size_t position) const;
  void mark_free(std::size_t position, std::size_t size);
  std::size_t used_block_size(std::size_t position) const;
  std::size_t used_block_end(std::size_t position, std::size_t marker) const;
  const Descriptor* descriptor_named(OwnerId owner) const;

  std::optional<std::size_t> take_at_allocation_position(std::size_t need);
  std::size_t place_in(std::size_t position, std::size_t size, std::size_t need);
  // Inline in the search, which merges every free run it passes.
  [[gnu::always_inline]] std::size_t merge_free_run(std::size_t position, std::size_t marker,
                                                    bool above_allocation_position);
  std::optional<std::size_t> search(std::size_t need);
  bool absorb_free_buffer_blocks();
  [[gnu::noinline, gnu::cold]] Text allocate_without_free_block(std::uint16_t length, std::size_t need);
  // allocate for a length of 1 to max_text_length + 1 that its caller has
  // already made sure of (concatenate, copy_of_part and copy_of do): the
  // length is not tested again.
  [[gnu::noinline]] Text allocate_valid(std::uint16_t length);
  [[gnu::noinline]] Text allocate_after_search(std::uint16_t length, std::size_t need);
  Text take_temporary(std::size_t position, std::uint16_t length);
  void free_block_of(const Descriptor& descriptor, OwnerId owner);
  [[gnu::noinline]] void assign_copy(Descriptor& target, OwnerId variable, Text t);
  void take_over(Descriptor& target, OwnerId variable, Text source);
  bool may_take_over(const Descriptor& target, OwnerId variable, Text source) const;
  void move_block(Descriptor& target, OwnerId variable, Text source);

  bool shrink_text_area(std::size_t bytes);
  void insert_slot(int index, ChannelSlot slot);
  void remove_slot(int index);

  // Left unfilled: every byte is written before anything reads it (a block's
  // word when it is made, a text's bytes by the operation that makes it), and
  // filling 56 KB would touch every page of it at start-up.
  std::array<std::uint8_t, text_space_capacity + 2> area_;
  std::uint16_t end_ = 0;                  // position of the end marker
  std::uint16_t allocation_position_ = 0;  // a block start, or end_
  std::size_t lowest_free_ = 0;            // no free block starts below it

  std::array<Descriptor, temporary_count> temporaries_{};
  // Bit id is set while temporary id is held; the lowest clear bit is the
  // next one taken.
  std::uint32_t held_mask_ = 0;
  static_assert(temporary_count <= 32);
  static constexpr std::uint32_t all_temporaries_held = (std::uint32_t{1} << temporary_count) - 1;

  std::array<Descriptor, variable_capacity> variables_{};
  std::array<bool, variable_capacity> variable_registered_{};
  // The ids of variables that have ended, a stack whose top is taken first;
  // when it is empty, the next id that no variable has had yet. Together
  // they give the lowest ids first, and an ended variable's id before any
  // new one, without filling the stack with every id at start-up. Only the
  // ids below the count are ever read, so the stack is not filled either.
  std::array<OwnerId, variable_capacity> free_variable_ids_;
  int free_variable_id_count_ = 0;
  OwnerId next_unused_variable_id_ = temporary_count;
  int registered_variables_ = 0;

  std::array<ChannelSlot, channel_block_limit> channel_slots_;  // by offset, the first count of them
  int channel_slot_count_ = 0;
};

namespace detail {
// What current_text_space() gives: the space of the innermost
// ScopedTextSpace, else the process-wide one, which is made before any other
// object of static storage, so that the pointer is never null.
extern TextSpace* active_text_space;
}  // namespace detail

// The text space that the free functions of text.h, number_conversions.h and
// text_operations.h use: the one installed by the innermost ScopedTextSpace,
// else the process-wide one.
// Inline: every text operation asks for it, most of them several times.
inline TextSpace& current_text_space() { return *detail::active_text_space; }

// Inline, like the lookups they rest on: every text operation reads its
// arguments through them.
inline const Descriptor* TextSpace::descriptor_of(OwnerId owner) const {
  if (owner < temporary_count) return temporary_held(owner) ? &temporaries_[owner] : nullptr;
  return registered_or_none(owner);
}

inline Descriptor* TextSpace::descriptor_of(OwnerId owner) {
  return const_cast<Descriptor*>(std::as_const(*this).descriptor_of(owner));
}

inline const Descriptor& TextSpace::resolve(Text t) const {
  const OwnerId owner = t.owner();
  if (t.is_temporary()) {
    if (owner >= temporary_count || !temporary_held(owner)) raise_damaged();
    return temporaries_[owner];
  }
  return registered_variable(owner);
}

inline const Descriptor* TextSpace::registered_or_none(OwnerId owner) const {
  // A temporary's id wraps around to an index far beyond the variables.
  const std::size_t index = static_cast<std::size_t>(owner) - temporary_count;
  return index < variables_.size() && variable_registered_[index] ? &variables_[index] : nullptr;
}

inline const Descriptor& TextSpace::registered_variable(OwnerId owner) const {
  const Descriptor* const found = registered_or_none(owner);
  if (found == nullptr) raise_damaged();
  return *found;
}

// The empty text and a literal both carry their bytes and length in the
// handle (none and 0 for the empty one), so one test sorts them from the
// texts in the space.
inline std::uint16_t TextSpace::length_of(Text t) const {
  if (!t.in_space()) return t.literal_length();
  return resolve(t).length;
}

inline std::span<const std::uint8_t> TextSpace::bytes_of(Text t) const {
  if (!t.in_space()) return {t.literal_bytes(), t.literal_length()};
  const Descriptor& descriptor = resolve(t);
  return {area_.data() + descriptor.offset, descriptor.length};
}

inline std::span<std::uint8_t> TextSpace::temporary_bytes(Text t) {
  if (!t.is_temporary()) return {};
  const Descriptor& descriptor = resolve(t);
  return {area_.data() + descriptor.offset, descriptor.length};
}

// Inline, with the helpers they rest on: every operation that consumes a
// temporary releases it.
// The words are stored low byte first; on such a host they are copied whole.
inline std::uint16_t TextSpace::word_at(std::size_t position) const {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint16_t word;
    std::memcpy(&word, area_.data() + position, sizeof word);
    return word;
  }
  return static_cast<std::uint16_t>(area_[position] | (area_[position + 1] << 8));
}

inline void TextSpace::set_word(std::size_t position, std::uint16_t word) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(area_.data() + position, &word, sizeof word);
    return;
  }
  area_[position] = static_cast<std::uint8_t>(word & 0xFF);
  area_[position + 1] = static_cast<std::uint8_t>(word >> 8);
}

inline void TextSpace::mark_free(std::size_t position, std::size_t size) {
  set_word(position, static_cast<std::uint16_t>(free_flag | (size / 2)));
  // Most blocks freed lie above the bound: a test and no store.
  if (position < lowest_free_) [[unlikely]] {
    lowest_free_ = position;
  }
}

inline void TextSpace::free_block_of(const Descriptor& descriptor, OwnerId owner) {
  // The offset of a live descriptor is always that of a used block below the
  // end marker (taking a block and compacting set it, and the end marker only
  // moves down over free room); the owner word is what damage can change.
  const std::size_t position = descriptor.offset - owner_word_size;
  if (word_at(position) != owner) raise_damaged();
  mark_free(position, block_size_for(descriptor.length));
}

inline void TextSpace::release_temporary(Text t) {
  if (t.owner() >= temporary_count || !temporary_held(t.owner())) return;
  free_held_temporary(t.owner());
}

inline void TextSpace::free_held_temporary(OwnerId id) {
  free_block_of(temporaries_[id], id);
  held_mask_ &= ~(1u << id);
  temporaries_[id] = {};
}

// Inline, like take_over: every assignment of the run stores a temporary, and
// the conversion's loop makes four of them a point.
inline void TextSpace::assign(OwnerId variable, Text t) {
  Descriptor& target = const_cast<Descriptor&>(registered_variable(variable));
  if (t.is_temporary()) {
    take_over(target, variable, t);
  } else {
    assign_copy(target, variable, t);
  }
}

// The variable takes the held temporary's block without copying; its own
// block is freed.
inline void TextSpace::take_over(Descriptor& target, OwnerId variable, Text source) {
  if (!may_take_over(target, variable, source)) raise_damaged();
  move_block(target, variable, source);
}

inline bool TextSpace::took_over(OwnerId variable, Text t) {
  Descriptor* const target = const_cast<Descriptor*>(registered_or_none(variable));
  if (target == nullptr || !may_take_over(*target, variable, t)) return false;
  move_block(*target, variable, t);
  return true;
}

// The damage checks of a take-over: the source is a held temporary whose
// block names it, and the target's own block, if any, names the variable.
inline bool TextSpace::may_take_over(const Descriptor& target, OwnerId variable, Text source) const {
  const OwnerId owner = source.owner();
  if (owner >= temporary_count || !temporary_held(owner)) return false;
  if (word_at(temporaries_[owner].offset - owner_word_size) != owner) return false;
  return target.length == 0 || word_at(target.offset - owner_word_size) == variable;
}

// The take-over itself, once its checks have passed.
inline void TextSpace::move_block(Descriptor& target, OwnerId variable, Text source) {
  const OwnerId owner = source.owner();
  if (target.length != 0) mark_free(target.offset - owner_word_size, block_size_for(target.length));
  target = temporaries_[owner];
  set_word(target.offset - owner_word_size, variable);
  held_mask_ &= ~(1u << owner);
  temporaries_[owner] = {};
}

// Inline: concat is only this, and a line of the overlay is several of them.
inline Text TextSpace::concatenate(Text left, Text right) {
  // The operands' descriptors stay put while their bytes may move.
  const Descriptor* left_found;
  const Descriptor* right_found;
  try {
    left_found = found_in_space(left);
    right_found = found_in_space(right);
  } catch (...) {
    release_quietly(left);
    release_quietly(right);
    throw;
  }
  const std::size_t total = bytes_by(left_found, left).size() + bytes_by(right_found, right).size();
  // One test sorts out both rare cases: no bytes at all (the empty text)
  // and too many.
  if (total - 1 >= max_text_length) {
    release(left);
    release(right);
    if (total != 0) base::raise_error(base::error::illegal_function_call);
    return Text{};
  }
  // Both operands stay held while the result takes its storage.
  Text result;
  try {
    result = allocate_valid(static_cast<std::uint16_t>(total));
  } catch (...) {
    release_quietly(left);
    release_quietly(right);
    throw;
  }
  // Both were looked up above; only their bytes are read again, where they are now.
  std::uint8_t* const to = bytes_of_new(result);
  const std::span<const std::uint8_t> first = bytes_by(left_found, left);
  const std::span<const std::uint8_t> second = bytes_by(right_found, right);
  detail::copy_text_bytes(to, first.data(), first.size());
  detail::copy_text_bytes(to + first.size(), second.data(), second.size());
  // A temporary left operand was found held above, and nothing has released
  // it since; the right one may be the same temporary, released by then.
  if (left.is_temporary()) free_held_temporary(left.owner());
  release(right);
  return result;
}

// Inline, like concatenate: substring and right_part are little more.
inline Text TextSpace::copy_of_part(Text t, const Descriptor* found, std::size_t first, std::uint16_t count) {
  Text result;
  try {
    result = allocate_valid(count);
  } catch (...) {
    release_quietly(t);
    throw;
  }
  detail::copy_text_bytes(bytes_of_new(result), bytes_by(found, t).data() + first, count);
  return result;
}

// Installs a fresh text space for its lifetime (a test's), then restores the
// previous one. Text variables made meanwhile must end before it does.
class ScopedTextSpace {
 public:
  ScopedTextSpace();
  ~ScopedTextSpace();
  ScopedTextSpace(const ScopedTextSpace&) = delete;
  ScopedTextSpace& operator=(const ScopedTextSpace&) = delete;

  TextSpace& space() { return *space_; }

 private:
  std::unique_ptr<TextSpace> space_;
  TextSpace* previous_;
};

}  // namespace text
