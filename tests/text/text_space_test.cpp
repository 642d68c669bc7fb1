/*
 * Checks the text space through its public functions: where texts and channel blocks are placed,
 * which error a failed request gives, and what stays intact afterwards. Texts start as
 * temporaries, get their bytes through helpers that write a seeded pattern, and are then released
 * or handed to a TextVariable. Space tests run against a fresh TextSpace that a scope object makes
 * the current one, so the free functions and the direct calls on `space` act on the same state.
 * Expected offsets and byte counts follow from the block rule: length plus a two-byte owner word,
 * rounded up to even. The last tests cover damaged owner words, the ranges of the Text handle, and
 * nested scopes.
 */
#include "text/text_space.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/error.h"
#include "support/expect_error.h"
#include "text/literal.h"
#include "text/text.h"

namespace text {
namespace {

using base::error::out_of_string_space;
using base::error::string_formula_too_complex;
using base::error::text_space_damaged;

// A temporary whose bytes are seed, seed + 1, ... (mod 256).
Text filled(std::uint16_t length, std::uint8_t seed) {
  // The bytes are asked for after the allocation, because making room may compact the space and
  // move texts. The new text is the newest block, so nothing moves it while it is being written.
  const Text t = new_temporary(length);
  auto bytes = temporary_bytes(t);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(seed + i);
  return t;
}

// The length is compared first, so a text cut short or grown fails even when its leading bytes
// match. The bytes are looked up afresh from the handle, so the check also works after compaction.
bool holds(Text t, std::uint16_t length, std::uint8_t seed) {
  const auto bytes = bytes_of(t);
  if (bytes.size() != length) return false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != static_cast<std::uint8_t>(seed + i)) return false;
  }
  return true;
}

// Where a text's bytes lie in the area.
std::size_t offset_in_area(TextSpace& space, Text t) {
  // This is the offset of the first text byte. The block itself starts two bytes lower, at its
  // owner word, so the first block in the area gives 2 and not 0.
  return static_cast<std::size_t>(bytes_of(t).data() - space.raw_area().data());
}

// Temporaries that fill the free block at the allocation position up to the end marker.
std::vector<Text> take_rest_of_top(TextSpace& space) {
  std::vector<Text> taken;
  // Four bytes are the smallest block, a text of length 1. The remainder is recomputed from the
  // space on each pass, since every allocation moves the allocation position. The position must
  // lie on the free block at the top, or the difference does not measure free room.
  for (std::size_t rest = space.text_area_size() - space.allocation_position(); rest >= 4;
       rest = space.text_area_size() - space.allocation_position()) {
    taken.push_back(
        new_temporary(static_cast<std::uint16_t>(std::min<std::size_t>(rest - 2, max_text_length))));
  }
  return taken;
}

// Stores texts whose blocks take exactly `bytes` bytes into the variables.
void fill_exactly(std::span<TextVariable> variables, std::size_t bytes) {
  // `bytes` must be even, and no block may be left with just 2 bytes, because that would ask for
  // the empty text, which takes no block. The variables must also suffice: what is left after the
  // last one is not stored. With a max_text_length of 32,767, the full 55,946 bytes are split into
  // blocks of 32,768 and 23,178.
  for (TextVariable& v : variables) {
    if (bytes == 0) return;
    // The limit is one more than the longest text so that the block size is even. The text stored
    // is then two bytes shorter than its block, and rounding adds nothing.
    const std::size_t block = std::min<std::size_t>(bytes, max_text_length + 1);
    assign_text(v, filled(static_cast<std::uint16_t>(block - 2), 0));
    bytes -= block;
  }
}

// Gives each test an empty text space of its own, installed as the current one for as long as the
// fixture lives.
class TextSpaceTest : public ::testing::Test {
 protected:
  // Must be declared before `space`, which is bound to the object it owns. Variables in a test
  // body or in a derived fixture are destroyed before this member, so they give their blocks back
  // while their space still exists.
  ScopedTextSpace scope;
  TextSpace& space = scope.space();
};

