// Text values and the bounded text space that holds their bytes.
//
// A Text is a small handle: the empty text, a text whose bytes lie outside
// the space (a literal, or bytes its maker keeps), the value of a
// TextVariable, or a temporary. Variables and
// temporaries keep their bytes in the one text space of
// text_space_capacity bytes; operations that make a text return a temporary,
// which the next operation consumes (assign_text takes it over, every other
// operation releases it after reading it).
//
// The bytes that bytes_of() shows stay valid only until the next allocation,
// which may compact the text space and move them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "base/check.h"
#include "base/error.h"

namespace text {

using Number = float;        // IEEE single precision
using Whole = std::int16_t;  // 16-bit two's complement

inline constexpr std::size_t text_space_capacity = 55946;
inline constexpr int temporary_count = 20;
inline constexpr std::uint16_t max_text_length = 32767;
// Text variables that may exist at once: the line table, the settings and
// the working texts of the run, with room to spare.
inline constexpr int variable_capacity = 1200;

// Where a descriptor lives: owner ids 0 to temporary_count - 1 are the
// temporaries, the ids above them the registered text variables.
using OwnerId = std::uint16_t;

class TextSpace;

class Text {
 public:
  enum class Kind : std::uint8_t { empty, outside, variable, temporary };

  constexpr Text() = default;  // the shared empty text

  // A text whose bytes lie outside the text space: `length` bytes from
  // `bytes`, none for length 0. literal is for bytes in static storage (the
  // program's literals); borrowed is for any other bytes (a field on the
  // stack, a buffer), which must stay in place and unchanged while the handle
  // is used. An address that a handle cannot hold ends the program.
  static Text literal(const std::uint8_t* bytes, std::uint16_t length) { return borrowed(bytes, length); }
  static Text borrowed(const std::uint8_t* bytes, std::uint16_t length) {
    if (length == 0) return {};
    const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(bytes));
    if (address > address_mask) [[unlikely]] {
      address_beyond_handle();
    }
    return Text(address | (std::uint64_t{length} << length_shift));
  }
  // The value of the variable or the temporary with this owner id.
  static constexpr Text of_variable(OwnerId owner) {
    SPUR7_CHECK(owner >= temporary_count);
    return Text(variable_tag | owner);
  }
  static constexpr Text of_temporary(OwnerId owner) {
    SPUR7_CHECK(owner < temporary_count);
    return Text(temporary_tag | owner);
  }

  constexpr Kind kind() const {
    if (in_space()) return is_temporary() ? Kind::temporary : Kind::variable;
    return bits_ == 0 ? Kind::empty : Kind::outside;
  }
  // A variable's value or a temporary: its bytes lie in the text space.
  constexpr bool in_space() const { return bits_ >= variable_tag && bits_ < temporary_tag + temporary_count; }
  constexpr bool is_temporary() const {
    return bits_ >= temporary_tag && bits_ < temporary_tag + temporary_count;
  }
  // The owner id of a variable's value or a temporary.
  constexpr OwnerId owner() const { return static_cast<OwnerId>(bits_); }
  // The bytes and length of a text outside the space; none and 0 for the
  // empty text.
  const std::uint8_t* outside_bytes() const {
    return reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(bits_ & address_mask));
  }
  constexpr std::uint16_t outside_length() const { return static_cast<std::uint16_t>(bits_ >> length_shift); }

 private:
  // The handle is one word. Its bits:
  //   empty      0;
  //   outside    the address (below 2^48) with the length (1 or more) above
  //              it: 2^48 or more;
  //   variable   variable_tag above the owner id (temporary_count or more);
  //   temporary  temporary_tag above the owner id (below temporary_count).
  // The tags lie between 0 and 2^48, so the kinds never overlap.
  static constexpr int length_shift = 48;
  static constexpr std::uint64_t address_mask = (std::uint64_t{1} << length_shift) - 1;
  static constexpr int tag_shift = 16;
  static constexpr std::uint64_t tag_unit = std::uint64_t{1} << tag_shift;
  static constexpr std::uint64_t variable_tag = 1 * tag_unit;
  static constexpr std::uint64_t temporary_tag = 2 * tag_unit;
  static_assert(sizeof(std::uintptr_t) <= sizeof(std::uint64_t));
  static_assert(sizeof(OwnerId) * 8 == tag_shift && temporary_tag + tag_unit <= address_mask);

  [[noreturn, gnu::cold]] static void address_beyond_handle();

  constexpr explicit Text(std::uint64_t bits) : bits_(bits) {}

  std::uint64_t bits_ = 0;
};

// The length and place of a text's bytes in the text space.
struct Descriptor {
  std::uint16_t length = 0;
  std::uint16_t offset = 0;  // of the first text byte in the area
  friend constexpr bool operator==(const Descriptor&, const Descriptor&) = default;
};

// A text variable of the run: starts as the empty text and owns at most one
// block of the text space. Registers itself with the current text space (7
// when variable_capacity variables exist); it must not outlive it, and its
// end frees its bytes. Neither copied nor moved (the text space refers to it).
class TextVariable {
 public:
  TextVariable();
  ~TextVariable();
  TextVariable(const TextVariable&) = delete;
  TextVariable& operator=(const TextVariable&) = delete;

  // The variable's value (not a temporary: reading it consumes nothing).
  Text value() const { return Text::of_variable(owner_); }
  operator Text() const { return value(); }

 private:
  friend void assign_text(TextVariable& variable, Text t, base::CallPlace where);

  TextSpace* space_;  // the one it registered with
  OwnerId owner_;
};

// The record and buffer of an open channel, carved from the top of the text
// space. Its bytes never move while the channel is open.
struct ChannelBlock {
  std::uint16_t offset = 0;
  std::uint16_t size = 0;
};

// Length of any text, bytes in the text space or outside it.
std::uint16_t length_of(Text t);
// The bytes of any text; valid until the next allocation.
std::span<const std::uint8_t> bytes_of(Text t);

// A new temporary of length 1 to 32767 whose bytes the caller fills; length
// 0 gives the empty text and takes no temporary. Raises 16 when all
// temporaries are held (before looking for room), 14 when no room is left
// even after compaction, 5 for a length above 32767.
Text new_temporary(std::uint16_t length);
// The writable bytes of a temporary; valid until the next allocation.
std::span<std::uint8_t> temporary_bytes(Text temporary);
// Frees a temporary's bytes and descriptor; variables and texts outside the
// space are left alone.
void release_text(Text t);
// Stores t into the variable: a temporary is taken over without copying,
// anything else is copied first (raises 14 or 16 like new_temporary, under
// the place of the call).
void assign_text(TextVariable& variable, Text t, base::CallPlace where = base::CallPlace::here());

// Room of `size` bytes for a channel record and buffer, or nothing when even
// compaction leaves no room (the caller raises error 7).
std::optional<ChannelBlock> take_channel_block(std::uint16_t size);
std::span<std::uint8_t> channel_block_bytes(ChannelBlock block);
// The block becomes a free buffer block, reused by a later channel or taken
// back into the text space when an allocation finds no room.
void give_back_channel_block(ChannelBlock block);

}  // namespace text
