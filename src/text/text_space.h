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
// The allocation of a text of length L, needing L + 2 bytes rounded up to
// even, takes these steps in this order:
//   STEP 1  all temporaries held: error 16, before any room is looked for;
//   STEP 2  the free block at the allocation position, when it is large
//           enough: the text is placed at its start, the rest stays free and
//           becomes the allocation position (an exact fit moves it to the
//           block after);
//   STEP 3  else first fit from the allocation position up to the end marker,
//           then from the start of the area up to the old allocation
//           position, merging every run of free blocks passed; the first
//           block large enough is used as in step 2;
//   STEP 4  else the free buffer blocks just above the end marker are taken
//           back into the blocks, and step 2 is tried again;
//   STEP 5  else the used blocks are compacted to the start of the area, all
//           free room becoming one block at the allocation position, and step
//           2 is tried once more;
//   STEP 6  else error 14.
// A release only marks the block free; nothing moves until a compaction.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

#include "base/check.h"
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

  // The descriptor of a text in the space, or none for a text outside it
  // (the empty text included). Damage, 9000h, is a handle that names no live
  // descriptor: a temporary no longer held, a variable no longer registered.
  // An allocation may move the text's bytes but leaves its descriptor in
  // its place, so that the bytes are found by it again afterwards.
  const Descriptor* descriptor_of(Text t) const;
  // The bytes of t as they are now, by what descriptor_of gave for it.
  std::span<const std::uint8_t> bytes_of(const Descriptor* found, Text t) const;
  // Length and bytes of any text, by its descriptor (9000h as there); the
  // bytes stay valid until the next allocation or channel block taken.
  std::uint16_t length_of(Text t) const;
  std::span<const std::uint8_t> bytes_of(Text t) const { return bytes_of(descriptor_of(t), t); }
  // The bytes of a held temporary (9000h for one no longer held); empty for
  // any other kind of text.
  std::span<std::uint8_t> temporary_bytes(Text t) {
    if (!t.is_temporary()) return {};
    const Descriptor& descriptor = *descriptor_of(t);
    return {area_.data() + descriptor.offset, descriptor.length};
  }

  // Frees a held temporary; anything else is left alone. Raises 9000h when
  // its block does not name it as owner.
  void release(Text t);
  // Frees a held temporary without raising (for unwinding after a failure):
  // a block that does not name it as owner is left for a later walk to find.
  void release_quietly(Text t) noexcept;
  // The variable takes t: a held temporary's block without copying, any
  // other text as a copy first. Raises 14 or 16 for the copy; 9000h when the
  // variable is not registered, t names no live descriptor, or the block of
  // the temporary or of the variable's old text does not name its owner
  // (then nothing has changed but the copy taken).
  void assign(OwnerId variable, Text t);

  // left followed by right as a new temporary (the empty text when both are
  // empty); both are released after they have been read. Raises 5 when the
  // result would exceed max_text_length (before taking storage), 14, 16,
  // 9000h on damage; on a failure both are released.
  Text concatenate(Text left, Text right);
  // `count` (1 to max_text_length) bytes of t from byte `first` (0-based) on,
  // which t must hold, as a new temporary; t stays held. `found` is what
  // descriptor_of gave for t. Raises 14, 16 (t released first), 9000h.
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
  std::span<std::uint8_t> channel_block_bytes(ChannelBlock block);
  // The open block becomes a free buffer block, merged with the free buffer
  // blocks beside it; a block that is not open is passed over.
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
  // Moves every used block down and gathers the free space at the top,
  // which becomes the allocation position. Raises 9000h on damage.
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

  static constexpr std::size_t owner_word_size = 2;
  static constexpr std::uint16_t free_flag = 0x8000;
  static constexpr std::uint16_t end_marker = 0xFFFF;
  // Owner ids: 0 to temporary_count - 1 the temporaries, the rest variables.
  static constexpr std::size_t owner_id_limit = std::size_t{temporary_count} + variable_capacity;
  static_assert(owner_id_limit < free_flag && text_space_capacity / 2 < end_marker - free_flag);
  static constexpr std::size_t round_up_even(std::size_t n) { return (n + 1) / 2 * 2; }
  // The owner word and the text's bytes, rounded up to even: 4 for 1 byte, 142 for 140.
  static constexpr std::size_t block_size_for(std::size_t length) {
    return round_up_even(owner_word_size + length);
  }

  // --- The allocation, its steps in the order of the rule ----------------
  Text new_temporary(std::uint16_t length);
  [[gnu::noinline]] Text new_temporary_beyond_step_2(std::uint16_t length, std::size_t need);
  // What the placing steps give when no free block is large enough.
  static constexpr std::size_t no_fit = SIZE_MAX;
  std::size_t place_at_allocation_position(std::size_t need);
  [[gnu::always_inline]] std::size_t search(std::size_t need);
  [[gnu::always_inline]] std::size_t first_fit(std::size_t from, std::size_t to, std::size_t need);
  bool take_back_free_buffer_blocks();
  std::size_t place_in(std::size_t position, std::size_t size, std::size_t need);
  Text take_temporary(std::size_t position, std::uint16_t length);

  // --- Blocks -------------------------------------------------------------
  std::uint16_t word_at(std::size_t position) const;
  void set_word(std::size_t position, std::uint16_t word);
  std::size_t free_block_size(std::size_t position) const;
  void write_free_word(std::size_t position, std::size_t size);
  void mark_free(std::size_t position, std::size_t size);
  std::size_t merge_free_run(std::size_t position, std::size_t size);
  std::size_t used_block_end(std::size_t position) const;
  [[gnu::always_inline]] std::size_t raise_free_bound(std::size_t limit);
  bool no_free_block_below(std::size_t bound) const;

  // --- Descriptors ----------------------------------------------------------
  bool is_held(OwnerId temporary) const;
  bool is_live(OwnerId owner) const;
  OwnerId owner_of_block(std::size_t position) const;
  bool block_names_owner(OwnerId owner) const;
  bool free_block_if_named(OwnerId owner);
  void free_block_of(OwnerId owner);
  void release_temporary(OwnerId temporary);
  void free_held_temporary(OwnerId temporary);
  void return_temporary(OwnerId temporary);
  [[gnu::noinline]] void assign_copy(OwnerId variable, Text t);
  void check_registered(OwnerId variable) const;
  void release_bytes_of(OwnerId variable);
  std::uint8_t* bytes_of_new(Text temporary) { return area_.data() + descriptors_[temporary.owner()].offset; }
  [[noreturn]] static void raise_damaged();

  // --- Channel blocks -------------------------------------------------------
  bool shrink_text_area(std::size_t bytes);
  void insert_slot(int index, ChannelSlot slot);
  void remove_slot(int index);

  // The blocks, the end marker and the channel region. The word at a block's
  // start says what the block is: an owner id (below owner_id_limit, so below
  // free_flag) for a used block; free_flag | size / 2 for a free block of an
  // even size of 2 or more that ends at or below the end marker (so below
  // end_marker); end_marker at end_. Left unfilled: every byte is written
  // before anything reads it (a block's word when it is made, a text's bytes
  // by the operation that makes it).
  std::array<std::uint8_t, text_space_capacity + 2> area_;
  std::uint16_t end_ = 0;                  // position of the end marker
  std::uint16_t allocation_position_ = 0;  // a block start, or end_
  // No free block starts below lowest_free_ (the search checks it when it
  // starts). mark_free lowers it to a block freed below it; a free block
  // made or merged at or above a free block's start is written by
  // write_free_word alone; raise_free_bound, which the search calls, moves it
  // up over the used blocks that start at it. Nothing else writes it.
  std::size_t lowest_free_ = 0;

  // By owner id. A live descriptor (a held temporary, a registered variable
  // holding a text) gives the length and the offset of its bytes, just above
  // its block's owner word. Every other one (a temporary not held, a variable
  // not registered or holding the empty text) is all zero, so that its
  // offset points back at no block: ending, emptying or taking over a
  // descriptor clears it.
  std::array<Descriptor, owner_id_limit> descriptors_{};
  // Bit id is set while temporary id is held; the lowest clear bit is the
  // next one taken.
  std::uint32_t held_mask_ = 0;
  static_assert(temporary_count <= 32);
  static constexpr std::uint32_t all_temporaries_held = (std::uint32_t{1} << temporary_count) - 1;
  // By owner id: set while the variable of that id is registered (never for
  // a temporary's id).
  std::array<bool, owner_id_limit> variable_registered_{};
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
inline TextSpace& current_text_space() { return *detail::active_text_space; }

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

