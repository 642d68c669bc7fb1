// The text space in the words of its rules, with nothing made fast: the
// blocks are a list in address order, the channel region a list of slots,
// and every step walks the lists from their start. It places texts and
// channel blocks where the rules place them, so that the real text space,
// which keeps the same rules in a byte area with fast paths, can be compared
// with it block by block (tests/text/text_space_differential_test.cpp, the
// text_space fuzz target).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "text/text.h"
#include "text/text_space.h"

namespace text::reference {

inline constexpr int free_block = -1;  // the owner of a free block

struct Block {
  std::size_t offset = 0;
  std::size_t size = 0;
  int owner = free_block;  // an owner id, or free_block
};

struct Slot {
  std::size_t offset = 0;
  std::size_t size = 0;
  bool open = false;
};

// An allocation: its error, or the temporary's id and its block's offset.
struct Placed {
  std::optional<std::uint16_t> error;
  OwnerId owner = 0;
  std::size_t offset = 0;
};

class PlainTextSpace {
 public:
  PlainTextSpace() { blocks_.push_back({0, text_space_capacity, free_block}); }

  // A text of length L takes L + 2 bytes rounded up to even.
  static std::size_t block_size(std::size_t length) { return (length + 2 + 1) / 2 * 2; }

  // --- What is compared ------------------------------------------------
  const std::vector<Block>& blocks() const { return blocks_; }
  const std::vector<Slot>& slots() const { return slots_; }
  std::size_t allocation_position() const { return allocation_position_; }
  std::size_t text_area_size() const { return end_; }
  std::size_t length_of(OwnerId owner) const { return length_[owner]; }
  bool held(OwnerId temporary) const { return held_[temporary]; }
  int held_count() const { return static_cast<int>(std::count(held_.begin(), held_.end(), true)); }
  // The offset of the used block that `owner` owns.
  std::optional<std::size_t> block_of(OwnerId owner) const {
    for (const Block& block : blocks_) {
      if (block.owner == owner) return block.offset;
    }
    return std::nullopt;
  }

  // --- Texts ------------------------------------------------------------
  Placed allocate(std::size_t length) {
    // 1. All temporaries in use: error 16, before any room is looked for.
    if (held_count() == temporary_count) return {base::error::string_formula_too_complex};
    const std::size_t need = block_size(length);
    std::optional<std::size_t> index = at_allocation_position(need);                     // 2.
    if (!index) index = search(need);                                                    // 3.
    if (!index && take_back_free_buffer_blocks()) index = at_allocation_position(need);  // 4.
    if (!index) {
      compact();  // 5.
      index = at_allocation_position(need);
    }
    if (!index) return {base::error::out_of_string_space};  // 6.
    OwnerId id = 0;
    while (held_[id]) ++id;
    held_[id] = true;
    length_[id] = length;
    const std::size_t offset = place(*index, need, id);
    return {std::nullopt, id, offset};
  }

  void release(OwnerId temporary) {
    if (!held_[temporary]) return;
    free_block_of(temporary);
    held_[temporary] = false;
    length_[temporary] = 0;
  }

  // A variable takes a held temporary: its own block is freed, the block
  // names the variable, the temporary returns to the pool.
  void take_over(OwnerId variable, OwnerId temporary) {
    free_block_of(variable);
    for (Block& block : blocks_) {
      if (block.owner == temporary) block.owner = variable;
    }
    length_[variable] = length_[temporary];
    held_[temporary] = false;
    length_[temporary] = 0;
  }

  // A variable takes a copy of a text of `length` bytes that is no
  // temporary: a temporary copy is made first (with the variable's old
  // block still in use), then taken over.
  std::optional<std::uint16_t> assign_copy(OwnerId variable, std::size_t length) {
    if (length == 0) {
      free_block_of(variable);
      length_[variable] = 0;
      return std::nullopt;
    }
    const Placed copy = allocate(length);
    if (copy.error) return copy.error;
    take_over(variable, copy.owner);
    return std::nullopt;
  }

  void end_variable(OwnerId variable) {
    free_block_of(variable);
    length_[variable] = 0;
  }

