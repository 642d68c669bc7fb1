/*
 * Checks how a stream of bytes is cut into items and when its end is reported. A Channel ties a
 * buffer, a read state and a ChunkedRefill to the reader, and transcript alternates item reads
 * with end tests until a read fails, writing the results into one line of text. A table fixes the
 * expected lines. Random and patterned inputs then compare transcripts of the same bytes under
 * different refill sizes, which shows agreement between them and leaves the rules themselves to
 * the table. The last tests look at positions, refill counts and the length limit.
 */
#include "files/item_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using files::ChannelBytes;
using files::ItemOutcome;
using files::ReadState;

// Hands out the bytes in chunks whose sizes `chunk` chooses (at most the
// buffer's size), and counts how often it was asked.
class ChunkedRefill final : public files::Refill {
 public:
  // Keeps only a view of the bytes, so the string behind it must outlive this object. The chunk
  // function must give at least 1 while bytes remain, because a count of 0 stands for the end of
  // the file.
  ChunkedRefill(std::string_view bytes, std::function<std::size_t()> chunk) : bytes_(bytes), chunk_(chunk) {}

  std::size_t refill(std::span<std::uint8_t> buffer) override {
    // Counted before anything is copied, so the call that finds no bytes left counts too.
    ++calls;
    const std::size_t count = std::min({chunk_(), buffer.size(), bytes_.size() - offset_});
    std::copy_n(bytes_.begin() + offset_, count, buffer.begin());
    offset_ += count;
    return count;
  }

  int calls = 0;

 private:
  std::string_view bytes_;
  std::size_t offset_ = 0;
  std::function<std::size_t()> chunk_;
};

// Shared by the tests here and overwritten by later reads, so an item has to be copied out before
// the next one is read.
std::array<std::uint8_t, files::max_item_length> collected;

// The source works on the members declared before it, and that order matters because members are
// initialised in the order of their declaration. The device flag is set in the constructor's body,
// when the source is already tied to the state.
struct Channel {
  Channel(std::string_view bytes, std::function<std::size_t()> chunk, std::size_t buffer_size = 512,
          bool character_device = false)
      : buffer(buffer_size), refill(bytes, chunk), source(buffer, state, refill) {
    state.character_device = character_device;
  }
  std::vector<std::uint8_t> buffer;
  ReadState state;
  ChunkedRefill refill;
  ChannelBytes source;
};

std::size_t whole() { return 512; }

// Every item as [value] with the at_end result after it, until read_item
// fails: <62> past the end, <5> for an item too long.
std::string transcript(Channel& channel) {
  std::string out;
  for (;;) {
    const files::ItemResult result = files::read_item_bytes(channel.source, collected);
    if (result.outcome == ItemOutcome::past_end) return out + "<62>";
    if (result.outcome == ItemOutcome::too_long) return out + "<5>";
    out += '[';
    out.append(collected.begin() + result.start, collected.begin() + result.start + result.length);
    out += ']';
    // The end test must leave the next item unread, since the following pass goes on from there.
    // It can promise more data and still be followed by a failing read: "abc\r\n " gives [abc]0
    // and then <62>, as only a blank is left.
    out += files::at_end_of_data(channel.source) ? "-1 " : "0 ";
  }
}

std::string transcript(std::string_view bytes, std::function<std::size_t()> chunk = whole) {
  Channel channel(bytes, chunk);
  return transcript(channel);
}

struct ItemCase {
  // Written with the sv suffix in the table because some inputs hold NUL bytes, at which a view
  // made from a plain literal would stop.
  std::string_view bytes;
  std::string_view items;
};

using namespace std::string_view_literals;