// The one writer of a free block's word.
inline void TextSpace::write_free_word(std::size_t position, std::size_t size) {
  SPUR7_CHECK(size >= 2 && size % 2 == 0 && position + size <= end_);
  set_word(position, static_cast<std::uint16_t>(free_flag | (size / 2)));
}

// Marks a block free that may lie below the bound of the free blocks.
inline void TextSpace::mark_free(std::size_t position, std::size_t size) {
  write_free_word(position, size);
  if (position < lowest_free_) lowest_free_ = position;
}

// Whether the block of the live descriptor of `owner`, which holds a text,
// names it. Its offset is always that of a used block below the end marker
// (taking a block and compacting set it, and the end marker only moves
// down over free room); the owner word is what damage can change.
inline bool TextSpace::block_names_owner(OwnerId owner) const {
  SPUR7_CHECK(is_live(owner) && descriptors_[owner].length != 0);
  return word_at(descriptors_[owner].offset - owner_word_size) == owner;
}

// Frees the block of the live descriptor of `owner`, which holds a text,
// when the block names it, and says whether it did.
inline bool TextSpace::free_block_if_named(OwnerId owner) {
  if (!block_names_owner(owner)) return false;
  const Descriptor& descriptor = descriptors_[owner];
  mark_free(descriptor.offset - owner_word_size, block_size_for(descriptor.length));
  return true;
}