  // Every used block moves down, in order; all free room becomes one block
  // at the top, which becomes the allocation position.
  void compact() {
    std::vector<Block> moved;
    std::size_t top = 0;
    for (const Block& block : blocks_) {
      if (block.owner == free_block) continue;
      moved.push_back({top, block.size, block.owner});
      top += block.size;
    }
    if (top < end_) moved.push_back({top, end_ - top, free_block});
    blocks_ = moved;
    allocation_position_ = top;
  }

  // --- Channel blocks ---------------------------------------------------
  std::optional<std::size_t> take_channel_block(std::size_t size) {
    const std::size_t need = std::max<std::size_t>(2, (size + 1) / 2 * 2);
    if (need > text_space_capacity) return std::nullopt;
    // A free buffer block large enough, its upper part when it is larger
    // (while the region has room for one slot more).
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      if (slots_[i].open || slots_[i].size < need) continue;
      if (slots_[i].size == need) {
        slots_[i].open = true;
        return slots_[i].offset;
      }
      if (slots_.size() == channel_slot_limit) continue;
      slots_[i].size -= need;
      const Slot taken{slots_[i].offset + slots_[i].size, need, true};
      slots_.insert(slots_.begin() + static_cast<std::ptrdiff_t>(i) + 1, taken);
      return taken.offset;
    }
    if (slots_.size() == channel_slot_limit) return std::nullopt;
    // Else carved from the top of the blocks, with the free buffer block just
    // above the end marker, if any, as its upper part.
    const std::size_t lowest_free = !slots_.empty() && !slots_[0].open ? slots_[0].size : 0;
    if (!shrink_text_area(need - lowest_free)) return std::nullopt;
    if (lowest_free != 0) slots_.erase(slots_.begin());
    slots_.insert(slots_.begin(), Slot{end_ + 2, need, true});
    return end_ + 2;
  }