// NUL bytes vanish, trailing blanks go but trailing tabs stay, and LF CR inside an unquoted item
// is dropped, so ab LF CR cd reads as abcd. What stands before an opening quote matters: "ab,
// cd"xy gives xy as an item of its own, while in "ab"cd,e with a tab in front cd is lost and e
// comes next. Literals are split after \x1A where a hex escape would take the following letters as
// more digits.
const ItemCase item_cases[] = {
    {""sv, "<62>"sv},
    {"   "sv, "<62>"sv},
    {"abc\r\ndef\r\n"sv, "[abc]0 [def]-1 <62>"sv},
    {"abc\r\ndef"sv, "[abc]0 [def]-1 <62>"sv},
    {"a,b\r\n"sv, "[a]0 [b]-1 <62>"sv},
    {",x"sv, "[]0 [x]-1 <62>"sv},
    {"a  ,  b"sv, "[a]0 [b]-1 <62>"sv},
    {"  \tabc  \t  \r\n"sv, "[abc  \t]-1 <62>"sv},
    {"abc\t"sv, "[abc\t]-1 <62>"sv},
    {"\"ab, cd\"xy\r\n"sv, "[ab, cd]0 [xy]-1 <62>"sv},
    {"abc\r\n\r\ndef\r\n"sv, "[abc]0 []0 [def]-1 <62>"sv},
    {"abc\ndef\n"sv, "[abc]0 [def]-1 <62>"sv},
    {"abc\n"sv, "[abc]-1 <62>"sv},
    {"abc\n\ndef\n"sv, "[abc]0 []0 [def]-1 <62>"sv},
    {"abc\n\n"sv, "[abc]0 []-1 <62>"sv},
    {"abc\r\n\ndef"sv, "[abc]0 []0 [def]-1 <62>"sv},
    {"ab\ncd\ref\r\ngh"sv, "[ab]0 [cd]0 [ef]0 [gh]-1 <62>"sv},
    {"abc\n\x1A"
     "def"sv,
     "[abc]-1 <62>"sv},
    {"abc \n  def"sv, "[abc]0 [def]-1 <62>"sv},
    {"ab\x1A"
     "cd\r\n"sv,
     "[ab]-1 <62>"sv},
    {"abc\r\n\x1A"
     "def"sv,
     "[abc]-1 <62>"sv},
    {"abc\r\n "sv, "[abc]0 <62>"sv},
    {"abc\r\n\r\n"sv, "[abc]0 []-1 <62>"sv},
    {"\x1A"sv, "<62>"sv},
    {"  \x1A"sv, "<62>"sv},
    {"\r"sv, "[]-1 <62>"sv},
    {"\n"sv, "[]-1 <62>"sv},
    {"\0\0"sv, "[]-1 <62>"sv},
    {"a\0b\0\r\n"sv, "[ab]-1 <62>"sv},
    {"ab\rcd"sv, "[ab]0 [cd]-1 <62>"sv},
    {"ab\n\rcd\r\n"sv, "[abcd]-1 <62>"sv},
    {"ab\n\rcd\n\r\r\n"sv, "[abcd]-1 <62>"sv},
    {"ab\n\n\rcd"sv, "[ab]0 [cd]-1 <62>"sv},
    {"ab\n\0\rcd"sv, "[ab]0 []0 [cd]-1 <62>"sv},
    {"x\"y\"z"sv, "[x\"y\"z]-1 <62>"sv},
    {"\"a\r\nb,c\"\r\n"sv, "[a\r\nb,c]-1 <62>"sv},
    {"\"abc"sv, "[abc]-1 <62>"sv},
    {"\"\""sv, "[]-1 <62>"sv},
    {"  \"  x  \"  \r\n"sv, "[  x  ]-1 <62>"sv},
    {"\"ab\"  ,cd"sv, "[ab]0 [cd]-1 <62>"sv},
    {"\"ab\" x"sv, "[ab]0 [x]-1 <62>"sv},
    {"\"ab\"\rcd"sv, "[ab]0 [cd]-1 <62>"sv},
    {"\"ab\"\r\ncd"sv, "[ab]0 [cd]-1 <62>"sv},
    {"\"ab\",\r\n"sv, "[ab]0 []-1 <62>"sv},
    {"\"ab\"\ncd"sv, "[ab]0 [cd]-1 <62>"sv},
    {"\"ab\"  \n"sv, "[ab]-1 <62>"sv},
    {"\"ab\"\n\n"sv, "[ab]0 []-1 <62>"sv},
    {"\"ab\"\n\rcd"sv, "[ab]0 [cd]-1 <62>"sv},
    {"\"ab\"\n\r"sv, "[ab]0 []-1 <62>"sv},
    {"\"ab\"\n\r\"cd\"e,f"sv, "[ab]0 [cd]0 [f]-1 <62>"sv},
    {"\"a\nb\"\n"sv, "[a\nb]-1 <62>"sv},
    {"\"a\0b\""sv, "[ab]-1 <62>"sv},
    {"\"ab\x1A"
     "cd\""sv,
     "[ab]-1 <62>"sv},
    {"\t\"ab\"cd,e"sv, "[ab]0 [e]-1 <62>"sv},
    {"\n\r\"ab  "sv, "[ab]-1 <62>"sv},
    {"\n\"ab  "sv, "[]0 [ab  ]-1 <62>"sv},
};

TEST(ItemReader, ItemRulesWithEndTestAfterEachItem) {
  for (const ItemCase& c : item_cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    EXPECT_EQ(transcript(c.bytes), c.items) << "in one refill";
    // One byte a refill puts the two bytes of a pair such as CR LF or LF CR into different
    // refills, so the pair must be recognised across them.
    EXPECT_EQ(transcript(c.bytes, [] { return std::size_t{1}; }), c.items) << "a byte a refill";
  }
}

TEST(ItemReader, SameItemsWhereverTheRefillsCut) {
  constexpr std::string_view alphabet("ab \t\r\n,\"\0\x1A", 10);
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    std::string bytes(random() % 40, ' ');
    for (char& c : bytes) c = alphabet[random() % alphabet.size()];
    // At most 39 bytes, so a single refill of up to 512 delivers them all and serves as the
    // yardstick.
    const std::string expected = transcript(bytes);
    // Sizes from 1 to 5 are drawn from the generator that also makes the contents; its fixed seed
    // lets a failing round be repeated.
    EXPECT_EQ(transcript(bytes, [&] { return std::size_t{1 + random() % 5}; }), expected)
        << testing::PrintToString(bytes);
  }
}