TEST_F(TextSpaceTest, StartsAsOneFreeBlock) {
  EXPECT_EQ(space.text_area_size(), text_space_capacity);
  // Free bytes count whole blocks, including the word at their start, so the empty space reports
  // its full capacity.
  EXPECT_EQ(space.free_bytes(), text_space_capacity);
  EXPECT_EQ(space.held_temporaries(), 0);
  EXPECT_TRUE(space.check_integrity());
}

TEST_F(TextSpaceTest, BlockSizeIsLengthPlusOwnerWordRoundedUpToEven) {
  // Length 9 shows the rounding: 9 + 2 = 11, which takes 12. Releasing at the end of each pass
  // brings the live bytes back to 0, so the next pass measures one block alone.
  for (const auto& [length, block] : {std::pair{1, 4}, {2, 4}, {9, 12}, {140, 142}, {32767, 32770}}) {
    const Text t = new_temporary(static_cast<std::uint16_t>(length));
    EXPECT_EQ(space.live_bytes(), static_cast<std::size_t>(block)) << "length " << length;
    release_text(t);
    EXPECT_EQ(space.live_bytes(), 0u);
  }
}

TEST_F(TextSpaceTest, LengthLimitsOfNewTemporary) {
  // The empty text needs no storage, so asking for length 0 takes no temporary and is no error
  // here. The direct call `space.allocate(0)` in the next test is refused instead.
  EXPECT_EQ(new_temporary(0).kind(), Text::Kind::empty);
  EXPECT_EQ(space.held_temporaries(), 0);
  EXPECT_RAISES(new_temporary(max_text_length + 1), base::error::illegal_function_call);
  const Text longest = new_temporary(max_text_length);
  EXPECT_EQ(length_of(longest), max_text_length);
}

// The working copy of text_value_of carries a zero byte after the longest text.
TEST_F(TextSpaceTest, AWorkingCopyMayCarryOneByteBeyondTheLongestText) {
  const Text copy = space.allocate(max_text_length + 1);
  EXPECT_EQ(length_of(copy), max_text_length + 1);
  // The length max_text_length + 1 plus the owner word of 2 gives this sum, which is already even,
  // so no padding byte is added.
  EXPECT_EQ(space.live_bytes(), std::size_t{max_text_length} + 3);
  release_text(copy);
  EXPECT_RAISES(space.allocate(max_text_length + 2), base::error::illegal_function_call);
  EXPECT_RAISES(space.allocate(0), base::error::illegal_function_call);
  EXPECT_EQ(space.held_temporaries(), 0);
}

// 393 texts of 140 bytes take 55,806 bytes; the 394th needs 142 of the 140 left.
constexpr int fitting_140_byte_texts = 393;

// Fills the space with equal texts until the next one no longer fits. The parameter is the index
// of the variable to be emptied; GetParam() may be called only from the TEST_P tests, not from the
// TEST_F one.
class FullTextSpaceTest : public TextSpaceTest, public ::testing::WithParamInterface<int> {
 protected:
  void fill() {
    for (int i = 0; i < fitting_140_byte_texts; ++i) {
      // The index serves as seed, so neighbouring texts differ and a block moved to the wrong
      // place shows up. Seeds wrap at 256.
      assign_text(variables[i], filled(140, static_cast<std::uint8_t>(i)));
    }
  }
  // Pass -1 to check all the filled variables; no index equals it.
  bool others_intact(int except) {
    for (int i = 0; i < fitting_140_byte_texts; ++i) {
      if (i != except && !holds(variables[i], 140, static_cast<std::uint8_t>(i))) return false;
    }
    return true;
  }

  // The one variable beyond the filled ones receives the text that is tried once the space is
  // full.
  std::array<TextVariable, fitting_140_byte_texts + 1> variables;
};

