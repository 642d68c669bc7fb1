// The text space under arbitrary sequences of allocations, assignments,
// releases and channel blocks. After every step the blocks pass the
// integrity walk (every owner word names the descriptor that points back at
// it), every text and open channel block still holds its own bytes, and the
// live bytes are those of the texts held. Error 16 comes exactly when all
// temporaries are held, error 14 exactly when the live bytes and the new
// block would not fit into the text area and the free buffer blocks just
// above it; a channel block is refused exactly when no free buffer block
// is large enough and the texts leave too little room below. Beside it runs
// the plain form of the text space (text/text_space_reference.h): after
// every step both must have every block in the same place, the same
// allocation position and text area, and every allocation the same
// temporary, offset and failure.
//
// Input: one step after another, each an operation byte and its arguments.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "fuzz_check.h"
#include "text/text_space.h"
#include "text/text_space_reference.h"

namespace {

namespace error = base::error;
using text::Text;

constexpr int variable_count = 12;
constexpr int open_channel_limit = 8;
constexpr std::size_t owner_word_size = 2;
// Steps between two checks of every byte of every text.
constexpr int full_check_period = 8;

constexpr std::size_t block_size_for(std::size_t length) {
  return owner_word_size + ((length + 1) & ~std::size_t{1});
}

// The bytes a text should hold: a stamp that no other text shares, spread
// over its length.
struct Content {
  std::uint16_t length = 0;
  std::uint8_t stamp = 0;
  std::uint8_t byte_at(std::size_t i) const { return static_cast<std::uint8_t>(stamp + i * 7); }
};

struct Temporary {
  Text text;
  Content content;
};

struct OpenBlock {
  text::ChannelBlock block;
  std::uint8_t stamp;
};

std::array<std::uint8_t, text::max_text_length> literal_bytes;

class Model {
 public:
  Model() {
    for (auto& variable : variables_) variable = std::make_unique<text::TextVariable>();
    for (std::size_t i = 0; i < literal_bytes.size(); ++i)
      literal_bytes[i] = static_cast<std::uint8_t>(0xA5 + i * 7);
  }

  text::TextSpace& space() { return scope_.space(); }

  void allocate(std::uint16_t length) {
    const auto expected = expected_failure(block_size_for(length));
    Text made;
    const auto failure = fuzz::error_of([&] { made = space().allocate(length); });
    FUZZ_CHECK(failure == expected, "allocation did not fail exactly when it should");
    const text::reference::Placed placed = plain_.allocate(length);
    FUZZ_CHECK(failure == placed.error, "allocation failed otherwise than in the plain form");
    if (failure) return;
    FUZZ_CHECK(made.owner() == placed.owner, "another temporary than in the plain form");
    FUZZ_CHECK(space().bytes_of(made).data() == space().raw_area().data() + placed.offset + owner_word_size,
               "a text placed elsewhere than in the plain form");
    const Content content{length, next_stamp()};
    fill(space().temporary_bytes(made), content);
    temporaries_.push_back({made, content});
  }

  void release(std::size_t index) {
    if (temporaries_.empty()) return;
    const auto chosen = temporaries_.begin() + static_cast<std::ptrdiff_t>(index % temporaries_.size());
    space().release(chosen->text);
    plain_.release(chosen->text.owner());
    temporaries_.erase(chosen);
  }

  // kind 0: a held temporary, 1: another variable, 2: a literal, 3: the empty text.
  void assign(std::size_t target, unsigned kind, std::size_t index, std::uint16_t length) {
    const std::size_t v = target % variable_count;
    const text::OwnerId owner = variables_[v]->value().owner();
    switch (kind % 4) {
      case 0: {
        if (temporaries_.empty()) return;
        const auto chosen = temporaries_.begin() + static_cast<std::ptrdiff_t>(index % temporaries_.size());
        FUZZ_CHECK(!fuzz::error_of([&] { space().assign(owner, chosen->text); }),
                   "taking over a temporary failed");
        plain_.take_over(owner, chosen->text.owner());
        contents_[v] = chosen->content;
        temporaries_.erase(chosen);
        return;
      }
      case 1: {
        const std::size_t source = index % variable_count;
        copy_into(v, variables_[source]->value(), contents_[source]);
        return;
      }
      case 2: {
        const std::uint16_t literal_length = length % 2000;
        copy_into(v, Text::literal(literal_bytes.data(), literal_length), Content{literal_length, 0xA5});
        return;
      }
      default:
        FUZZ_CHECK(!fuzz::error_of([&] { space().assign(owner, Text{}); }),
                   "assigning the empty text failed");
        plain_.assign_copy(owner, 0);
        contents_[v] = {};
    }
  }