  // The open block becomes free and is merged with free neighbours.
  void give_back_channel_block(std::size_t offset) {
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      if (slots_[i].offset != offset || !slots_[i].open) continue;
      slots_[i].open = false;
      if (i + 1 < slots_.size() && !slots_[i + 1].open) {
        slots_[i].size += slots_[i + 1].size;
        slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      }
      if (i > 0 && !slots_[i - 1].open) {
        slots_[i - 1].size += slots_[i].size;
        slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(i));
      }
      return;
    }
  }

 private:
  static constexpr std::size_t channel_slot_limit = 512;
  static constexpr std::size_t owner_limit = std::size_t{temporary_count} + variable_capacity;

  std::size_t index_at(std::size_t offset) const {
    std::size_t i = 0;
    while (i < blocks_.size() && blocks_[i].offset != offset) ++i;
    return i;  // blocks_.size() at the end marker
  }

  // 2. The free block at the allocation position, when it is large enough.
  std::optional<std::size_t> at_allocation_position(std::size_t need) const {
    const std::size_t i = index_at(allocation_position_);
    if (i < blocks_.size() && blocks_[i].owner == free_block && blocks_[i].size >= need) return i;
    return std::nullopt;
  }

  // 3. First fit from the allocation position up to the end marker, then from
  // the start up to the old allocation position, every run of free blocks
  // passed merged into one.
  std::optional<std::size_t> search(std::size_t need) {
    const std::size_t start = allocation_position_;
    for (std::size_t i = index_at(start); i < blocks_.size(); ++i) {
      if (blocks_[i].owner == free_block && merge_run(i) >= need) return i;
    }
    for (std::size_t i = 0; i < blocks_.size() && blocks_[i].offset < start; ++i) {
      if (blocks_[i].owner == free_block && merge_run(i) >= need) return i;
    }
    return std::nullopt;
  }

  // Merges the free blocks after the free block i into it; an allocation
  // position inside the run moves to its start.
  std::size_t merge_run(std::size_t i) {
    while (i + 1 < blocks_.size() && blocks_[i + 1].owner == free_block) {
      blocks_[i].size += blocks_[i + 1].size;
      blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    }
    const Block& run = blocks_[i];
    if (allocation_position_ > run.offset && allocation_position_ < run.offset + run.size) {
      allocation_position_ = run.offset;
    }
    return run.size;
  }

  // 4. The free buffer blocks just above the end marker join the blocks as
  // one free block, which becomes the allocation position.
  bool take_back_free_buffer_blocks() {
    const std::size_t old_end = end_;
    while (!slots_.empty() && !slots_[0].open) {
      end_ += slots_[0].size;
      slots_.erase(slots_.begin());
    }
    if (end_ == old_end) return false;
    blocks_.push_back({old_end, end_ - old_end, free_block});
    allocation_position_ = old_end;
    return true;
  }

  // The text at the start of free block i; the rest stays free and becomes
  // the allocation position (on an exact fit, the block after it).
  std::size_t place(std::size_t i, std::size_t need, OwnerId owner) {
    Block& block = blocks_[i];
    const std::size_t offset = block.offset;
    if (block.size > need) {
      blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                     Block{offset + need, block.size - need, free_block});
    }
    blocks_[i].size = need;
    blocks_[i].owner = owner;
    allocation_position_ = offset + need;
    return offset;
  }

  void free_block_of(OwnerId owner) {
    for (Block& block : blocks_) {
      if (block.owner == owner) block.owner = free_block;
    }
  }

  // Lowers the end marker by `bytes` out of the free run at the top of the
  // blocks, every free run merged on the way; compacts first when that run
  // is too small.
  bool shrink_text_area(std::size_t bytes) {
    if (bytes > end_) return false;
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
      if (blocks_[i].owner == free_block) merge_run(i);
    }
    std::size_t top = end_;
    if (!blocks_.empty() && blocks_.back().owner == free_block) top = blocks_.back().offset;
    if (end_ - top < bytes) {
      compact();
      top = allocation_position_;
      if (end_ - top < bytes) return false;
    }
    if (!blocks_.empty() && blocks_.back().owner == free_block) blocks_.pop_back();
    const std::size_t new_end = end_ - bytes;
    if (new_end > top) blocks_.push_back({top, new_end - top, free_block});
    end_ = new_end;
    allocation_position_ = std::min(allocation_position_, top);
    return true;
  }

  std::vector<Block> blocks_;
  std::vector<Slot> slots_;  // in address order, from just above the end marker
  std::size_t end_ = text_space_capacity;
  std::size_t allocation_position_ = 0;
  std::array<bool, temporary_count> held_{};
  std::array<std::size_t, owner_limit> length_{};  // by owner id
};

// What sets the real space apart from the plain one, or nothing: every
// block must lie where the plain form has it, a used block's owner word
// naming its owner and a free block's word giving its size, with the end
// marker closing them; the allocation position, the text area and the held
// temporaries must agree.
inline std::string difference(TextSpace& space, const PlainTextSpace& plain) {
  const auto area = space.raw_area();
  const auto word_at = [&](std::size_t offset) {
    return static_cast<std::uint16_t>(area[offset] | area[offset + 1] << 8);
  };
  if (space.allocation_position() != plain.allocation_position()) {
    return "allocation position " + std::to_string(space.allocation_position()) + ", plain " +
           std::to_string(plain.allocation_position());
  }
  if (space.text_area_size() != plain.text_area_size()) {
    return "text area " + std::to_string(space.text_area_size()) + ", plain " +
           std::to_string(plain.text_area_size());
  }
  for (const Block& block : plain.blocks()) {
    const std::uint16_t expected = block.owner == free_block
                                       ? static_cast<std::uint16_t>(0x8000 | block.size / 2)
                                       : static_cast<std::uint16_t>(block.owner);
    if (word_at(block.offset) != expected) {
      return "the block at " + std::to_string(block.offset) + ": word " +
             std::to_string(word_at(block.offset)) + ", plain " + std::to_string(expected);
    }
  }
  if (word_at(plain.text_area_size()) != 0xFFFF) return "no end marker at the end of the text area";
  if (space.held_temporaries() != plain.held_count()) return "another count of held temporaries";
  return {};
}

}  // namespace text::reference