TEST_F(FullTextSpaceTest, The394thTextOf140BytesFailsWith14) {
  fill();
  EXPECT_EQ(space.free_bytes(), 140u);
  // The error comes from making the temporary, before anything reaches the variable. It needs 142
  // bytes and 140 are free, and compaction cannot help because there are no holes between the
  // texts.
  EXPECT_RAISES(assign_text(variables[fitting_140_byte_texts], filled(140, 0)), out_of_string_space);
  EXPECT_EQ(space.held_temporaries(), 0);  // the 16 test passed, no descriptor was taken
  EXPECT_TRUE(space.check_integrity());
  EXPECT_TRUE(others_intact(-1));
}

TEST_P(FullTextSpaceTest, AfterOneIsReleasedANewOneFitsWhereverItLay) {
  const int released = GetParam();
  fill();
  assign_text(variables[released], Text{});
  // The allocation position stands at the 140 free bytes on top, which are too few, so the search
  // has to wrap round to the hole of 142 bytes. With index 392 the hole touches the top and both
  // merge into 282 bytes, of which 142 are taken.
  assign_text(variables[released], filled(140, 77));
  EXPECT_TRUE(holds(variables[released], 140, 77));
  EXPECT_TRUE(space.check_integrity());
  EXPECT_TRUE(others_intact(released));
}

TEST_P(FullTextSpaceTest, AfterOneIsReleasedAllFreeBytesCanBeTakenByCompaction) {
  const int released = GetParam();
  fill();
  assign_text(variables[released], Text{});
  ASSERT_EQ(space.free_bytes(), 282u);  // the released block and the 140 bytes at the top
  // A text of 280 bytes takes all 282. For the last index the two free pieces are neighbours and
  // merging is enough; for the others, used blocks lie between them and only compaction brings
  // them together.
  assign_text(variables[fitting_140_byte_texts], filled(280, 5));
  EXPECT_EQ(space.free_bytes(), 0u);
  EXPECT_TRUE(holds(variables[fitting_140_byte_texts], 280, 5));
  EXPECT_TRUE(space.check_integrity());
  EXPECT_TRUE(others_intact(released));
  EXPECT_RAISES(new_temporary(1), out_of_string_space);
}

// The first two, a middle one and the last two of the 393 texts: the hole lies at the start,
// between used blocks, or right below the free top.
INSTANTIATE_TEST_SUITE_P(AnyPlace, FullTextSpaceTest, ::testing::Values(0, 1, 150, 391, 392));

