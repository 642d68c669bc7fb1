/*
 * Runs whole conversions through scripted keys and compares what they leave behind: the overlay's
 * bytes, the exit status, the screen rows and the names in the temporary directory. The input is
 * typed before the run starts, because the run plays the dialogue through to its end in one call.
 * Later tests look at failure locations: a helper runs a conversion on a console of its own and
 * cuts the location from the report row, while a watcher records the location at call sites as
 * they open. These records live in one shared variable, emptied when a watch begins and still
 * readable after it ends.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "conversion/conversion_harness.h"
#include "conversion/line_table.h"
#include "text/number_conversions.h"
#include "text/text_operations.h"

namespace conversion_test {
namespace {

// An entry whose characters from 117 on are `from_117`.
std::string entry(const std::string& from_117) { return filler() + from_117; }

// Two header lines, then two points. After the 116 filler characters, x takes characters 117 to
// 125, two blanks follow, and y takes 128 to 136. Several tests compare against
// example_width2_colour1.ovl, so a change here needs that expected file changed too.
std::vector<std::string> two_point_lines() {
  return {"Kopf eins", "Kopf zwei", entry("11.858895  48.189526"), entry("11.859019  48.189724")};
}

// One log with the two choice keys typed for it and the name of the expected overlay in the
// conversion test data.
struct ConversionCase {
  const char* name;
  std::vector<std::string> log_lines;
  const char* width_key;
  const char* colour_key;
  const char* expected_overlay;
};

// The case's name in test names and failure messages, not a byte dump.
void PrintTo(const ConversionCase& c, std::ostream* out) { *out << c.name; }

class WholeConversion : public ConversionRun, public testing::WithParamInterface<ConversionCase> {};

// The overlay is compared as an optional, so a run that writes no file fails the comparison even
// where the expected text is empty.
TEST_P(WholeConversion, WritesTheExpectedOverlayByteForByte) {
  put_file("log.txt", log_of(GetParam().log_lines));
  type_conversion(GetParam().width_key, GetParam().colour_key);
  EXPECT_EQ(run(), runtime::exit_status_normal);
  EXPECT_EQ(file("log.ovl"), expected_file(GetParam().expected_overlay));
  EXPECT_EQ(row(22), std::string(19, ' ') + "Fertig");
}

// Logs whose entries break off before, inside and after the coordinates. The point numbers count
// from 0 after the two headers: the bare filler is point 0 and the entry of 130 characters is
// point 5, so the loop goes on at 6.
std::vector<std::string> entry_length_lines() {
  std::vector<std::string> lines = {"Kopf eins", "Kopf zwei"};
  lines.push_back(filler());                   // 116 characters: nothing from 117 on
  lines.push_back(entry("1"));                 // 117
  lines.push_back(entry("1234"));              // 120
  lines.push_back(entry("123456789."));        // 126: the full x, no y
  lines.push_back(entry("123456789..a"));      // 128
  lines.push_back(entry("123456789..abc"));    // 130
  for (int point = 6; point <= 11; ++point) {  // points 9, 10 and 11 among them
    // The leading zero keeps each coordinate nine characters long: point 6 gives 11.860006 and
    // 48.190006, point 11 gives 11.860011 and 48.190011.
    const std::string digits = (point < 10 ? "0" : "") + std::to_string(point);
    lines.push_back(entry("11.8600" + digits + "  48.1900" + digits));
  }
  return lines;
}

// The last argument turns the case name into the test name's suffix, so names must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Logs, WholeConversion,
    testing::Values(ConversionCase{"two_points", two_point_lines(), "2", "1", "example_width2_colour1.ovl"},
                    ConversionCase{"one_item", {"Nur eine Zeile"}, "4", "4", "one_item.ovl"},
                    ConversionCase{"two_items", {"Kopf eins", "Kopf zwei"}, "4", "4", "two_items.ovl"},
                    ConversionCase{"entry_lengths", entry_length_lines(), "0", "9", "entry_lengths.ovl"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConversionRun, TheExampleRideGivesItsShippedOverlay) {
  // A real track of 40 points, laid out as the log rules read it.
  put_file("log.txt", read_bytes(std::filesystem::path(SPUR7_EXAMPLES) / "ride.txt"));
  type_conversion("3", "1");
  EXPECT_EQ(run(), runtime::exit_status_normal);
  EXPECT_EQ(file("log.ovl"), read_bytes(std::filesystem::path(SPUR7_EXAMPLES) / "ride.ovl"));
}

struct WidthCase {
  const char* width_key;
  const char* size_line;
};

class WidthKey : public ConversionRun, public testing::WithParamInterface<WidthCase> {};

// Takes the overlay for width key 2 and swaps its size line, so the test also shows that the width
// key changes nothing else in the file.
TEST_P(WidthKey, GivesTheSizeLine) {
  put_file("log.txt", log_of(two_point_lines()));
  type_conversion(GetParam().width_key, "1");
  EXPECT_EQ(run(), runtime::exit_status_normal);
  std::string expected = expected_file("example_width2_colour1.ovl");
  // The 10 is the length of the searched text with its closing blank. If the expected file lost
  // that text, find would give npos and replace would throw.
  expected.replace(expected.find("Size= 103 "), 10, GetParam().size_line);
  EXPECT_EQ(file("log.ovl"), expected);
}

// The size is 101 plus the digit typed: key 0 gives 101, key 2 gives 103 and key 9 gives 110.
INSTANTIATE_TEST_SUITE_P(SmallestAndLargest, WidthKey,
                         testing::Values(WidthCase{"0", "Size= 101 "}, WidthCase{"9", "Size= 110 "}));

// Input and output are the same file here. The result can match only if the log's data is taken in
// before the output replaces it.
TEST_F(ConversionRun, AnExistingLongerOverlayIsReplacedAndTheLogMayBeTheOutput) {
  put_file("log.txt", log_of(two_point_lines()));
  type_dialogue("l", "og.txt\r", "log.txt\r", "21");
  EXPECT_EQ(run(), runtime::exit_status_normal);
  EXPECT_EQ(file("log.txt"), expected_file("example_width2_colour1.ovl"));
}

// Items p1, p2 and so on are kept very short: a thousand of them with line ends stay below 6,000
// bytes, so a test reaches the limit on the number of items and not that of the text space.
std::string numbered_items(int count) {
  std::vector<std::string> lines;
  for (int item = 1; item <= count; ++item) lines.push_back("p" + std::to_string(item));
  return log_of(lines);
}

// Two of the 1000 items are headers, which leaves 998 points numbered 0 to 997. The items end long
// before character 117, so both coordinates come out empty.
TEST_F(ConversionRun, ALogOfExactlyAThousandItemsFillsTheTable) {
  put_file("log.txt", numbered_items(1000));
  type_conversion("2", "1");
  EXPECT_EQ(run(), runtime::exit_status_normal);
  const std::optional<std::string> overlay = file("log.ovl");
  ASSERT_TRUE(overlay.has_value());
  EXPECT_NE(overlay->find("\r\nPunkte= 998 \r\nXKoord0=,\r\nYKoord0=\r\n"), std::string::npos);
  EXPECT_NE(overlay->find("\r\nXKoord997=,\r\nYKoord997=\r\n\r\n[Overlay]"), std::string::npos);
}

// One item more than the table holds. The error comes during reading, before an output file
// exists, so the directory still holds just the log. The extra key answers the prompt that follows
// the report.
TEST_F(ConversionRun, TheItemBeyondTheTableEndsTheRunWithError9AndNoOverlay) {
  put_file("log.txt", numbered_items(1001));
  type_conversion("2", "1");
  type_prompt_key();
  EXPECT_EQ(run(), runtime::exit_status_failure);
  EXPECT_EQ(row(19), std::string(19, ' ') + "Lese Rohdaten ein");
  EXPECT_THAT(row(21), report_of("Index außerhalb des Bereichs"));
  EXPECT_EQ(directory.file_names(), std::vector<std::string>{"log.txt"});
}

// 400 items of 140 characters make 56,000 bytes. The count stays well below the table's thousand,
// so the text space is the limit that is met.
TEST_F(ConversionRun, ALogThatFillsTheTextSpaceEndsTheRunWithError14) {
  std::vector<std::string> lines;
  for (int item = 0; item < 400; ++item) lines.push_back(entry(std::string(24, 'x')));  // 140 bytes each
  put_file("log.txt", log_of(lines));
  type_conversion("2", "1");
  type_prompt_key();
  EXPECT_EQ(run(), runtime::exit_status_failure);
  EXPECT_THAT(row(21), report_of("Platz für Zeichenkette nicht ausreichend"));
  EXPECT_EQ(directory.file_names(), std::vector<std::string>{"log.txt"});
}

// The log exists but has no bytes, so opening it succeeds and the first read fails.
TEST_F(ConversionRun, EmptyLogEndsWithError62) {
  put_file("log.txt", "");
  type_conversion("2", "1");
  type_prompt_key();
  EXPECT_EQ(run(), runtime::exit_status_failure);
  EXPECT_THAT(row(21), report_of("Eingabe nach Dateiende"));
  EXPECT_EQ(directory.file_names(), std::vector<std::string>{"log.txt"});
}

// The directory fehlt is never created. The log is a good one, so the run gets through the reading
// and fails on opening the output.
TEST_F(ConversionRun, MissingOutputDirectoryEndsWithError76AfterTheReading) {
  put_file("log.txt", log_of(two_point_lines()));
  type_dialogue("l", "og.txt\r", "fehlt/log.ovl\r", "21");
  type_prompt_key();
  EXPECT_EQ(run(), runtime::exit_status_failure);
  // The report and the prompt have scrolled the window by two rows.
  EXPECT_EQ(row(19), std::string(19, ' ') + "Schreibe Overlay-File");
  EXPECT_THAT(row(21), report_of("Pfad nicht gefunden"));
  EXPECT_EQ(row(23), "Beliebige Taste zum Fortsetzen drücken");
}

// The location that a run's report shows: the failing log (nothing for a
// missing one) converted into `output` with the keys `choices`.
std::string reported_location(const std::optional<std::string>& log, const std::string& output,
                              const std::string& choices = "21") {
  // Each call has its own text space, keys and console, so one test can make several runs in a
  // row. They share the fixture's current directory.
  text::ScopedTextSpace space;
  support::ScriptedConsoleHost keys;
  // Clears the log of an earlier call, so that an absent log really is missing. Removing a file
  // that is not there is no error.
  std::filesystem::remove("log.txt");
  if (log) write_bytes("log.txt", *log);
  keys.type("l", typing_gap)
      .type("og.txt\r", typing_gap)
      .type(output + "\r", typing_gap)
      .type(choices, typing_gap);
  // Answers the continue prompt of a failing run; a run that ends normally leaves this key unread.
  keys.type("x", 500ms);
  const console::ScopedConsole scoped(keys, {});
  runtime::Closing closing;
  closing.console_ready = true;
  runtime::run_to_end(conversion::run_conversion, closing);
  for (int r = 1; r <= console::screen_height; ++r) {
    const std::string text = support::screen_row(console::current_console().screen(), r);
    // The location is the last nine characters of the row: four hex digits, a colon and four more.
    if (text.find(" an Adresse ") != std::string::npos) return text.substr(text.size() - 9);
  }
  return "no report";
}

TEST_F(ConversionRun, FailureLocationNamesTheFailingCallOfTheRun) {
  const std::string opening_log = reported_location(std::nullopt, "log.ovl");
  const std::string reading_empty_log = reported_location("", "log.ovl");
  const std::string reading_beyond_table = reported_location(numbered_items(1001), "log.ovl");
  const std::string opening_overlay = reported_location(log_of(two_point_lines()), "fehlt/log.ovl");
  // Choosing the entry and reading the item into it are two calls.
  EXPECT_NE(reading_empty_log, reading_beyond_table);
  EXPECT_NE(opening_log, reading_empty_log);
  EXPECT_NE(opening_log, opening_overlay);
  EXPECT_NE(reading_empty_log, opening_overlay);
  // The same failure run a second time must show the same location, so locations do not depend on
  // what ran before.
  EXPECT_EQ(opening_log, reported_location(std::nullopt, "log.ovl"));
  EXPECT_THAT(opening_log, testing::MatchesRegex("[0-9A-F]{4}:[0-9A-F]{4}"));
}

using Place = std::tuple<std::string, unsigned, unsigned>;

// What the call sites opened during runs showed: the location of each
// outermost place, and whether every nested site kept the location of the
// outermost one.
struct WatchedSites {
  std::map<Place, base::FailureLocation> locations;
  std::set<Place> places_with_two_locations;
  // Location of the latest outermost site, which the nested sites after it are compared with.
  base::FailureLocation outermost{};
  int nested = 0;
  int nested_elsewhere = 0;
};
// At namespace level because the watcher is a plain function and can carry no state of its own.
WatchedSites watched;

bool same(base::FailureLocation a, base::FailureLocation b) {
  return a.segment == b.segment && a.offset == b.offset;
}

void watch_site(base::CallPlace where, bool outermost) {
  const base::FailureLocation now = base::current_failure_location();
  if (!outermost) {
    ++watched.nested;
    if (!same(now, watched.outermost)) ++watched.nested_elsewhere;
    return;
  }
  watched.outermost = now;
  const Place place{where.file(), where.line(), where.column()};
  // emplace keeps the location first seen for a place, so a later visit with another one is
  // noticed and the place is noted.
  const auto [known, added] = watched.locations.emplace(place, now);
  if (!added && !same(known->second, now)) watched.places_with_two_locations.insert(place);
}

std::string location_text(base::FailureLocation location) {
  // Nine characters and the closing null. The form equals the end of a report row, so the two can
  // be compared as text.
  char text[10];
  std::snprintf(text, sizeof text, "%04X:%04X", location.segment, location.offset);
  return text;
}

// Watches the call sites, from empty records, while it lives.
struct WatchingSites {
  WatchingSites() {
    watched = {};
    base::watch_call_sites(watch_site);
  }
  // Stops the watching but leaves the records, which the tests read after the scope has closed.
  ~WatchingSites() { base::watch_call_sites(nullptr); }
  WatchingSites(const WatchingSites&) = delete;
  WatchingSites& operator=(const WatchingSites&) = delete;
};

TEST_F(ConversionRun, EveryCallOfTheRunHasALocationOfItsOwn) {
  std::string whole_run;
  std::vector<std::string> reports;
  {
    const WatchingSites watching;
    // A whole run whose choices pass over keys, then runs that end at the
    // failing calls of the reading and the writing.
    whole_run = reported_location(log_of(two_point_lines()), "log.ovl", "x2a1");
    reports = {reported_location(std::nullopt, "log.ovl"), reported_location("", "log.ovl"),
               reported_location(numbered_items(1001), "log.ovl"),
               reported_location(log_of(two_point_lines()), "fehlt/log.ovl")};
  }

  EXPECT_EQ(whole_run, "no report");
  EXPECT_TRUE(watched.places_with_two_locations.empty());
  std::set<std::string> distinct;
  std::set<std::string> files;
  for (const auto& [place, location] : watched.locations) {
    distinct.insert(location_text(location));
    files.insert(std::filesystem::path(std::get<0>(place)).filename());
  }
  // Equal sizes mean that no two places gave the same text, since the set would have merged them.
  EXPECT_EQ(distinct.size(), watched.locations.size()) << "two places share a location";
  for (const char* run_file : {"conversion_run.cpp", "log_reading.cpp", "overlay_file.cpp"}) {
    EXPECT_EQ(files.count(run_file), 1u) << run_file;
  }
  // Ties the screen to the records: the location in each report must be one that a watched call
  // site had.
  for (const std::string& report : reports) EXPECT_EQ(distinct.count(report), 1u) << report;
  // Without a nested site the next check would pass while proving nothing.
  EXPECT_GT(watched.nested, 0);
  EXPECT_EQ(watched.nested_elsewhere, 0);
}

// The services open the site of their call also where nothing on their way
// can fail: a number that is whole already, a registered entry of the line
// table, a temporary that a variable takes over.
TEST_F(ConversionRun, ServicesOpenTheSiteOfTheirCallWhereNothingCanFail) {
  conversion::LineTable table;
  // Registers the entry before the watching starts, so the watched call below finds it already
  // there.
  table.entry(1);
  text::TextVariable variable;
  {
    const WatchingSites watching;
    static_cast<void>(text::to_whole(2.0f));
    static_cast<void>(text::whole_to_number(3));
    static_cast<void>(text::compare_numbers(1.0f, 2.0f));
    static_cast<void>(table.entry(1));
    const text::Text code = text::char_of(65);
    text::assign_text(variable, code);
  }
  // Six calls on six different lines, each an outermost site with its own place.
  EXPECT_EQ(watched.locations.size(), 6u);
  EXPECT_EQ(watched.nested, 0);
}

}  // namespace
}  // namespace conversion_test
