// Random sequences of the text space's operations against a plain model: the
// bytes of every text, the rule that an allocation fails exactly when the
// live blocks and the new one exceed the text area with the free room just
// above it, and the rule that a channel block is refused exactly when no
// free room between the open ones holds it and the texts leave too little.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/error.h"
#include "support/expect_error.h"
#include "support/texts.h"
#include "text/text_space.h"

namespace text {
namespace {

// Two bytes for the owner word plus the length rounded up to even: 5 bytes take 2 + 6 = 8, and 6
// bytes take 8 as well.
std::size_t block_of(std::size_t length) { return 2 + (length + 1) / 2 * 2; }

class Model {
 public:
  explicit Model(unsigned seed) : random_(seed) {}

  // Making a temporary and assigning one have two chances in ten, the other operations one. The
  // totals are compared after each step, but the bytes only when compare_all is drawn, as reading
  // them all is the costly part.
  void step() {
    switch (pick(0, 9)) {
      case 0:
      case 1: new_temporary_text(); break;
      case 2: release_temporary(); break;
      case 3:
      case 4: assign_temporary(); break;
      case 5: assign_copy(); break;
      case 6: assign_empty(); break;
      case 7: channel(); break;
      case 8: add_or_drop_variable(); break;
      case 9: compare_all(); break;
    }
    ASSERT_TRUE(space().check_integrity());
    ASSERT_EQ(space().held_temporaries(), static_cast<int>(temporaries_.size()));
    ASSERT_EQ(space().live_bytes(), live_bytes());
  }

  int full_space_failures = 0;  // allocations refused with 14

  void compare_all() {
    for (const auto& [t, bytes] : temporaries_) ASSERT_EQ(support::string_of(t), bytes);
    for (const auto& v : variables_) ASSERT_EQ(support::string_of(*v.variable), v.bytes);
  }

 private:
  struct Variable {
    // The pointer keeps the TextVariable at one address while the vector grows or closes a gap.
    std::unique_ptr<TextVariable> variable;
    std::string bytes;
  };

  TextSpace& space() { return scope_.space(); }

  std::size_t pick(std::size_t low, std::size_t high) {
    return std::uniform_int_distribution<std::size_t>(low, high)(random_);
  }
  // One length in ten may reach the maximum, which fills the space quickly; the others stay at 600
  // or less. Length 0 is not drawn, so each temporary in the record has a block.
  std::size_t random_length() { return pick(0, 9) == 0 ? pick(1, max_text_length) : pick(1, 600); }
  std::string random_bytes(std::size_t length) {
    std::string s(length, '\0');
    for (char& c : s) c = static_cast<char>(pick(0, 255));
    return s;
  }

  std::size_t live_bytes() const {
    std::size_t bytes = 0;
    for (const auto& [t, s] : temporaries_) bytes += block_of(s.size());
    for (const auto& v : variables_) bytes += v.bytes.empty() ? 0 : block_of(v.bytes.size());
    return bytes;
  }
  // The open channel blocks by offset, and the free room between them: the
  // channel region runs from just above the end marker to the top of the
  // area, and blocks given back side by side are one free block.
  std::vector<ChannelBlock> open_by_offset() const {
    std::vector<ChannelBlock> open = open_channels_;
    std::sort(open.begin(), open.end(), [](ChannelBlock a, ChannelBlock b) { return a.offset < b.offset; });
    return open;
  }
  std::size_t region_start() { return space().text_area_size() + 2; }
  // The free room between the end marker and the lowest open block, which
  // an allocation that finds no room takes back.
  std::size_t free_above_end_marker() {
    const auto open = open_by_offset();
    return (open.empty() ? text_space_capacity + 2 : open.front().offset) - region_start();
  }
  std::size_t room() { return space().text_area_size() + free_above_end_marker(); }

  // The error that storing `length` more bytes must raise, if any.
  std::optional<std::uint16_t> expected_error(std::size_t length) {
    if (temporaries_.size() == temporary_count) return base::error::string_formula_too_complex;
    if (live_bytes() + block_of(length) > room()) return base::error::out_of_string_space;
    return std::nullopt;
  }

  // A block of `need` bytes fits into a free gap between the open blocks, or
  // is carved from the top of the texts together with the gap just above
  // the end marker.
  bool channel_block_fits(std::size_t need) {
    std::size_t gap_start = region_start();
    for (const ChannelBlock& block : open_by_offset()) {
      if (block.offset - gap_start >= need) return true;
      gap_start = block.offset + block.size;
    }
    if (text_space_capacity + 2 - gap_start >= need) return true;
    const std::size_t lowest_gap = free_above_end_marker();
    return need <= lowest_gap || need - lowest_gap <= space().text_area_size() - live_bytes();
  }

