/*
 * Runs the whole conversion on typed keys and checks the screen, the exit status and the written
 * file. Each test first lays out its files and the scripted keys, since run() does not return
 * until the program has ended. Afterwards the console still stands, so its rows and cursor can be
 * read; both count from 1.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "conversion/conversion_harness.h"

namespace conversion_test {
namespace {

// Two heading lines and two points. The filler takes columns 1 to 116, so the coordinates start at
// column 117.
const std::string two_point_log =
    log_of({"Kopf eins", "Kopf zwei", filler() + "11.858895  48.189526", filler() + "11.859019  48.189724"});

// 19 blanks: the texts of the dialogue start at column 20.
const std::string at_20(19, ' ');
const std::string at_22(21, ' ');

TEST_F(ConversionRun, DialogueScreenOnceAllStepsHaveRun) {
  put_file("log.txt", two_point_log);
  type_conversion("2", "1");
  EXPECT_EQ(run(), runtime::exit_status_normal);

  // Index 0 is row 1, so expected[9] is what row(10) gives in the other tests; entries left empty
  // stand for blank rows.
  std::vector<std::string> expected(25);
  expected[9] = at_20 + "Eingabe-Dateiname? (z.B. log.txt) log.txt";
  expected[11] = at_20 + "Ausgabe-Dateiname? (z.B. log.ovl) log.ovl";
  expected[13] = at_20 + "Strichstärke der Spur (0...9)?";
  expected[15] = at_20 + "Farbe der Spur (1...9)?";
  expected[16] = at_22 + "1=rot, 2=grün, 3=blau, 4=gelb, 5=schwarz,";
  expected[17] = at_22 + "6=weiß, 7=schwarz (sehr dünn), 8=rosa, 9=hellblau)";
  expected[19] = at_20 + "Lese Rohdaten ein";
  expected[20] = at_20 + "Schreibe Overlay-File";
  expected[21] = at_20 + "Fertig";
  EXPECT_EQ(support::screen_rows(screen()), expected);
  // Fertig fills columns 20 to 25 of row 22, so column 26 is the first cell behind it.
  EXPECT_EQ(screen().cell(22, 26).byte, ' ');
  EXPECT_EQ(screen().row(), 23);
  EXPECT_EQ(screen().column(), 1);
  EXPECT_TRUE(host.script_done());
  EXPECT_EQ(file("log.ovl"), expected_file("example_width2_colour1.ovl"));
}

TEST_F(ConversionRun, TitleStaysUntilAKeyWhichBecomesTheFirstOfTheInputName) {
  host.type("l", 10s);
  host.hang_up();
  // Without a keyboard the first entry cannot go on: the run ends as on a hang-up.
  EXPECT_EQ(run(), runtime::exit_status_signal_base + SIGHUP);
  ASSERT_FALSE(host.terminal_writes.empty());
  EXPECT_NE(host.terminal_writes.front().find("Datenkonvertierung von u-Blox-Logfiles"), std::string::npos);
  // The key comes after 10 s, so a shorter run would mean that the title had gone by itself.
  EXPECT_GE(host.elapsed(), 10s);
  EXPECT_EQ(row(10), at_20 + "Eingabe-Dateiname? (z.B. log.txt) l");
  EXPECT_EQ(row(12), "");
  EXPECT_EQ(row(14), "");
}

TEST_F(ConversionRun, EnterOnTheTitleGivesTheEmptyInputNameAndError52) {
  // The CR both ends the title and counts as the first key of the name, which it finishes at once;
  // hence there is no rest to type.
  type_dialogue("\r", "", "log.ovl\r", "21");
  type_prompt_key();
  EXPECT_EQ(run(), runtime::exit_status_failure);
  // The prompt's last line end has scrolled the window by one row.
  EXPECT_EQ(row(9), at_20 + "Eingabe-Dateiname? (z.B. log.txt)");
  EXPECT_EQ(row(11), at_20 + "Ausgabe-Dateiname? (z.B. log.ovl) log.ovl");
  EXPECT_EQ(row(19), at_20 + "Lese Rohdaten ein");
  EXPECT_THAT(row(21), report_of("Falscher Dateiname oder Dateinummer"));
  EXPECT_TRUE(directory.file_names().empty());
}

TEST_F(ConversionRun, BreakKeyOnTheTitleBreaksRightAfterTheFirstPrompt) {
  for (const bool ctrl_break : {false, true}) {
    // Each round has its own text space, host and console instead of the fixture's; row() asks for
    // the current console and so reads this round's screen.
    text::ScopedTextSpace space;
    support::ScriptedConsoleHost keys;
    if (ctrl_break) {
      keys.interrupt(typing_gap);
    } else {
      keys.type("\x03", typing_gap);
    }
    keys.type("x", 500ms);
    const console::ScopedConsole scoped(keys, {});
    runtime::Closing closing;
    closing.console_ready = true;
    EXPECT_EQ(runtime::run_to_end(conversion::run_conversion, closing), runtime::exit_status_break);
    EXPECT_EQ(row(10), at_20 + "Eingabe-Dateiname? (z.B. log.txt) *Break*") << ctrl_break;
    EXPECT_EQ(row(11), "Beliebige Taste zum Fortsetzen drücken") << ctrl_break;
    EXPECT_TRUE(keys.script_done()) << ctrl_break;
  }
}

TEST_F(ConversionRun, BreakAfterTwoLettersFollowsThemAndOpensNoFile) {
  host.type("a", typing_gap);
  // Ctrl+C comes in the same piece as b, yet b must be shown before the break.
  host.type("b\x03", typing_gap);
  type_prompt_key();
  EXPECT_EQ(run(), runtime::exit_status_break);
  EXPECT_EQ(row(10), at_20 + "Eingabe-Dateiname? (z.B. log.txt) ab*Break*");
  EXPECT_EQ(row(11), "Beliebige Taste zum Fortsetzen drücken");
  EXPECT_EQ(row(12), "");
  EXPECT_EQ(screen().row(), 12);
  EXPECT_TRUE(host.script_done());
  EXPECT_TRUE(directory.file_names().empty());
}

TEST_F(ConversionRun, CommaInTheFirstNameIsAskedForAgainAndTheSecondPromptCoversTheMessage) {
  put_file("log.txt", two_point_log);
  // The second log.txt answers the renewed question for the input name, not the output name that
  // this argument is meant for; the output name and the choices follow below.
  type_dialogue("l", "og,txt\r", "log.txt\r", "");
  host.type("log.ovl\r", typing_gap);
  host.type("21", typing_gap);
  EXPECT_EQ(run(), runtime::exit_status_normal);
  EXPECT_EQ(row(10), at_20 + "Eingabe-Dateiname? (z.B. log.txt) log,txt");
  EXPECT_EQ(row(11), "");
  // The part of the message that remains has 19 characters: the output prompt starts at column 20
  // and overwrites the rest.
  EXPECT_EQ(row(12), "Korrigieren Sie die" + std::string("Ausgabe-Dateiname? (z.B. log.ovl) log.ovl"));
  EXPECT_EQ(row(13), "Eingabe-Dateiname? (z.B. log.txt) log.txt");
  EXPECT_EQ(file("log.ovl"), expected_file("example_width2_colour1.ovl"));
}

TEST_F(ConversionRun, ChoicesDiscardEveryKeyButTheirDigits) {
  put_file("log.txt", two_point_log);
  // Width: a letter, F1, Up, Ctrl+C and a Ctrl+Break pass unnoticed before 5;
  // colour: 0 and a letter before 7.
  type_dialogue("l", "og.txt\r", "log.ovl\r", "x\x1bOP\x1b[A\x03");
  host.interrupt(typing_gap);
  host.type("5", typing_gap);
  host.type("0a7", typing_gap);
  EXPECT_EQ(run(), runtime::exit_status_normal);
  std::string expected = expected_file("example_width2_colour1.ovl");
  expected.replace(expected.find("Col=1"), 5, "Col=7");
  // The size goes from 103 to 106 as the width goes from 2 to 5. Both replacements keep the length
  // of the text, and a pattern that is not found would make replace throw.
  expected.replace(expected.find("Size= 103 "), 10, "Size= 106 ");
  EXPECT_EQ(file("log.ovl"), expected);
  EXPECT_EQ(row(22), at_20 + "Fertig");
}

TEST_F(ConversionRun, MissingLogEndsWithTheReportTwoRowsBelowTheReadingMessage) {
  type_conversion("2", "1");
  type_prompt_key();
  EXPECT_EQ(run(), runtime::exit_status_failure);
  // While the prompt waited, rows 20 to 24 held: the reading message, an
  // empty row, the report, an empty row, the prompt. The line end after the
  // key has scrolled them up by one.
  EXPECT_EQ(row(19), at_20 + "Lese Rohdaten ein");
  EXPECT_EQ(row(20), "");
  EXPECT_THAT(row(21), report_of("Datei nicht gefunden"));
  EXPECT_EQ(row(22), "");
  EXPECT_EQ(row(23), "Beliebige Taste zum Fortsetzen drücken");
  EXPECT_EQ(row(24), "");
  EXPECT_EQ(row(9), at_20 + "Eingabe-Dateiname? (z.B. log.txt) log.txt");
  EXPECT_TRUE(host.script_done());
  // A missing log must not leave an empty output file behind.
  EXPECT_TRUE(directory.file_names().empty());
}

TEST_F(ConversionRun, WithRedirectedOutputTheReportGoesThereAndNoKeyIsAwaited) {
  type_conversion("2", "1");
  type_prompt_key();
  EXPECT_EQ(run({.input = false, .output = true}), runtime::exit_status_failure);
  const std::string& out = host.standard_output;
  const std::string tail = "Lese Rohdaten ein\r\n\r\nDatei nicht gefunden in Modul SPUR_7   an Adresse ";
  // The 11 are the 9 characters of the address SSSS:OOOO and the CR LF behind it; the address
  // itself is not compared.
  ASSERT_GE(out.size(), tail.size() + 11);
  EXPECT_EQ(out.substr(out.size() - tail.size() - 11, tail.size()), tail);
  EXPECT_EQ(out.substr(out.size() - 2), "\r\n");
  // The step left over is the prompt key: with redirected output the run ended without taking it.
  EXPECT_EQ(host.steps_left(), 1u);
  // Redirected texts leave the screen's cursor at row 20, where the run
  // placed it for "Lese Rohdaten ein"; it followed the report's two line ends.
  EXPECT_EQ(screen().row(), 22);
  EXPECT_EQ(screen().column(), 1);
}

}  // namespace
}  // namespace conversion_test
