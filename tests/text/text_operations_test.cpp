#include "text/text_operations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "support/expect_error.h"
#include "support/texts.h"
#include "text/literal.h"
#include "text/number_conversions.h"
#include "text/text_space.h"

namespace text {
namespace {

using base::error::illegal_function_call;
using base::error::out_of_string_space;
using base::error::string_formula_too_complex;
using support::consume;
using support::temporary_of;

// Every case runs on a temporary argument, which the operation must release.
class TextOperationsTest : public ::testing::Test {
 protected:
  // Runs after the locals of the test body are gone but while scope is still installed. A
  // temporary leaked on any path, including a raised error, shows up here, so the tests need no
  // such check of their own.
  void TearDown() override {
    EXPECT_EQ(scope.space().held_temporaries(), 0);
    EXPECT_TRUE(scope.space().check_integrity());
  }
  ScopedTextSpace scope;
};

// The byte at index i is the last digit of i, so a wrong offset shows in the result:
// digits(120).substr(116) is "6789".
std::string digits(std::size_t length) {
  std::string s;
  for (std::size_t i = 0; i < length; ++i) s += static_cast<char>('0' + i % 10);
  return s;
}

TEST_F(TextOperationsTest, TextLength) {
  EXPECT_EQ(text_length(Text{}), 0);
  EXPECT_EQ(text_length("Typ=3"_cp437), 5);
  EXPECT_EQ(text_length(temporary_of(digits(max_text_length))), max_text_length);
}

TEST_F(TextOperationsTest, SubstringAtItsLimits) {
  // start counts from 1. With 120 bytes and start 117, the index is 116 and 4 bytes remain, so a
  // count of 9 is cut to 4. A start past the end gives the empty text and no error.
  const struct {
    std::size_t length;
    Whole start, count;
    std::string expected;
  } cases[] = {
      {116, 117, 9, ""},                       // starts after the end
      {120, 117, 9, digits(120).substr(116)},  // the last 4 bytes
      {136, 128, 9, digits(136).substr(127, 9)},
      {136, 1, 0, ""},
      {10, 1, 32767, digits(10)},
      {10, 10, 1, "9"},
      {10, 11, 1, ""},
      {0, 1, 5, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(consume(substring(temporary_of(digits(c.length)), c.start, c.count)), c.expected)
        << c.length << " bytes from " << c.start << " for " << c.count;
  }
}

// A bad start is refused even when the count is 0. The operand is released in these cases too, or
// TearDown would find it held.
TEST_F(TextOperationsTest, SubstringRefusesANegativeLengthOrAStartBelowOne) {
  EXPECT_RAISES(substring(temporary_of("abc"), 0, 1), illegal_function_call);
  EXPECT_RAISES(substring(temporary_of("abc"), 1, -1), illegal_function_call);
  EXPECT_RAISES(substring(temporary_of("abc"), -5, 0), illegal_function_call);
}

TEST_F(TextOperationsTest, RightPart) {
  EXPECT_EQ(consume(right_part(temporary_of(" 0"), 1)), "0");
  EXPECT_EQ(consume(right_part(temporary_of("10"), 2)), "10");
  EXPECT_EQ(consume(right_part(temporary_of("abc"), 3)), "abc");
  // A count beyond the length gives the whole text, but a negative one raises.
  EXPECT_EQ(consume(right_part(temporary_of("abc"), 1000)), "abc");
  EXPECT_EQ(consume(right_part(temporary_of("abc"), 0)), "");
  EXPECT_EQ(consume(right_part(Text{}, 3)), "");
  EXPECT_RAISES(right_part(temporary_of("abc"), -1), illegal_function_call);
}

TEST_F(TextOperationsTest, RightPartOfAVariableLeavesItAlone) {
  TextVariable v;
  assign_text(v, "Punkte"_cp437);
  EXPECT_EQ(consume(right_part(v, 4)), "nkte");
  EXPECT_EQ(support::string_of(v), "Punkte");
}

TEST_F(TextOperationsTest, PointNumberFromTheTextFormOfANumber) {
  // The run drops the sign position of number_text with right_part.
  for (const auto& [value, expected] : {std::pair{0.0f, "0"}, {9.0f, "9"}, {10.0f, "10"}, {997.0f, "997"}}) {
    // t has to stay held until right_part takes it. text_length releases its argument, so it is
    // given a copy.
    const Text t = number_text(value);
    // For 10 the text form is three bytes long, so kept is 2 and right_part returns "10".
    const Whole kept =
        to_whole(whole_to_number(text_length(support::temporary_of(support::string_of(t)))) - 1);
    EXPECT_EQ(consume(right_part(t, kept)), expected);
  }
}

TEST_F(TextOperationsTest, CharOf) {
  EXPECT_EQ(consume(char_of(252)), "\xFC");
  // Code 0 gives a text of one zero byte, not the empty text; a plain "" literal could not express
  // that expectation.
  EXPECT_EQ(consume(char_of(0)), std::string(1, '\0'));
  EXPECT_EQ(consume(char_of(255)), "\xFF");
  EXPECT_RAISES(char_of(256), illegal_function_call);
  EXPECT_RAISES(char_of(-1), illegal_function_call);
}

TEST_F(TextOperationsTest, ConcatAtTheLengthLimit) {
  // Operands outside the text space: two temporaries of this size and their result would not fit.
  const std::string left = digits(16384);
  // 16384 + 16383 is 32767, the longest text allowed; two texts of 16384 are one byte too many.
  const std::string right = digits(16383);
  EXPECT_EQ(consume(concat(support::literal_of(left), support::literal_of(right))), left + right);
  EXPECT_RAISES(concat(support::literal_of(left), support::literal_of(left)), illegal_function_call);
  EXPECT_RAISES(concat(temporary_of(left), temporary_of(left)), illegal_function_call);
  EXPECT_EQ(concat(Text{}, Text{}).kind(), Text::Kind::empty);
  EXPECT_EQ(scope.space().live_bytes(), 0u);
}

// The operands take 2 * 16386 = 32772 of the 55946 bytes, leaving 23174. The result would break
// both the length limit and the room, so the error raised shows which test comes first.
TEST_F(TextOperationsTest, ConcatLengthIsCheckedBeforeStorage) {
  // Room for the operands only: the 32768-byte result fails with 5, not 14.
  TextVariable a, b;
  assign_text(a, temporary_of(digits(16384)));
  assign_text(b, temporary_of(digits(16384)));
  EXPECT_RAISES(concat(a, b), illegal_function_call);
}

TEST_F(TextOperationsTest, ChainedConcatenationsBuildACoordinateLine) {
  TextVariable x;
  assign_text(x, "  4923456"_cp437);
  // Each inner result is a temporary that the next concat releases as its left operand, so only
  // the last one is still held for consume. The variable x is read but not released.
  const Text line =
      concat(concat(concat(concat("XKoord"_cp437, temporary_of("5")), "="_cp437), x), ","_cp437);
  EXPECT_EQ(consume(line), "XKoord5=  4923456,");
}

TEST_F(TextOperationsTest, ConcatOfATemporaryWithItselfReleasesItOnce) {
  // The block freed for the left operand must not be freed again for the right.
  TextVariable after;
  const Text twice = temporary_of("ab");
  assign_text(after, "kept"_cp437);
  EXPECT_EQ(consume(concat(twice, twice)), "abab");
  EXPECT_EQ(support::string_of(after), "kept");
}

// Each group takes 100 * 252 = 25200 bytes and each operand 2002, together 54404 of 55946. The
// result needs 4002 bytes in one piece, more than the top or a single hole offers. Since
// compaction moves the operands, their bytes must be located after the storage is taken, not
// before.
TEST_F(TextOperationsTest, ConcatTakesItsStorageWhileBothOperandsAreHeld) {
  // Texts below and above the operands, 1542 bytes free at the top.
  std::vector<std::unique_ptr<TextVariable>> below, above;
  const auto fill = [](std::vector<std::unique_ptr<TextVariable>>& texts) {
    for (int i = 0; i < 100; ++i) {
      texts.push_back(std::make_unique<TextVariable>());
      assign_text(*texts.back(), temporary_of(digits(250)));
    }
  };
  fill(below);
  const Text left = temporary_of(std::string(2000, 'L'));
  const Text right = temporary_of(std::string(2000, 'R'));
  fill(above);
  // With holes of 252 bytes below the operands the result fits only once
  // compaction has moved the operands down and the texts above into their place.
  for (int i = 0; i < 100; i += 2) assign_text(*below[i], Text{});
  EXPECT_EQ(consume(concat(left, right)), std::string(2000, 'L') + std::string(2000, 'R'));
  for (const auto& text : above) EXPECT_EQ(support::string_of(*text), digits(250));
}

TEST_F(TextOperationsTest, ConcatFailingFor16ReleasesItsOperands) {
  std::vector<Text> held;
  // With left and right this uses up the temporaries, so none remains for the result while the
  // operands are still held.
  for (int i = 0; i < temporary_count - 2; ++i) held.push_back(new_temporary(1));
  const Text left = temporary_of("a");
  const Text right = temporary_of("b");
  EXPECT_RAISES(concat(left, right), string_formula_too_complex);
  for (Text t : held) release_text(t);
}

// The operands' blocks of 20002 and 10002 bytes leave 25942, too few for the 30002 of the result.
// At 30000 bytes the result is within the length limit, so the error is 14 and not 5.
TEST_F(TextOperationsTest, ConcatFailingFor14ReleasesItsOperands) {
  const Text left = temporary_of(digits(20'000));
  const Text right = temporary_of(digits(10'000));
  EXPECT_RAISES(concat(left, right), out_of_string_space);
}

TEST_F(TextOperationsTest, CompareTexts) {
  // Bytes compare as unsigned values, so 0x80 is above 0x7F. The first difference decides before
  // the length does: "abd" is above "abcd", while "abc", a mere prefix, is below it.
  const struct {
    std::string left, right;
    int sign;
  } cases[] = {
      {"3", "3", 0},       {"", "3", -1},      {"3", "", 1},        {"", "", 0},
      {"abc", "abcd", -1}, {"abd", "abcd", 1}, {"\x80", "\x7F", 1}, {"\xE0\x48", "3", 1},
  };
  for (const auto& c : cases) {
    const int order = compare_texts(temporary_of(c.left), temporary_of(c.right));
    // Only the sign of the order is fixed, so it is reduced to -1, 0 or 1 first.
    EXPECT_EQ((order > 0) - (order < 0), c.sign) << '"' << c.left << "\" against \"" << c.right << '"';
  }
}

TEST_F(TextOperationsTest, CompareTextsOfAVariableAndALiteral) {
  TextVariable key;
  assign_text(key, temporary_of("7"));
  EXPECT_EQ(compare_texts(key, "7"_cp437), 0);
  EXPECT_NE(compare_texts(key, "8"_cp437), 0);
  EXPECT_EQ(support::string_of(key), "7");
}

}  // namespace
}  // namespace text
