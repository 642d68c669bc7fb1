// The pure parts of the command line's conversions: the overlay's default
// name, and the summary of a log told from its bytes by the item rules.
#include "conversion/log_summary.h"

#include <gtest/gtest.h>

#include <string>

#include "conversion/command_line_run.h"

namespace conversion {
namespace {

TEST(DefaultOverlayName, ReplacesTheLastExtensionOfTheLastPart) {
  const std::pair<const char*, const char*> cases[] = {
      {"ride.txt", "ride.ovl"},
      {"tracks/ride.txt", "tracks/ride.ovl"},
      {"ride", "ride.ovl"},
      {"ride.2024.txt", "ride.2024.ovl"},
      {"tracks.d/ride", "tracks.d/ride.ovl"},
      {".ride", ".ride.ovl"},
      {"tracks/.ride", "tracks/.ride.ovl"},
      {"ride.", "ride.ovl"},
      {"Fahrt über Gmund.TXT", "Fahrt über Gmund.ovl"},
      {"ride.ovl", "ride.ovl"},
  };
  for (const auto& [log, overlay] : cases) EXPECT_EQ(default_overlay_name(log), overlay) << log;
}

TEST(PlainDecimal, TakesNineCharactersOfBlanksSignDigitsAndOnePoint) {
  for (const char* plain :
       {"11.858895", "48.189526", "-11.85889", "+1.000000", "  8.12345", "123456789", "    0.001"}) {
    EXPECT_TRUE(is_plain_decimal(plain)) << plain;
  }
  for (const char* other : {"", "11.8", "11.85889 ", "1.1.11111", ".12345678", "1234567.", "    -    ",
                            "         ", "11,858895", "lt       ", "1e+000005", "11.8588950"}) {
    EXPECT_FALSE(is_plain_decimal(other)) << other;
  }
}

// A track point's line: its longitude at characters 117 to 125, its
// latitude at 128 to 136.
std::string point_line(const std::string& x, const std::string& y) {
  return std::string(116, 'p') + x + "  " + y;
}

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(LogSummary, CountsPointsLineEndsAndFirstAndLastPoint) {
  const std::string log = "head\r\nhead\r\n" + point_line("11.000001", "48.000001") + "\r\n" +
                          point_line("11.000002", "48.000002") + "\r\n";
  const LogSummary summary = summarize_log(bytes_of(log), false);
  EXPECT_EQ(summary.points(), 2);
  EXPECT_EQ(summary.line_ends, LineEnds::cr_lf);
  ASSERT_TRUE(summary.first_point && summary.last_point);
  EXPECT_EQ(summary.first_point->x, "11.000001");
  EXPECT_EQ(summary.last_point->y, "48.000002");
  EXPECT_TRUE(summary.warnings.empty());
  EXPECT_FALSE(summary.ends_refused);
}

TEST(LogSummary, TellsTheKindOfLineEnds) {
  const std::pair<std::string, LineEnds> cases[] = {
      {"one line", LineEnds::none}, {"a\r\nb\r\n", LineEnds::cr_lf}, {"a\nb\n", LineEnds::lf},
      {"a\rb\r", LineEnds::cr},     {"a\r\nb\nc", LineEnds::mixed},  {"a\r\n\x1A\n\n", LineEnds::cr_lf},
  };
  for (const auto& [log, kind] : cases) {
    EXPECT_EQ(summarize_log(bytes_of(log), false).line_ends, kind) << line_ends_name(kind);
  }
  // On a device the byte 1Ah ends nothing.
  EXPECT_EQ(summarize_log(bytes_of("a\r\n\x1A\n"), true).line_ends, LineEnds::mixed);
}

TEST(LogSummary, WarnsOfEachPointWithTheLineItsItemStartsOn) {
  // Line 3 holds two items (a comma), line 4 a short one, line 5 a good
  // point, line 6 a cut-off latitude and no line end.
  const std::string log = "head\r\nhead\r\n" + point_line("11.000001", "48.000001") + ",short\r\n" +
                          point_line("xx", "") + "\r\n" + point_line("11.000003", "48.000003") + "\r\n" +
                          point_line("11.000004", "48.00");
  const LogSummary summary = summarize_log(bytes_of(log), false);
  EXPECT_EQ(summary.points(), 5);
  ASSERT_EQ(summary.warnings.size(), 3u);
  EXPECT_EQ(summary.warnings[0].line, 3);
  EXPECT_EQ(summary.warnings[0].point, 1);
  EXPECT_EQ(summary.warnings[0].fields.x, "");
  EXPECT_EQ(summary.warnings[1].line, 4);
  EXPECT_EQ(summary.warnings[1].point, 2);
  EXPECT_EQ(summary.warnings[1].fields.x, "xx");
  EXPECT_FALSE(summary.warnings[1].x_plain);
  EXPECT_EQ(summary.warnings[2].line, 6);
  EXPECT_TRUE(summary.warnings[2].x_plain);
  EXPECT_FALSE(summary.warnings[2].y_plain);
  EXPECT_EQ(summary.warnings[2].fields.y, "48.00");
}

TEST(LogSummary, StopsWhereTheReadingPhaseStops) {
  // A byte 1Ah ends a disk file's data; blanks after the last line end are
  // an item that the reading phase refuses (62).
  EXPECT_EQ(summarize_log(bytes_of("a\r\nb\r\n\x1A"
                                   "c\r\nd\r\n"),
                          false)
                .items,
            2);
  const LogSummary blanks = summarize_log(bytes_of("a\r\nb\r\n   "), false);
  EXPECT_EQ(blanks.items, 2);
  EXPECT_TRUE(blanks.ends_refused);
  EXPECT_TRUE(summarize_log(bytes_of(""), false).ends_refused);
}

}  // namespace
}  // namespace conversion