TEST(ItemReader, SpecialByteAnywhereInALongRunOfOrdinaryBytes) {
  // Ordinary bytes are scanned many at a time; a byte with a rule of its own
  // must be met wherever it stands among them, as when bytes come one by one.
  constexpr std::string_view specials(",\r\n\0\x1A\t\x80\"", 8);
  for (const char special : specials) {
    // The text has 34 bytes, so at least eight ordinary ones follow the special byte even at the
    // last place tried.
    for (std::size_t at = 0; at < 26; ++at) {
      std::string bytes = "xyz0123456789 ABCDEFGHIJ-kl.:= mno";
      bytes[at] = special;
      SCOPED_TRACE(testing::PrintToString(bytes));
      EXPECT_EQ(transcript(bytes), transcript(bytes, [] { return std::size_t{1}; }));
    }
  }
}

TEST(ItemReader, SpecialBytesAtEveryPlaceOfSeveralScannedBlocks) {
  // The scan looks at sixteen bytes at a time: each place of a block, the
  // blocks after the first and the bytes after the last whole block.
  constexpr std::string_view specials(",\r\n\0\x1A\t\x1F\x80", 8);
  std::string ordinary;
  while (ordinary.size() < 53) ordinary += "xyz0123 ABC-kl.:=~";
  // 53 bytes are three blocks of sixteen and five bytes over.
  ordinary.resize(53);
  for (const char special : specials) {
    for (std::size_t at = 0; at < ordinary.size(); ++at) {
      std::string bytes = ordinary;
      bytes[at] = special;
      // A second special byte goes to another place, for example 20 when the first is at 10 (73 %
      // 53). The two fall together only at 26, where the text has just one.
      bytes[(at * 7 + 3) % bytes.size()] = special;
      SCOPED_TRACE(testing::PrintToString(bytes));
      EXPECT_EQ(transcript(bytes), transcript(bytes, [] { return std::size_t{1}; }));
    }
  }
}

TEST(ItemReader, ATooLongItemStopsJustAfterTheByteThatDidNotFit) {
  const std::string bytes(files::max_item_length + 5, 'a');
  Channel channel(bytes, whole);
  EXPECT_EQ(files::read_item_bytes(channel.source, collected).outcome, ItemOutcome::too_long);
  // The byte that did not fit has been consumed as well. With a limit of 32766 that is 32767
  // bytes: 63 full buffers and 511 bytes of the next, so the position is 511.
  EXPECT_EQ(channel.state.position, (files::max_item_length + 1) % 512);
}

TEST(ItemReader, CharacterDeviceDeliversTheEndMarkByteByByte) {
  Channel device(
      "ab\x1A"
      "cd\r\nx",
      whole, 1, true);
  EXPECT_EQ(transcript(device),
            "[ab\x1A"
            "cd]0 [x]-1 <62>");
  // Eight calls bring one byte each and the ninth finds the end, which is remembered: the last
  // read fails without a tenth call.
  EXPECT_EQ(device.refill.calls, 9);
}

TEST(ItemReader, NothingIsAskedOfTheFileAfterTheEnd) {
  Channel channel(
      "abc\x1A"
      "def",
      whole);
  EXPECT_EQ(transcript(channel), "[abc]-1 <62>");
  const int calls = channel.refill.calls;
  EXPECT_TRUE(files::at_end_of_data(channel.source));
  EXPECT_EQ(files::read_item_bytes(channel.source, collected).outcome, ItemOutcome::past_end);
  EXPECT_EQ(channel.refill.calls, calls);
  // The end mark in the first refill is enough to know the end, so no second call is made to find
  // that the file has run out.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(channel.state.position, 3) << "on the end mark";
}

TEST(ItemReader, LongestItemIs32766CollectedBytes) {
  const std::string longest(files::max_item_length, 'a');
  EXPECT_EQ(transcript(longest + "\r\n"), "[" + longest + "]-1 <62>");
  // NUL bytes are dropped before they count towards the limit. The lengths are spelled out because
  // a string made from the bare literal would be empty.
  EXPECT_EQ(transcript(std::string("\0\0", 2) + longest + std::string("\0", 1)), "[" + longest + "]-1 <62>");
  EXPECT_EQ(transcript(longest + "a"), "<5>");
  EXPECT_EQ(transcript(longest + " "), "<5>") << "trailing blanks are collected before they go";
  // The quotes do not count either, so a quoted item may hold as many bytes as an unquoted one.
  EXPECT_EQ(transcript("\"" + longest + "\""), "[" + longest + "]-1 <62>");
  EXPECT_EQ(transcript("\"" + longest + "a\""), "<5>");
}

}  // namespace