  void take_channel_block(std::uint16_t size) {
    if (open_.size() == open_channel_limit) return;
    const std::size_t need = std::max<std::size_t>(2, (std::size_t{size} + 1) & ~std::size_t{1});
    const bool expected = channel_block_fits(need);
    const std::optional<text::ChannelBlock> block = space().take_channel_block(size);
    FUZZ_CHECK(block.has_value() == expected, "a channel block refused or given against the room");
    const std::optional<std::size_t> plain = plain_.take_channel_block(size);
    FUZZ_CHECK(block.has_value() == plain.has_value() && (!block || block->offset == *plain),
               "a channel block placed otherwise than in the plain form");
    if (!block) return;
    FUZZ_CHECK(block->size == need, "a channel block of another size");
    FUZZ_CHECK(block->offset >= space().text_area_size() + owner_word_size &&
                   std::size_t{block->offset} + block->size <= text::text_space_capacity + owner_word_size,
               "a channel block outside the channel region");
    for (const OpenBlock& other : open_) {
      FUZZ_CHECK(block->offset + block->size <= other.block.offset ||
                     other.block.offset + other.block.size <= block->offset,
                 "two open channel blocks overlap");
    }
    const OpenBlock taken{*block, next_stamp()};
    fill(space().channel_block_bytes(*block), Content{block->size, taken.stamp});
    open_.push_back(taken);
  }

  void give_back_channel_block(std::size_t index) {
    if (open_.empty()) return;
    const auto chosen = open_.begin() + static_cast<std::ptrdiff_t>(index % open_.size());
    space().give_back_channel_block(chosen->block);
    plain_.give_back_channel_block(chosen->block.offset);
    open_.erase(chosen);
  }

  void compact() {
    FUZZ_CHECK(!fuzz::error_of([&] { space().compact(); }), "compaction failed");
    plain_.compact();
  }

  // The counts and the walk after every step; every byte of every text on
  // every `period`-th call (the ends of each text on the others), since a
  // text's bytes stay wrong once they are.
  void check(int period = 1) {
    const bool every_byte = ++calls_ % period == 0;
    FUZZ_CHECK(space().check_integrity(), "the text space is damaged");
    FUZZ_CHECK(text::reference::difference(space(), plain_).empty(),
               "the blocks differ from the plain form's");
    FUZZ_CHECK(space().held_temporaries() == static_cast<int>(temporaries_.size()),
               "temporaries counted wrong");
    std::size_t live = 0;
    for (const Temporary& temporary : temporaries_) {
      check_bytes(space().bytes_of(temporary.text), temporary.content, every_byte);
      live += block_size_for(temporary.content.length);
    }
    for (int v = 0; v < variable_count; ++v) {
      check_bytes(space().bytes_of(variables_[static_cast<std::size_t>(v)]->value()),
                  contents_[static_cast<std::size_t>(v)], every_byte);
      if (contents_[static_cast<std::size_t>(v)].length != 0)
        live += block_size_for(contents_[static_cast<std::size_t>(v)].length);
    }
    FUZZ_CHECK(space().live_bytes() == live, "live bytes are not those of the texts held");
    for (const OpenBlock& open : open_) {
      check_bytes(space().channel_block_bytes(open.block), Content{open.block.size, open.stamp}, every_byte);
    }
  }

 private:
  std::uint8_t next_stamp() { return ++stamp_; }

  static void fill(std::span<std::uint8_t> bytes, const Content& content) {
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = content.byte_at(i);
  }

  static void check_bytes(std::span<const std::uint8_t> bytes, const Content& content, bool every_byte) {
    FUZZ_CHECK(bytes.size() == content.length, "a text of another length");
    constexpr std::size_t end_bytes = 4;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (!every_byte && i == end_bytes && bytes.size() > 2 * end_bytes) i = bytes.size() - end_bytes;
      FUZZ_CHECK(bytes[i] == content.byte_at(i), "a text's bytes changed");
    }
  }