// The same, with 9000h when the block does not name its owner.
inline void TextSpace::free_block_of(OwnerId owner) {
  if (!free_block_if_named(owner)) raise_damaged();
}

// Frees a temporary that is held; passes over one that is not.
inline void TextSpace::release_temporary(OwnerId temporary) {
  if (is_held(temporary)) free_held_temporary(temporary);
}

// Frees a held temporary: 9000h when its block does not name it.
inline void TextSpace::free_held_temporary(OwnerId temporary) {
  free_block_of(temporary);
  return_temporary(temporary);
}

// The held temporary's descriptor returns to the pool.
inline void TextSpace::return_temporary(OwnerId temporary) {
  held_mask_ &= ~(1u << temporary);
  descriptors_[temporary] = {};
}

inline void TextSpace::assign(OwnerId variable, Text t) {
  // STEP 1: a text that is no temporary is copied into one first.
  if (!t.is_temporary()) [[unlikely]] {
    return assign_copy(variable, t);
  }
  check_registered(variable);
  // The temporary is held and its block names it.
  const OwnerId temporary = t.owner();
  if (!is_held(temporary) || !block_names_owner(temporary)) raise_damaged();
  // STEP 2: the bytes that the variable held are released.
  release_bytes_of(variable);
  // STEP 3: the variable takes the temporary's length and bytes, its block
  // names the variable, and the temporary returns to the pool.
  descriptors_[variable] = descriptors_[temporary];
  set_word(descriptors_[variable].offset - owner_word_size, variable);
  return_temporary(temporary);
}

// 9000h unless `variable` is a registered variable's id.
inline void TextSpace::check_registered(OwnerId variable) const {
  if (variable < temporary_count || !is_live(variable)) raise_damaged();
}

// The variable's block, if it has one, is freed (9000h when it does not
// name the variable, before any change), and it holds the empty text.
inline void TextSpace::release_bytes_of(OwnerId variable) {
  if (descriptors_[variable].length != 0) free_block_of(variable);
  descriptors_[variable] = {};
}

inline bool TextSpace::is_held(OwnerId temporary) const {
  SPUR7_CHECK(temporary < temporary_count);
  return ((held_mask_ >> temporary) & 1u) != 0;
}

inline bool TextSpace::is_live(OwnerId owner) const {
  if (owner < temporary_count) return is_held(owner);
  return owner < owner_id_limit && variable_registered_[owner];
}

inline const Descriptor* TextSpace::descriptor_of(Text t) const {
  if (!t.in_space()) return nullptr;
  if (!is_live(t.owner())) raise_damaged();
  return &descriptors_[t.owner()];
}

inline std::span<const std::uint8_t> TextSpace::bytes_of(const Descriptor* found, Text t) const {
  if (found != nullptr) [[likely]] {
    return {area_.data() + found->offset, found->length};
  }
  return {t.outside_bytes(), t.outside_length()};
}

inline std::uint16_t TextSpace::length_of(Text t) const {
  const Descriptor* const found = descriptor_of(t);
  return found != nullptr ? found->length : t.outside_length();
}

inline void TextSpace::release(Text t) {
  if (t.is_temporary()) release_temporary(t.owner());
}

inline Text TextSpace::concatenate(Text left, Text right) {
  // The operands' descriptors stay put while their bytes may move.
  const Descriptor* left_found;
  const Descriptor* right_found;
  try {
    left_found = descriptor_of(left);
    right_found = descriptor_of(right);
  } catch (...) {
    release_quietly(left);
    release_quietly(right);
    throw;
  }
  const std::size_t total = bytes_of(left_found, left).size() + bytes_of(right_found, right).size();
  // No bytes at all give the empty text; too many raise 5.
  if (total == 0 || total > max_text_length) {
    release(left);
    release(right);
    if (total != 0) base::raise_error(base::error::illegal_function_call);
    return Text{};
  }
  // Both operands stay held while the result takes its storage.
  Text result;
  try {
    result = new_temporary(static_cast<std::uint16_t>(total));
  } catch (...) {
    release_quietly(left);
    release_quietly(right);
    throw;
  }
  // Both were looked up above; only their bytes are read again, where they are now.
  std::uint8_t* const to = bytes_of_new(result);
  const std::span<const std::uint8_t> first = bytes_of(left_found, left);
  const std::span<const std::uint8_t> second = bytes_of(right_found, right);
  detail::copy_text_bytes(to, first.data(), first.size());
  detail::copy_text_bytes(to + first.size(), second.data(), second.size());
  // A temporary left operand was found held above, and nothing has released
  // it since; the right one may be the same temporary, released by then.
  if (left.is_temporary()) free_held_temporary(left.owner());
  release(right);
  return result;
}

inline Text TextSpace::copy_of_part(Text t, const Descriptor* found, std::size_t first, std::uint16_t count) {
  Text result;
  try {
    result = new_temporary(count);
  } catch (...) {
    release_quietly(t);
    throw;
  }
  detail::copy_text_bytes(bytes_of_new(result), bytes_of(found, t).data() + first, count);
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