TEST_F(TextSpaceTest, TwentyOneTemporariesFailWith16EvenWithRoomFree) {
  std::vector<Text> held;
  for (int i = 0; i < temporary_count; ++i) held.push_back(new_temporary(10));
  EXPECT_RAISES(new_temporary(10), string_formula_too_complex);
  EXPECT_GT(space.free_bytes(), 10'000u);
  // One returned temporary is enough, which shows that the limit counts temporaries held at the
  // same time, not those made in total.
  release_text(held.back());
  EXPECT_NO_RAISE(new_temporary(10));
}

TEST_F(TextSpaceTest, AllTemporariesHeldIsTestedBeforeRoom) {
  std::array<TextVariable, 2> texts;
  // Leaves 12 bytes for each temporary, the block of a 10-byte text, so room and temporaries run
  // out together. The next request could fail for either reason, and the error tells which is
  // tested first.
  fill_exactly(texts, text_space_capacity - temporary_count * 12);
  std::vector<Text> held;
  for (int i = 0; i < temporary_count; ++i) held.push_back(new_temporary(10));
  ASSERT_EQ(space.free_bytes(), 0u);
  EXPECT_RAISES(new_temporary(1), string_formula_too_complex);
}

TEST_F(TextSpaceTest, AssignTakesOverATemporaryWithoutCopying) {
  TextVariable v;
  const Text t = filled(50, 3);
  const auto* bytes = bytes_of(t).data();
  assign_text(v, t);
  // The same address before and after proves that the block only changed its owner. A copy would
  // need a second block while the first was still in use.
  EXPECT_EQ(bytes_of(v).data(), bytes);
  EXPECT_EQ(space.held_temporaries(), 0);
  EXPECT_EQ(space.live_bytes(), 52u);
  EXPECT_TRUE(holds(v, 50, 3));
  EXPECT_TRUE(space.check_integrity());
}

TEST_F(TextSpaceTest, AssignCopiesAVariableOrALiteral) {
  TextVariable a, b;
  assign_text(a, filled(30, 9));
  assign_text(b, a);
  EXPECT_NE(bytes_of(a).data(), bytes_of(b).data());
  EXPECT_TRUE(holds(b, 30, 9));
  assign_text(a, "Fertig "_cp437);
  EXPECT_EQ(length_of(a), 7);
  EXPECT_NE(bytes_of(a).data(), bytes_of("Fertig "_cp437).data());
  // Giving `a` a new text must not touch `b`, so the earlier assignment cannot have left the two
  // sharing a block.
  EXPECT_TRUE(holds(b, 30, 9));
  // Assigning a variable to itself must not free the old block before its bytes have been used.
  assign_text(b, b);
  EXPECT_TRUE(holds(b, 30, 9));
  EXPECT_EQ(space.held_temporaries(), 0);
  // 30 + 2 = 32 for `b`, and 7 + 2 = 9 rounded up to 10 for `a`. No block of a former value may
  // remain in use.
  EXPECT_EQ(space.live_bytes(), 32u + 10u);
  EXPECT_TRUE(space.check_integrity());
}

TEST_F(TextSpaceTest, CopyingIntoAVariableFailsLikeAnAllocation) {
  TextVariable source, target;
  assign_text(source, filled(20'000, 1));
  assign_text(target, filled(20'000, 2));
  // Both texts take 20,002 bytes, which leaves 15,942. The copy is made while the target's old
  // block is still in use, so it fails although freeing that block first would give enough room.
  // In return the target keeps its old value on failure.
  EXPECT_RAISES(assign_text(target, source), out_of_string_space);
  EXPECT_TRUE(holds(target, 20'000, 2));  // nothing was stored
  std::vector<Text> held;
  for (int i = 0; i < temporary_count; ++i) held.push_back(new_temporary(1));
  EXPECT_RAISES(assign_text(target, "x"_cp437), string_formula_too_complex);
}

TEST_F(TextSpaceTest, AssigningTheEmptyTextFreesTheBytesAndTakesNoStorage) {
  TextVariable v;
  assign_text(v, filled(100, 0));
  std::array<TextVariable, 2> rest;
  // The variable's block is 100 + 2 bytes, so the space is now full and the bytes free after the
  // next assignment can only come from `v`.
  fill_exactly(rest, text_space_capacity - 102);
  ASSERT_EQ(space.free_bytes(), 0u);
  assign_text(v, Text{});
  EXPECT_EQ(length_of(v), 0);
  EXPECT_EQ(space.free_bytes(), 102u);
  EXPECT_EQ(space.held_temporaries(), 0);
}

TEST_F(TextSpaceTest, AVariableReleasesItsBytesWhenItEnds) {
  {
    TextVariable v;
    assign_text(v, filled(100, 0));
    // A variable counts as registered from its construction, and its end must undo both the
    // registration and the storage, as checked after the inner scope.
    EXPECT_EQ(space.registered_variables(), 1);
  }
  EXPECT_EQ(space.live_bytes(), 0u);
  EXPECT_EQ(space.registered_variables(), 0);
  EXPECT_TRUE(space.check_integrity());
}

TEST_F(TextSpaceTest, VariablesTakeOwnerIdsAfterTheTemporariesUpToTheirCapacity) {
  std::vector<std::unique_ptr<TextVariable>> variables;
  // Held through pointers, so growing the vector or erasing from it does not move the variables
  // themselves.
  for (int i = 0; i < variable_capacity; ++i) variables.push_back(std::make_unique<TextVariable>());
  EXPECT_EQ(variables.front()->value().owner(), temporary_count);
  EXPECT_EQ(variables.back()->value().owner(), temporary_count + variable_capacity - 1);
  EXPECT_RAISES(TextVariable(), base::error::out_of_memory);
  variables.erase(variables.begin() + 7);
  // Erasing element 7 ended the variable with that id, the only one free now. The unnamed variable
  // takes it and gives it back at the end of the statement.
  EXPECT_EQ(TextVariable().value().owner(), temporary_count + 7);  // a freed id is used again
}

TEST_F(TextSpaceTest, ReleaseLeavesVariablesAndLiteralsAlone) {
  TextVariable v;
  assign_text(v, filled(8, 0));
  release_text(v);
  release_text("abc"_cp437);
  release_text(Text{});
  EXPECT_TRUE(holds(v, 8, 0));
}

TEST_F(TextSpaceTest, AllocationIsNextFitFromTheAllocationPosition) {
  const Text a = filled(10, 0);
  const Text b = filled(10, 1);
  // Read before the release, while the handle still names a live text.
  const std::size_t a_offset = offset_in_area(space, a);
  release_text(a);
  const Text c = filled(10, 2);
  // The blocks of `a` and `b` lie at 0 and 12, so the allocation position is 24 and `c` goes
  // there, although the hole at 0 would fit exactly.
  EXPECT_GT(offset_in_area(space, c), offset_in_area(space, b));  // not into a's hole
  // Once the top is used up, the search wraps round to the hole.
  const auto top = take_rest_of_top(space);
  const Text d = filled(10, 3);
  EXPECT_EQ(offset_in_area(space, d), a_offset);
  EXPECT_TRUE(holds(b, 10, 1));
  EXPECT_TRUE(holds(c, 10, 2));
  EXPECT_TRUE(space.check_integrity());
}

TEST_F(TextSpaceTest, SearchMergesNeighbouringFreeBlocks) {
  std::vector<Text> small;
  for (int i = 0; i < 5; ++i) small.push_back(filled(10, static_cast<std::uint8_t>(i)));
  const Text after = filled(10, 9);
  const auto top = take_rest_of_top(space);
  const std::size_t first = offset_in_area(space, small[0]);
  for (Text t : small) release_text(t);
  // The allocation position is at the end marker, so the search starts over at the bottom and
  // joins the five holes. Finding the text at the old first offset shows that merging sufficed:
  // compaction would have moved `after` to the bottom and put the new text behind the used blocks.
  const Text merged = filled(58, 4);  // five blocks of 12 bytes make room for 60
  EXPECT_EQ(offset_in_area(space, merged), first);
  EXPECT_TRUE(holds(after, 10, 9));
  EXPECT_TRUE(space.check_integrity());
}

TEST_F(TextSpaceTest, CompactionMovesUsedBlocksDownAndKeepsTheirOwners) {
  std::vector<std::unique_ptr<TextVariable>> variables;
  std::vector<Text> temporaries;
  for (int i = 0; i < 300; ++i) {
    variables.push_back(std::make_unique<TextVariable>());
    assign_text(*variables.back(),
                filled(static_cast<std::uint16_t>(1 + i % 97), static_cast<std::uint8_t>(i)));
    // Temporaries are mixed in between the variables, so that compaction must move blocks of both
    // kinds of owner. Ten are taken, at every thirtieth step.
    if (i % 30 == 0)
      temporaries.push_back(filled(static_cast<std::uint16_t>(7 + i), static_cast<std::uint8_t>(i)));
  }
  for (int i = 0; i < 300; i += 2) assign_text(*variables[i], Text{});
  space.compact();
  EXPECT_TRUE(space.check_integrity());
  // After compaction the used blocks lie without gaps from offset 0, so their total size is also
  // the start of the single free block.
  EXPECT_EQ(space.allocation_position(), space.live_bytes());
  for (int i = 1; i < 300; i += 2) {
    EXPECT_TRUE(holds(*variables[i], static_cast<std::uint16_t>(1 + i % 97), static_cast<std::uint8_t>(i)));
  }
  // Temporary k was made at step 30 * k, hence its length and seed. The handles taken before
  // compaction must still find their bytes, since they name an owner and not an address.
  for (std::size_t k = 0; k < temporaries.size(); ++k) {
    EXPECT_TRUE(
        holds(temporaries[k], static_cast<std::uint16_t>(7 + 30 * k), static_cast<std::uint8_t>(30 * k)));
  }
  // An allocation of all that is free only fits after compaction.
  for (Text t : temporaries) release_text(t);
  const Text all = new_temporary(
      static_cast<std::uint16_t>(std::min<std::size_t>(space.free_bytes() - 2, max_text_length)));
  EXPECT_TRUE(space.check_integrity());
  release_text(all);
}

// --- Channel blocks ---------------------------------------------------------

TEST_F(TextSpaceTest, AChannelBlockTakenAndGivenBackChangesTheCapacityByItsSize) {
  const auto block = take_channel_block(600);
  ASSERT_TRUE(block);
  EXPECT_EQ(block->size, 600);
  EXPECT_EQ(space.text_area_size(), text_space_capacity - 600);
  EXPECT_TRUE(space.check_integrity());
  {
    std::array<TextVariable, 2> texts;
    // This is 2 bytes more than the 600-byte channel block leaves. The first text still fits and
    // the second raises; the inner scope then frees what was stored, before the channel block is
    // given back.
    EXPECT_RAISES(fill_exactly(texts, text_space_capacity - 598), out_of_string_space);
  }
  give_back_channel_block(*block);
  EXPECT_EQ(space.free_buffer_bytes(), 600u);
  EXPECT_EQ(space.text_area_size(), text_space_capacity - 600);  // until an allocation needs it
  std::array<TextVariable, 2> texts;
  // The second text needs 23,178 bytes and the text area has 22,578 left. The 600 bytes of the
  // free buffer block have to join the texts again to make up exactly the difference.
  EXPECT_NO_RAISE(fill_exactly(texts, text_space_capacity));
  EXPECT_EQ(space.text_area_size(), text_space_capacity);
  EXPECT_EQ(space.free_buffer_bytes(), 0u);
  EXPECT_TRUE(space.check_integrity());
}

TEST_F(TextSpaceTest, ChannelBlockSizesAreRoundedUpToEven) {
  const auto block = take_channel_block(541);
  ASSERT_TRUE(block);
  EXPECT_EQ(block->size, 542);
  EXPECT_EQ(channel_block_bytes(*block).size(), 542u);
  EXPECT_EQ(space.text_area_size(), text_space_capacity - 542);
}

TEST_F(TextSpaceTest, AFreeBufferBlockIsReusedByALaterChannel) {
  const auto first = take_channel_block(600);
  ASSERT_TRUE(first);
  give_back_channel_block(*first);
  const auto second = take_channel_block(560);
  ASSERT_TRUE(second);
  // The taken part is cut from the upper end, so the 40 bytes left over lie next to the end
  // marker, where the texts can take them back.
  EXPECT_EQ(second->offset + second->size, first->offset + first->size);  // the upper part of the old block
  EXPECT_EQ(space.text_area_size(), text_space_capacity - 600);
  EXPECT_EQ(space.free_buffer_bytes(), 40u);
  // A larger one takes the free rest just above the end marker into its block.
  give_back_channel_block(*second);
  // Giving back the second block restored one free block of 600 bytes through merging. That is too
  // small for 700, so only the missing 100 bytes are taken from the text area.
  const auto third = take_channel_block(700);
  ASSERT_TRUE(third);
  EXPECT_EQ(space.text_area_size(), text_space_capacity - 700);
  EXPECT_EQ(space.free_buffer_bytes(), 0u);
  EXPECT_TRUE(space.check_integrity());
}

// Whichever is given back first, the two become one free buffer block that
// a channel of their joint size takes without taking room from the texts.
class ChannelBlocksSideBySide : public TextSpaceTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ChannelBlocksSideBySide, GivenBackTheyMergeIntoOne) {
  const auto upper = take_channel_block(600);
  const auto lower = take_channel_block(800);
  ASSERT_TRUE(upper && lower);
  // Channel blocks are carved downwards from the end of the text area, so the later one ends where
  // the earlier one begins.
  ASSERT_EQ(lower->offset + lower->size, upper->offset);
  const std::size_t text_area = space.text_area_size();
  // The order decides which neighbour has to be found free: the one below when the lower block
  // goes first, the one above when the upper does.
  give_back_channel_block(GetParam() ? *upper : *lower);
  give_back_channel_block(GetParam() ? *lower : *upper);
  EXPECT_EQ(space.free_buffer_bytes(), 1400u);
  const auto joint = take_channel_block(1400);
  // Taking 1400 bytes at the lower offset with the text area unchanged is possible only if the 600
  // and 800 bytes became a single block.
  ASSERT_TRUE(joint);
  EXPECT_EQ(joint->offset, lower->offset);
  EXPECT_EQ(space.text_area_size(), text_area);
  EXPECT_EQ(space.free_buffer_bytes(), 0u);
  EXPECT_TRUE(space.check_integrity());
}

INSTANTIATE_TEST_SUITE_P(EitherFirst, ChannelBlocksSideBySide, ::testing::Bool());

TEST_F(TextSpaceTest, ChannelBlockBytesStayWhileTextsAreCompacted) {
  std::array<TextVariable, 200> texts;
  for (std::size_t i = 0; i < texts.size(); ++i)
    assign_text(texts[i], filled(200, static_cast<std::uint8_t>(i)));
  TextVariable top;
  // The 200 texts take 40,400 bytes and this one the remaining 15,546, so no free block is left at
  // the top. Emptying every other text then frees 20,200 bytes, all in holes of 202.
  assign_text(top, filled(static_cast<std::uint16_t>(space.free_bytes() - 2), 0));
  for (std::size_t i = 0; i < texts.size(); i += 2) assign_text(texts[i], Text{});
  // The top is used: carving needs the texts compacted first.
  const auto block = take_channel_block(1000);
  ASSERT_TRUE(block);
  EXPECT_TRUE(space.check_integrity());
  auto bytes = channel_block_bytes(*block);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  // Opens new holes at the bottom, so that the room for `big` is split between there and the top.
  // The pattern in the channel block is written before this and must survive the second
  // compaction.
  assign_text(texts[1], Text{});
  assign_text(texts[3], Text{});
  TextVariable big;  // fits only once the texts are compacted again
  assign_text(big, filled(static_cast<std::uint16_t>(space.free_bytes() - 2), 1));
  for (std::size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], static_cast<std::uint8_t>(i * 7));
  // Starts at 5 because texts 1 and 3 were emptied above, and the even ones earlier.
  for (std::size_t i = 5; i < texts.size(); i += 2)
    EXPECT_TRUE(holds(texts[i], 200, static_cast<std::uint8_t>(i)));
  EXPECT_TRUE(space.check_integrity());
}

TEST_F(TextSpaceTest, NoChannelBlockWhenEvenCompactionLeavesNoRoom) {
  std::array<TextVariable, 2> texts;
  fill_exactly(texts, text_space_capacity - 500);
  // The texts leave exactly 500 bytes, so 502 is the smallest even size that cannot be met. The
  // refusal is an empty result and not a raised error, and it leaves the 500 bytes available for
  // the next request.
  EXPECT_FALSE(take_channel_block(502));
  const auto block = take_channel_block(500);
  EXPECT_TRUE(block);
  EXPECT_EQ(space.free_bytes(), 0u);
  EXPECT_TRUE(space.check_integrity());
}

// --- Damage -----------------------------------------------------------------

TEST_F(TextSpaceTest, AnOwnerWordThatDoesNotPointBackGives9000h) {
  TextVariable a, b;
  assign_text(a, filled(10, 0));
  assign_text(b, filled(10, 1));
  const std::size_t owner_word = offset_in_area(space, a) - 2;
  auto area = space.raw_area();
  // Swaps the low bytes of the two owner words. Both words still name registered variables, so the
  // damage shows only when a block's position is compared with the one its owner refers to.
  std::swap(area[owner_word], area[offset_in_area(space, b) - 2]);
  EXPECT_FALSE(space.check_integrity());
  EXPECT_RAISES(space.compact(), text_space_damaged);
  EXPECT_RAISES(assign_text(a, Text{}), text_space_damaged);
}

TEST_F(TextSpaceTest, ReleasingATemporaryWhoseOwnerWordIsDamagedGives9000h) {
  const Text t = filled(10, 0);
  // Flips the lowest bit of the owner id, so the word names another owner than the temporary being
  // released.
  space.raw_area()[offset_in_area(space, t) - 2] ^= 0x01;
  EXPECT_RAISES(release_text(t), text_space_damaged);
}

// --- Handles ----------------------------------------------------------------

// The handle's kinds at the edges of their ranges: the highest address a
// handle holds with the longest length is still a text outside the space.
TEST(TextHandle, KindsAtTheEdgesOfTheirRanges) {
  // The largest address that fits in 48 bits. Neither this pointer nor the next is ever read
  // through; they only exercise how the handle stores its parts.
  const auto* highest = reinterpret_cast<const std::uint8_t*>((std::uintptr_t{1} << 48) - 1);
  const auto* lowest = reinterpret_cast<const std::uint8_t*>(std::uintptr_t{1});
  struct Case {
    Text text;
    Text::Kind kind;
  };
  const Case cases[] = {
      {Text{}, Text::Kind::empty},
      {Text::borrowed(lowest, 0), Text::Kind::empty},
      {Text::borrowed(lowest, 1), Text::Kind::outside},
      {Text::borrowed(highest, 65535), Text::Kind::outside},
      {Text::of_temporary(0), Text::Kind::temporary},
      {Text::of_temporary(temporary_count - 1), Text::Kind::temporary},
      {Text::of_variable(temporary_count), Text::Kind::variable},
      {Text::of_variable(65535), Text::Kind::variable},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.text.kind(), c.kind);
    // Only texts owned by a temporary or a variable lie in the space. A length of 0 makes a
    // borrowed text empty whatever its address, so it counts as neither outside nor in the space.
    EXPECT_EQ(c.text.in_space(), c.kind == Text::Kind::temporary || c.kind == Text::Kind::variable);
  }
  // With address and length both at their maximum, each must come back unchanged, so neither may
  // spill into the other.
  EXPECT_EQ(Text::borrowed(highest, 65535).outside_bytes(), highest);
  EXPECT_EQ(Text::borrowed(highest, 65535).outside_length(), 65535);
}

// In every build, not only where checks are on.
TEST(TextHandleDeathTest, BytesBeyondWhatAHandleHoldsEndTheProgram) {
  const auto* beyond = reinterpret_cast<const std::uint8_t*>(std::uintptr_t{1} << 48);
  // The statement runs in a child process, so the test program survives its end. The pattern is a
  // regular expression, hence the escaped caret.
  EXPECT_DEATH(Text::borrowed(beyond, 1), "below 2\\^48");
}

TEST(ScopedTextSpace, InstallsAFreshSpaceAndRestoresThePrevious) {
  TextSpace& outer = current_text_space();
  {
    ScopedTextSpace scope;
    EXPECT_EQ(&current_text_space(), &scope.space());
    {
      ScopedTextSpace inner;
      EXPECT_EQ(&current_text_space(), &inner.space());
    }
    // Scopes nest like a stack: the end of the inner one brings back the space that was current
    // when it began, not the outermost one.
    EXPECT_EQ(&current_text_space(), &scope.space());
  }
  EXPECT_EQ(&current_text_space(), &outer);
}

}  // namespace
}  // namespace text
