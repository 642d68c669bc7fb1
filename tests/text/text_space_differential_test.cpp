// The text space against its plain form (text_space_reference.h): seeded
// random sequences of allocations, releases, assignments, channel blocks and
// compactions, after each of which both must have placed every block at the
// same offset with the same owner or free size, and agree on the allocation
// position, the text area and every failure with 14 or 16.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "base/error.h"
#include "support/expect_error.h"
#include "text/text_space.h"
#include "text/text_space_reference.h"

namespace text {
namespace {

using reference::PlainTextSpace;

// Where the bytes of a text in the space begin, its owner word two below.
std::size_t offset_of(TextSpace& space, Text t) {
  return static_cast<std::size_t>(space.bytes_of(t).data() - space.raw_area().data());
}

class RandomRun {
 public:
  explicit RandomRun(unsigned seed) : random_(seed) {
    for (int i = 0; i < 48; ++i) variables_.push_back(space().register_variable());
  }

  void step() {
    const int choice = static_cast<int>(pick(0, 99));
    if (choice < 30) {
      allocate();
    } else if (choice < 45) {
      release();
    } else if (choice < 63) {
      take_over();
    } else if (choice < 71) {
      copy();
    } else if (choice < 75) {
      empty();
    } else if (choice < 83) {
      take_channel_block();
    } else if (choice < 91) {
      give_back_channel_block();
    } else if (choice < 92) {
      space().compact();
      plain_.compact();
    } else if (choice < 94) {
      renew_variable();
    } else {
      allocate();
    }
    ASSERT_EQ(reference::difference(space(), plain_), "");
  }

  int failures_14 = 0;
  int failures_16 = 0;

 private:
  TextSpace& space() { return scope_.space(); }

  std::size_t pick(std::size_t low, std::size_t high) {
    return std::uniform_int_distribution<std::size_t>(low, high)(random_);
  }
  std::uint16_t random_length() {
    const std::size_t kind = pick(0, 99);
    if (kind < 80) return static_cast<std::uint16_t>(pick(1, 300));
    if (kind < 98) return static_cast<std::uint16_t>(pick(1, 3000));
    return static_cast<std::uint16_t>(pick(1, max_text_length + 1));
  }

  void count(std::optional<std::uint16_t> error) {
    if (error == base::error::out_of_string_space) ++failures_14;
    if (error == base::error::string_formula_too_complex) ++failures_16;
  }

  void allocate() {
    const std::uint16_t length = random_length();
    Text made;
    const auto error = support::error_of([&] { made = space().allocate(length); });
    const reference::Placed placed = plain_.allocate(length);
    ASSERT_EQ(error, placed.error) << length << " bytes";
    count(error);
    if (error) return;
    ASSERT_EQ(made.owner(), placed.owner);
    ASSERT_EQ(offset_of(space(), made), placed.offset + 2) << length << " bytes";
    temporaries_.push_back(made);
  }

  Text take_temporary() {
    const std::size_t i = pick(0, temporaries_.size() - 1);
    const Text t = temporaries_[i];
    temporaries_.erase(temporaries_.begin() + static_cast<std::ptrdiff_t>(i));
    return t;
  }
  OwnerId random_variable() { return variables_[pick(0, variables_.size() - 1)]; }

  void release() {
    if (temporaries_.empty()) return;
    const Text t = take_temporary();
    space().release(t);
    plain_.release(t.owner());
  }

  void take_over() {
    if (temporaries_.empty()) return;
    const OwnerId variable = random_variable();
    const Text t = take_temporary();
    space().assign(variable, t);
    plain_.take_over(variable, t.owner());
  }

  // A copy of another variable or of bytes outside the space.
  void copy() {
    const OwnerId variable = random_variable();
    Text source;
    std::size_t length = 0;
    if (pick(0, 1) == 0) {
      const OwnerId other = random_variable();
      source = Text::of_variable(other);
      length = plain_.length_of(other);
    } else {
      length = random_length() % outside_.size();
      source = Text::borrowed(outside_.data(), static_cast<std::uint16_t>(length));
    }
    const auto error = support::error_of([&] { space().assign(variable, source); });
    ASSERT_EQ(error, plain_.assign_copy(variable, length)) << length << " bytes";
    count(error);
  }

  void empty() {
    const OwnerId variable = random_variable();
    space().assign(variable, Text{});
    plain_.assign_copy(variable, 0);
  }

  void take_channel_block() {
    if (channels_.size() == 6) return;
    const auto size = static_cast<std::uint16_t>(pick(1, 1500));
    const std::optional<ChannelBlock> block = space().take_channel_block(size);
    const std::optional<std::size_t> plain = plain_.take_channel_block(size);
    ASSERT_EQ(block.has_value(), plain.has_value()) << size << " bytes";
    if (!block) return;
    ASSERT_EQ(block->offset, *plain);
    channels_.push_back(*block);
  }

  void give_back_channel_block() {
    if (channels_.empty()) return;
    const std::size_t i = pick(0, channels_.size() - 1);
    space().give_back_channel_block(channels_[i]);
    plain_.give_back_channel_block(channels_[i].offset);
    channels_.erase(channels_.begin() + static_cast<std::ptrdiff_t>(i));
  }

  // A variable ends and a new one takes its place.
  void renew_variable() {
    const std::size_t i = pick(0, variables_.size() - 1);
    space().unregister_variable(variables_[i]);
    plain_.end_variable(variables_[i]);
    variables_[i] = space().register_variable();
  }

  ScopedTextSpace scope_;
  PlainTextSpace plain_;
  std::mt19937 random_;
  std::vector<OwnerId> variables_;
  std::vector<Text> temporaries_;
  std::vector<ChannelBlock> channels_;
  std::array<std::uint8_t, 4000> outside_{};
};

TEST(TextSpaceDifferential, PlacesEveryBlockAsThePlainFormDoes) {
  constexpr int steps = 150000;
  for (unsigned seed = 1; seed <= 3; ++seed) {
    RandomRun run(seed);
    for (int i = 0; i < steps; ++i) {
      ASSERT_NO_FATAL_FAILURE(run.step()) << "seed " << seed << ", step " << i;
    }
    EXPECT_GT(run.failures_14, 100) << "seed " << seed << " seldom filled the space";
    EXPECT_GT(run.failures_16, 100) << "seed " << seed << " seldom held every temporary";
  }
}

}  // namespace
}  // namespace text
