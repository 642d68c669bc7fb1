// The answers to the start-up query told from typed keys, whatever the
// reads that brought them.
#include "console/terminal_answers.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace console {
namespace {

struct AnswerCase {
  const char* name;
  std::string bytes;
  QueryAnswers answers;
  std::string typed;  // what is typed ahead at the end, an unfinished answer included
};

void PrintTo(const AnswerCase& param, std::ostream* out) { *out << param.name; }

// The bytes read in the pieces that end at `cuts`, and what is left over at
// the end counted as typed, as the terminal does when it stops waiting.
std::pair<QueryAnswers, std::string> read_in_pieces(const std::string& bytes,
                                                    const std::vector<std::size_t>& cuts) {
  QueryAnswers answers;
  std::string rest;
  std::string typed;
  std::size_t start = 0;
  for (const std::size_t cut : cuts) {
    rest += bytes.substr(start, cut - start);
    take_query_answers(rest, typed, answers);
    start = cut;
  }
  rest += bytes.substr(start);
  take_query_answers(rest, typed, answers);
  return {answers, typed + rest};
}

class TerminalAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(TerminalAnswers, AreFoundInReadsSplitAtEveryByte) {
  const AnswerCase& param = GetParam();
  const std::pair<QueryAnswers, std::string> expected{param.answers, param.typed};
  EXPECT_EQ(read_in_pieces(param.bytes, {}), expected) << "in one read";
  for (std::size_t cut = 1; cut < param.bytes.size(); ++cut) {
    EXPECT_EQ(read_in_pieces(param.bytes, {cut}), expected) << "split after byte " << cut;
  }
  std::vector<std::size_t> every_byte;
  for (std::size_t cut = 1; cut < param.bytes.size(); ++cut) every_byte.push_back(cut);
  EXPECT_EQ(read_in_pieces(param.bytes, every_byte), expected) << "a byte a read";
}

const std::string overlong = "\x1b[?" + std::string(70, '1') + "c";

INSTANTIATE_TEST_SUITE_P(
    Answers, TerminalAnswers,
    ::testing::Values(
        AnswerCase{"BothAnswers", "\x1b[?1u\x1b[?62;22c", {true, true}, ""},
        AnswerCase{"OnlyTheDeviceAttributes", "\x1b[?64;1;9c", {false, true}, ""},
        AnswerCase{"KeysAroundTheAnswersAreTyped", "ab\x1b[?0u\x1b[?1;2cxy", {true, true}, "abxy"},
        AnswerCase{"AKeySequenceIsNoAnswer", "\x1b[A\x1bOP\x1b[?6c", {false, true}, "\x1b[A\x1bOP"},
        AnswerCase{"AnotherFinalByteIsNoAnswer", "\x1b[?1x\x1b[?6c", {false, true}, "\x1b[?1x"},
        AnswerCase{"AnEscBeforeTheLead", "\x1b\x1b[?1u\x1b[?6c", {true, true}, "\x1b"},
        AnswerCase{"AfterTheAttributesEverythingIsTyped", "\x1b[?62c\x1b[?1u", {false, true}, "\x1b[?1u"},
        AnswerCase{"AnUnfinishedAnswerIsTypedAtTheEnd", "q\x1b[?12", {false, false}, "q\x1b[?12"},
        AnswerCase{"AnOverlongAnswerIsTyped", overlong, {false, false}, overlong},
        AnswerCase{"NothingButKeys", "hello\r", {false, false}, "hello\r"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace console