  void new_temporary_text() {
    const std::string bytes = random_bytes(random_length());
    const auto expected = expected_error(bytes.size());
    std::optional<Text> made;
    const auto error = support::error_of([&] { made = support::temporary_of(bytes); });
    ASSERT_EQ(error, expected) << bytes.size() << " bytes, " << live_bytes() << " live";
    if (error == base::error::out_of_string_space) ++full_space_failures;
    if (made) temporaries_.emplace_back(*made, bytes);
  }

  void release_temporary() {
    if (temporaries_.empty()) return;
    const std::size_t i = pick(0, temporaries_.size() - 1);
    release_text(temporaries_[i].first);
    temporaries_.erase(temporaries_.begin() + static_cast<std::ptrdiff_t>(i));
  }

  // The pointer is into variables_, so it is valid only until a variable is added or dropped.
  Variable* random_variable() {
    if (variables_.empty()) return nullptr;
    return &variables_[pick(0, variables_.size() - 1)];
  }

  // The variable takes over the temporary's block, so this needs no room and has no error to
  // expect, even in a full space. The handle leaves the record because it is no longer a
  // temporary.
  void assign_temporary() {
    Variable* v = random_variable();
    if (v == nullptr || temporaries_.empty()) return;
    const std::size_t i = pick(0, temporaries_.size() - 1);
    assign_text(*v->variable, temporaries_[i].first);
    v->bytes = temporaries_[i].second;
    temporaries_.erase(temporaries_.begin() + static_cast<std::ptrdiff_t>(i));
  }

  void assign_copy() {
    Variable* from = random_variable();
    Variable* to = random_variable();
    if (from == nullptr || from->bytes.empty()) return;
    // The target's old block still counts as live here: the copy is stored before the old bytes
    // are released. This holds even when from and to are the same variable.
    const auto expected = expected_error(from->bytes.size());
    ASSERT_EQ(support::error_of([&] { assign_text(*to->variable, *from->variable); }), expected);
    if (!expected) to->bytes = from->bytes;
  }

  void assign_empty() {
    if (Variable* v = random_variable()) {
      assign_text(*v->variable, Text{});
      v->bytes.clear();
    }
  }

  // Up to four channel blocks held at once, given back in any order.
  void channel() {
    if (open_channels_.size() == 4 || (!open_channels_.empty() && pick(0, 1) == 0)) {
      const auto i = static_cast<std::ptrdiff_t>(pick(0, open_channels_.size() - 1));
      give_back_channel_block(open_channels_[static_cast<std::size_t>(i)]);
      open_channels_.erase(open_channels_.begin() + i);
      return;
    }
    const auto size = static_cast<std::uint16_t>(pick(1, 3000));
    const std::size_t need = (size + 1) / 2 * 2;
    const bool fits = channel_block_fits(need);
    const std::optional<ChannelBlock> block = take_channel_block(size);
    ASSERT_EQ(block.has_value(), fits) << need << " bytes";
    if (block) {
      ASSERT_EQ(block->size, need);
      open_channels_.push_back(*block);
    }
  }

  void add_or_drop_variable() {
    // Up to 41 variables the set only grows; above that, adding and dropping are equally likely.
    // Dropping one destroys its TextVariable, which must release its block.
    if (variables_.size() > 40 && pick(0, 1) == 0) {
      variables_.erase(variables_.begin() + static_cast<std::ptrdiff_t>(pick(0, variables_.size() - 1)));
    } else {
      variables_.push_back(Variable{std::make_unique<TextVariable>(), {}});
    }
  }

  ScopedTextSpace scope_;
  std::mt19937 random_;
  std::vector<std::pair<Text, std::string>> temporaries_;
  std::vector<Variable> variables_;
  std::vector<ChannelBlock> open_channels_;
};

TEST(TextSpaceModel, RandomOperationsKeepBytesOwnersAndCapacity) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    Model model(seed);
    for (int i = 0; i < 2500; ++i) {
      ASSERT_NO_FATAL_FAILURE(model.step()) << "seed " << seed << ", step " << i;
    }
    ASSERT_NO_FATAL_FAILURE(model.compare_all());
    // Without enough refusals the run would say little about the limit, so a seed that rarely
    // fills the space counts as a failure.
    EXPECT_GT(model.full_space_failures, 10) << "seed " << seed << " never filled the space";
  }
}

}  // namespace
}  // namespace text