  void copy_into(std::size_t v, Text source, Content content) {
    const text::OwnerId owner = variables_[v]->value().owner();
    std::optional<std::uint16_t> expected;
    if (content.length != 0) expected = expected_failure(block_size_for(content.length));
    const auto failure = fuzz::error_of([&] { space().assign(owner, source); });
    FUZZ_CHECK(failure == expected, "copying into a variable did not fail exactly when it should");
    FUZZ_CHECK(failure == plain_.assign_copy(owner, content.length),
               "a copy failed otherwise than in the plain form");
    if (!failure) contents_[v] = content;
  }

  // Free buffer blocks between the end marker and the lowest open channel
  // block: an allocation that finds no room takes them back.
  std::size_t bytes_above_end_marker() {
    std::size_t lowest_open = text::text_space_capacity + owner_word_size;
    for (const OpenBlock& open : open_) lowest_open = std::min<std::size_t>(lowest_open, open.block.offset);
    return lowest_open - (space().text_area_size() + owner_word_size);
  }

  std::optional<std::uint16_t> expected_failure(std::size_t need) {
    if (space().held_temporaries() == text::temporary_count) return error::string_formula_too_complex;
    if (space().live_bytes() + need > space().text_area_size() + bytes_above_end_marker()) {
      return error::out_of_string_space;
    }
    return std::nullopt;
  }

  // A free buffer block as large, or room carved from the top of the text
  // area, which the free buffer block just above the end marker adds to.
  bool channel_block_fits(std::size_t need) {
    std::vector<std::pair<std::size_t, std::size_t>> open;
    for (const OpenBlock& block : open_) open.emplace_back(block.block.offset, block.block.size);
    std::sort(open.begin(), open.end());
    std::size_t gap_start = space().text_area_size() + owner_word_size;
    for (const auto& [offset, size] : open) {
      if (offset - gap_start >= need) return true;
      gap_start = offset + size;
    }
    if (text::text_space_capacity + owner_word_size - gap_start >= need) return true;
    const std::size_t lowest_gap = bytes_above_end_marker();
    return need <= lowest_gap || need - lowest_gap <= space().text_area_size() - space().live_bytes();
  }

  text::ScopedTextSpace scope_;
  text::reference::PlainTextSpace plain_;
  std::array<std::unique_ptr<text::TextVariable>, variable_count> variables_;
  std::array<Content, variable_count> contents_{};
  std::vector<Temporary> temporaries_;
  std::vector<OpenBlock> open_;
  std::uint8_t stamp_ = 0;
  int calls_ = 0;
};

// Lengths from one byte and a shift: mostly short, some near the limits.
std::uint16_t length_of(fuzz::InputBytes& input) {
  const std::uint8_t kind = input.next();
  const std::uint16_t value = static_cast<std::uint16_t>(input.next() << 8 | input.next());
  switch (kind % 4) {
    case 0: return static_cast<std::uint16_t>(1 + value % 200);
    case 1: return static_cast<std::uint16_t>(1 + value % 4000);
    case 2: return static_cast<std::uint16_t>(1 + value % text::max_text_length);
    default: return static_cast<std::uint16_t>(text::max_text_length - value % 16);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::InputBytes input(data, size);
  Model model;
  model.check();
  while (input.remaining() > 0) {
    switch (input.next() % 7) {
      case 0: model.allocate(length_of(input)); break;
      case 1: model.release(input.next()); break;
      case 2: {
        const std::uint8_t target = input.next();
        const std::uint8_t kind = input.next();
        const std::uint8_t index = input.next();
        model.assign(target, kind, index, length_of(input));
        break;
      }
      case 3:
        model.take_channel_block(static_cast<std::uint16_t>(input.next() << 4 | input.next() % 16));
        break;
      case 4: model.give_back_channel_block(input.next()); break;
      case 5: model.compact(); break;
      default: model.allocate(static_cast<std::uint16_t>(1 + input.next()));
    }
    model.check(full_check_period);
  }
  model.check();
  return 0;
}
