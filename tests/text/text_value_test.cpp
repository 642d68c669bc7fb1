/*
 * Checks text_value_of, which turns the number at the start of a text into a double and yields 0
 * when there is none. Tables of text and expected value run through one parameterized test, while
 * separate tests cover overflow, the length limit, arguments that must survive the call and
 * shortage of temporaries or room. Tests open a ScopedTextSpace before creating texts, and several
 * read its counters afterwards to prove that a temporary argument was released, even when the call
 * raised an error.
 */
#include <gtest/gtest.h>

#include <cfloat>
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

// PrintTo must stay in this namespace, since GoogleTest finds it by argument-dependent lookup.
struct ValueCase {
  std::string text;
  // Compared with ==, without tolerance, so it has to be the exact double the conversion yields.
  double value;
};

// The case's name in test names and failure messages, not a byte dump.
void PrintTo(const ValueCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class TextValueTest : public ::testing::TestWithParam<ValueCase> {
 protected:
  // GoogleTest builds a new fixture for each case, so the counters checked in the test body are
  // not shared between cases.
  ScopedTextSpace scope;
};

TEST_P(TextValueTest, ReadsTheNumberAtTheStart) {
  const auto& [text, expected] = GetParam();
  EXPECT_EQ(text_value_of(support::temporary_of(text)), expected) << '"' << text << '"';
  EXPECT_EQ(scope.space().held_temporaries(), 0);
  EXPECT_EQ(scope.space().live_bytes(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Digits, TextValueTest,
                         ::testing::Values(ValueCase{"0", 0}, ValueCase{"1", 1}, ValueCase{"2", 2},
                                           ValueCase{"3", 3}, ValueCase{"4", 4}, ValueCase{"5", 5},
                                           ValueCase{"6", 6}, ValueCase{"7", 7}, ValueCase{"8", 8},
                                           ValueCase{"9", 9}));

// Blanks inside a number are dropped, so "1 2" reads as 12, whereas a comma ends it and "1,5"
// gives 1.
INSTANTIATE_TEST_SUITE_P(EdgeList, TextValueTest,
                         ::testing::Values(ValueCase{"", 0}, ValueCase{"abc", 0}, ValueCase{"-", 0},
                                           ValueCase{"1 2", 12}, ValueCase{" 12x", 12},
                                           ValueCase{"-3.5e1", -35}, ValueCase{"1,5", 1}));

INSTANTIATE_TEST_SUITE_P(
    Forms, TextValueTest,
    ::testing::Values(
        // Leading blanks, tabs and line feeds are skipped; a carriage return is only ignored from the
        // decimal number on, so it hides a following &H form.
        ValueCase{" \t\n42", 42}, ValueCase{"\r42", 42}, ValueCase{"\r&H10", 0}, ValueCase{"\n&H10", 16},
        // Inside the number blanks, tabs, line feeds and carriage returns are ignored.
        ValueCase{"- 1\t2\r\n.5", -12.5}, ValueCase{"+7", 7}, ValueCase{"1 e 2", 100},
        // Lower case, D as E, signed exponent, a letter without exponent digits.
        ValueCase{"2.5d2", 250}, ValueCase{"25E-1", 2.5}, ValueCase{"3e", 3}, ValueCase{"3e+", 3},
        ValueCase{".25", 0.25}, ValueCase{"5.", 5}, ValueCase{"1.2.3", 1.2}, ValueCase{"007", 7},
        ValueCase{"0.000123", 0.000123}, ValueCase{"1e-400", 0},
        // Only the first 18 significant digits count; later ones only shift the magnitude.
        ValueCase{"1234567890123456789", 123456789012345678e1},
        ValueCase{"0.0000123456789012345678999", 0.0000123456789012345678},
        ValueCase{"1.7976931348623156e308", 1.7976931348623156e308}));

// Results wrap to signed 16 bits: &HFFFF is 65535 - 65536 = -1, and &H10001 is 65537 - 65536 = 1.
// A character that is no digit of the base ends the number, so &O18 stops at the 8 and gives 1.
INSTANTIATE_TEST_SUITE_P(HexAndOctal, TextValueTest,
                         ::testing::Values(ValueCase{"&H1F", 31}, ValueCase{"&hff", 255},
                                           ValueCase{"&H7FFF", 32767}, ValueCase{"&HFFFF", -1},
                                           ValueCase{"&H8000", -32768}, ValueCase{"&H10001", 1},
                                           ValueCase{"&O17", 15}, ValueCase{"&17", 15},
                                           ValueCase{"&O177777", -1}, ValueCase{"&O18", 1},
                                           ValueCase{"&H", 0}, ValueCase{"&H-1", 0}, ValueCase{" &HA", 10}));

TEST(TextValue, AtOrBeyondTheLargestDoubleRaises6) {
  ScopedTextSpace scope;
  // 1.7976931348623158e308 rounds to the largest double itself and still raises; the Forms table
  // holds the accepted neighbour ending in 6. The last two exponents exceed 32 and 16 bits, so a
  // wrapped exponent would show up here.
  for (const char* text : {"1e309", "-2e308", "1.7976931348623158e308", "1e99999999999", "9e100000"}) {
    EXPECT_RAISES(text_value_of(support::temporary_of(text)), base::error::overflow) << text;
    EXPECT_EQ(scope.space().held_temporaries(), 0) << text;
  }
}

TEST(TextValue, ExaminesAtMost255CharactersAfterTheLeadingBlanks) {
  ScopedTextSpace scope;
  const std::string blanks(300, ' ');
  EXPECT_EQ(text_value_of(support::temporary_of(blanks + "5")), 5);
  // "0." and 252 zeros make 254 characters, so an appended 5 is the 255th and counts as 5e-253.
  // With "05" it becomes the 256th and is never read, leaving 0.
  const std::string zeros = "0." + std::string(252, '0');
  EXPECT_EQ(text_value_of(support::temporary_of(zeros + "5")), 5e-253);
  EXPECT_EQ(text_value_of(support::temporary_of(zeros + "05")), 0);
}

TEST(TextValue, ReadsVariablesAndLiteralsWithoutConsumingThem) {
  ScopedTextSpace scope;
  TextVariable v;
  assign_text(v, "3"_cp437);
  EXPECT_EQ(text_value_of(v), 3);
  EXPECT_EQ(support::string_of(v), "3");
  EXPECT_EQ(text_value_of("4.5"_cp437), 4.5);
}

TEST(TextValue, ItsWorkingCopyNeedsATemporaryAndRoom) {
  ScopedTextSpace scope;
  std::vector<Text> held;
  // Takes every temporary, so the working copy of the literal has none left; they must be released
  // before the checks below can create their own.
  for (int i = 0; i < temporary_count; ++i) held.push_back(new_temporary(1));
  EXPECT_RAISES(text_value_of("1"_cp437), base::error::string_formula_too_complex);
  for (Text t : held) release_text(t);
  // The copy of a text takes as much room again.
  EXPECT_EQ(text_value_of(support::temporary_of(std::string(20'000, 'x'))), 0);
  // Text and copy need 60,000 bytes together and do not fit, while the 40,000 of the previous
  // check do.
  EXPECT_RAISES(text_value_of(support::temporary_of(std::string(30'000, '1'))),
                base::error::out_of_string_space);
  EXPECT_EQ(scope.space().held_temporaries(), 0);
  TextVariable first, second;
  assign_text(first, new_temporary(max_text_length));
  // Sized from what is free once first is filled, so the order of these two assignments matters;
  // too little remains to copy even one character.
  assign_text(second, new_temporary(static_cast<std::uint16_t>(scope.space().free_bytes() - 4)));
  EXPECT_RAISES(text_value_of("1"_cp437), base::error::out_of_string_space);
}

}  // namespace
}  // namespace text
