// Text values and the bounded text space that holds their bytes.
//
// A Text is a small handle: the empty text, a literal (bytes in static
// storage), the value of a TextVariable, or a temporary. Variables and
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

#include "runtime/error.h"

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
  enum class Kind : std::uint8_t { empty, literal, variable, temporary };

  constexpr Text() = default;  // the shared empty text

  static constexpr Text literal(const std::uint8_t* bytes, std::uint16_t length) {
    Text t;
    if (length == 0) return t;
    t.kind_ = Kind::literal;
    t.literal_bytes_ = bytes;
    t.literal_length_ = length;
    return t;
  }
  static constexpr Text of_owner(Kind kind, OwnerId owner) {
    Text t;
    t.kind_ = kind;
    t.owner_ = owner;
    return t;
  }

  constexpr Kind kind() const { return kind_; }
  constexpr bool is_temporary() const { return kind_ == Kind::temporary; }
  constexpr OwnerId owner() const { return owner_; }
  constexpr const std::uint8_t* literal_bytes() const { return literal_bytes_; }
  constexpr std::uint16_t literal_length() const { return literal_length_; }

 private:
  // In this order the handle packs into 16 bytes and travels in registers.
  const std::uint8_t* literal_bytes_ = nullptr;
  std::uint16_t literal_length_ = 0;
  OwnerId owner_ = 0;
  Kind kind_ = Kind::empty;
};

// The length and place of a text's bytes in the text space.
struct Descriptor {
  std::uint16_t length = 0;
  std::uint16_t offset = 0;  // of the first text byte in the area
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
  Text value() const { return Text::of_owner(Text::Kind::variable, owner_); }
  operator Text() const { return value(); }

 private:
  friend void assign_text(TextVariable& variable, Text t, runtime::CallPlace where);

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
// Frees a temporary's bytes and descriptor; variables and literals are left alone.
void release_text(Text t);
// Stores t into the variable: a temporary is taken over without copying,
// anything else is copied first (raises 14 or 16 like new_temporary, under
// the place of the call).
void assign_text(TextVariable& variable, Text t, runtime::CallPlace where = runtime::CallPlace::here());

// Room of `size` bytes for a channel record and buffer, or nothing when even
// compaction leaves no room (the caller raises error 7).
std::optional<ChannelBlock> take_channel_block(std::uint16_t size);
std::span<std::uint8_t> channel_block_bytes(ChannelBlock block);
// The block becomes a free buffer block, reused by a later channel or taken
// back into the text space when an allocation finds no room.
void give_back_channel_block(ChannelBlock block);

}  // namespace text
