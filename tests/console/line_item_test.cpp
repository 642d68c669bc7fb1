/*
 * Checks how a typed line is reduced to the one item it holds, or refused. Each table row goes
 * through item(), which hands the line to item_of_line as bytes and copies the answer into a
 * string for comparison.
 */
#include "console/line_item.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace {

// Only views the characters, so the text must outlive the span.
std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Keeps a refusal (nullopt) distinct from an empty item, which a blank line gives.
std::optional<std::string> item(std::string_view line) {
  const auto found = console::item_of_line(bytes(line));
  if (!found) return std::nullopt;
  return std::string(found->begin(), found->end());
}

struct ItemCase {
  std::string_view line;
  std::optional<std::string> expected;  // nothing: the line is refused
};

// The case's name in test names and failure messages, not a byte dump.
void PrintTo(const ItemCase& c, std::ostream* out) { *out << '"' << c.line << '"'; }

class ItemOfLine : public testing::TestWithParam<ItemCase> {};

// Leading blanks, tabs and LFs are skipped, but only blanks are cut at the end: "abc\t  " gives
// "abc\t". An unquoted comma refuses the line, as does anything but blanks, tabs or LFs behind a
// closing quote.
TEST_P(ItemOfLine, GivesTheOneItemOrRefuses) {
  EXPECT_EQ(item(GetParam().line), GetParam().expected) << "line: \"" << GetParam().line << '"';
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Lines, ItemOfLine,
    testing::Values(
        ItemCase{"", ""},
        ItemCase{"   ", ""},
        ItemCase{"log.txt", "log.txt"},
        ItemCase{"  log.txt  ", "log.txt"},
        ItemCase{"\t\n log.txt", "log.txt"},
        ItemCase{"Log.TXT", "Log.TXT"},
        ItemCase{"abc\t", "abc\t"},
        ItemCase{"abc\t  ", "abc\t"},
        ItemCase{"a b  c ", "a b  c"},
        ItemCase{"\"log,txt\"", "log,txt"},
        ItemCase{"  \"  a,b \"", "  a,b "},
        ItemCase{"\"log.txt\"   ", "log.txt"},
        ItemCase{"\"log.txt\" \t\n", "log.txt"},
        ItemCase{"\"log.txt", "log.txt"},
        ItemCase{"\"\"", ""},
        ItemCase{"\"", ""},
        ItemCase{"ab\"cd\"", "ab\"cd\""},
        ItemCase{"log,txt", std::nullopt},
        ItemCase{",", std::nullopt},
        ItemCase{"log.txt,", std::nullopt},
        ItemCase{"\"log\" x", std::nullopt},
        ItemCase{"\"log\",", std::nullopt},
        ItemCase{"\"log\"\"", std::nullopt}));
// clang-format on

}  // namespace
