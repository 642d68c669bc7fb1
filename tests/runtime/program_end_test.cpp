#include "runtime/program_end.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cfenv>
#include <chrono>
#include <csignal>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "base/message_table.h"
#include "console/console.h"
#include "files/channels.h"
#include "files/file_host.h"
#include "support/screen_rows.h"
#include "support/scripted_console_host.h"
#include "support/texts.h"
#include "text/literal.h"
#include "text/text_space.h"

namespace {

using namespace std::chrono_literals;
using base::EndCause;
using base::ProgramEnd;
using text::operator""_cp437;

constexpr std::string_view prompt_row = "Beliebige Taste zum Fortsetzen drücken";

ProgramEnd failure(std::uint16_t value, base::FailureLocation where = {0x1E2A, 0x00B5}) {
  return ProgramEnd{EndCause::failure, value, where, 0};
}

class ProgramEndTest : public testing::Test {
 protected:
  // Must run before anything is written or finished, as it installs the current console. The two
  // closing callbacks only record their names, so a test can check which of them ran and in which
  // order.
  void start(console::Redirection redirection = {}) {
    scoped_console.emplace(host, redirection);
    closing.console_ready = true;
    closing.give_back_working_memory = [this] { closing_calls.push_back("memory"); };
    closing.set_back_start_up = [this] { closing_calls.push_back("set back"); };
  }
  // Writes `text` at row, column as the run would, without a line end.
  void write_at(int row, int column, text::Text t) {
    console::set_cursor(row, column);
    console::write_text(t, false);
  }
  int finish(const ProgramEnd& end) { return runtime::finish_run(end, closing); }

  console::Screen& screen() { return console::current_console().screen(); }
  std::string row(int r) { return support::screen_row(screen(), r); }

  text::ScopedTextSpace text_space;
  // Declared before the console that uses it, so that it is destroyed after it.
  support::ScriptedConsoleHost host;
  std::optional<console::ScopedConsole> scoped_console;
  runtime::Closing closing;
  std::vector<std::string> closing_calls;
};

struct ReportCase {
  std::uint16_t error_value;
  base::FailureLocation location;
  std::string report;
};

class ErrorReport : public ProgramEndTest, public testing::WithParamInterface<ReportCase> {};

TEST_P(ErrorReport, StandsOnTheNextRowWithTheContinuePromptTwoRowsBelow) {
  start();
  // The cursor is left in mid-row, so the report needs a line end first: the text is on row 5, the
  // report on row 6, row 7 stays blank, the prompt is on row 8 and the cursor ends on row 9.
  write_at(5, 10, "abc"_cp437);
  host.type("x", 500ms);
  EXPECT_EQ(finish(failure(GetParam().error_value, GetParam().location)), runtime::exit_status_failure);
  EXPECT_EQ(row(5), "         abc");
  EXPECT_EQ(row(6), GetParam().report);
  EXPECT_EQ(row(7), "");
  EXPECT_EQ(row(8), prompt_row);
  EXPECT_EQ(screen().row(), 9);
  EXPECT_EQ(screen().column(), 1);
  EXPECT_TRUE(host.script_done());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Codes, ErrorReport,
    testing::Values(
        ReportCase{53, {0x1E2A, 0x00B5}, "Datei nicht gefunden in Modul SPUR_7   an Adresse 1E2A:00B5"},
        ReportCase{9, {0x0000, 0x0000}, "Index außerhalb des Bereichs in Modul SPUR_7   an Adresse 0000:0000"},
        ReportCase{200, {0xABCD, 0xEF01}, "Nicht druckbarer Fehler in Modul SPUR_7   an Adresse ABCD:EF01"},
        ReportCase{0x9000, {0x1E2A, 0x0F0F},
                   "Zeichenkettenbereich beschädigt in Modul SPUR_7   an Adresse 1E2A:0F0F"}));
// clang-format on

TEST_F(ProgramEndTest, ReportBytesGoIntoRedirectedStandardOutputWithoutAKeyWait) {
  start({.input = false, .output = true});
  host.type("x", 500ms);
  EXPECT_EQ(finish(failure(53)), runtime::exit_status_failure);
  EXPECT_EQ(host.standard_output, "\r\nDatei nicht gefunden in Modul SPUR_7   an Adresse 1E2A:00B5\r\n");
  // The one scripted key is still there, so nothing waited for it.
  EXPECT_EQ(host.steps_left(), 1u);
}

TEST_F(ProgramEndTest, StartUpFailureShowsOnlyItsMessageBetweenTwoLineEnds) {
  start({.input = false, .output = true});
  host.type("x", 500ms);
  EXPECT_EQ(finish(failure(0x9802)), runtime::exit_status_failure);
  // The umlaut makes the encoding matter: redirected output is compared with the bytes of a code
  // page 437 text, while screen rows are compared with ordinary literals.
  EXPECT_EQ(host.standard_output, support::string_of("\r\nSpeicherkapazität reicht nicht aus\r\n"_cp437));
  EXPECT_EQ(host.steps_left(), 1u);
  // The console and the terminal are handed back all the same.
  EXPECT_EQ(closing_calls, std::vector<std::string>{"set back"});
}

TEST_F(ProgramEndTest, StartUpFailureOnTheConsoleAsksForNoKey) {
  start();
  host.type("x", 500ms);
  finish(failure(0x9800));
  // Nothing was written before, so the report goes from row 1 to row 2. It has neither module nor
  // address, unlike that of a failure during the run.
  EXPECT_EQ(row(2), "DOS 2.10 oder höhere Version erforderlich");
  EXPECT_EQ(row(3), "");
  EXPECT_EQ(screen().row(), 3);
  EXPECT_EQ(host.steps_left(), 1u);
}

TEST_F(ProgramEndTest, ContinuePromptIgnoresKeysTypedAheadAndDuringThePause) {
  start();
  // This key is waiting before the prompt appears and must be thrown away, not taken as the
  // answer.
  console::current_console().keyboard().push({'q', 0x10});
  host.type("a", 100ms);  // inside the pause
  host.type("b", 300ms);  // after it: this one ends the prompt
  finish(failure(61));
  EXPECT_TRUE(host.script_done());
  // Script delays add up: the first key comes after 100 ms and is dropped, the second 300 ms
  // later, so the prompt cannot end before 400 ms.
  EXPECT_GE(host.elapsed(), 400ms);
  EXPECT_TRUE(console::current_console().keyboard().empty());
}

struct NoPromptCase {
  const char* name;
  bool has_terminal;
  console::Redirection redirection;
};

// The case's name in test names and failure messages, not a byte dump.
void PrintTo(const NoPromptCase& c, std::ostream* out) { *out << c.name; }

class NoContinuePrompt : public ProgramEndTest, public testing::WithParamInterface<NoPromptCase> {};

// Each setting takes away one condition of the prompt: the terminal, console input or console
// output. The failure status stays the same in all three.
TEST_P(NoContinuePrompt, WithoutAConsoleOnBothStreams) {
  host.set_has_terminal(GetParam().has_terminal);
  start(GetParam().redirection);
  host.type("x", 500ms);
  EXPECT_EQ(finish(failure(53)), runtime::exit_status_failure);
  EXPECT_EQ(host.steps_left(), 1u);
  // From row 1 the report would take row 2 and a blank row 3, which puts a prompt on row 4.
  EXPECT_EQ(row(4), "");  // where the prompt would stand
}

INSTANTIATE_TEST_SUITE_P(
    Settings, NoContinuePrompt,
    testing::Values(NoPromptCase{"no_terminal", false, {}},
                    NoPromptCase{"input_redirected", true, {.input = true, .output = false}},
                    NoPromptCase{"output_redirected", true, {.input = false, .output = true}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProgramEndTest, BreakFollowsTheTypedTextAndThePromptTheNextRow) {
  start();
  write_at(10, 20, "Name? ab"_cp437);
  console::current_console().keyboard().push({'z', 0x2C});
  host.type("x", 500ms);
  EXPECT_EQ(finish(ProgramEnd{EndCause::break_key, base::message_break, {}, 0}), runtime::exit_status_break);
  EXPECT_EQ(row(10), "                   Name? ab*Break*");
  EXPECT_EQ(row(11), prompt_row);
  EXPECT_EQ(screen().row(), 12);
  EXPECT_TRUE(host.script_done());
}

struct QuietEndCase {
  const char* name;
  ProgramEnd end;
  int exit_status;
};

// The case's name in test names and failure messages, not a byte dump.
void PrintTo(const QuietEndCase& c, std::ostream* out) { *out << c.name; }

class QuietEnd : public ProgramEndTest, public testing::WithParamInterface<QuietEndCase> {};

TEST_P(QuietEnd, WritesNothingAndWaitsForNoKey) {
  start();
  write_at(22, 20, "Fertig "_cp437);
  // The line end moves the cursor to row 23, column 1, and an end that writes nothing must leave
  // it there.
  console::write_text(text::Text{}, true);
  host.type("x", 500ms);
  EXPECT_EQ(finish(GetParam().end), GetParam().exit_status);
  EXPECT_EQ(row(22), "                   Fertig");
  EXPECT_EQ(row(23), "");
  EXPECT_EQ(row(24), "");
  EXPECT_EQ(screen().row(), 23);
  EXPECT_EQ(screen().column(), 1);
  EXPECT_EQ(host.steps_left(), 1u);
  // The order counts: working memory is given back before the start-up state is restored.
  EXPECT_EQ(closing_calls, (std::vector<std::string>{"memory", "set back"}));
}

// Ends by a signal give 128 plus its number, as shells report them: 143 for SIGTERM and 129 for
// SIGHUP. Exhausted input gives 1 without any report.
INSTANTIATE_TEST_SUITE_P(
    Ends, QuietEnd,
    testing::Values(QuietEndCase{"normal", ProgramEnd{EndCause::normal, 0, {}, 0}, 0},
                    QuietEndCase{"input_exhausted", ProgramEnd{EndCause::input_exhausted, 0, {}, 0}, 1},
                    QuietEndCase{"sigterm", ProgramEnd{EndCause::signal, 0, {}, SIGTERM}, 128 + SIGTERM},
                    QuietEndCase{"sighup", ProgramEnd{EndCause::signal, 0, {}, SIGHUP}, 128 + SIGHUP}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProgramEndTest, AfterASignalTheCursorGoesToColumn1BelowTheLastRowWritten) {
  struct Case {
    std::vector<std::pair<int, std::string_view>> rows;  // text written at column 20 of each row
    int cursor_row, cursor_column;                       // where the run left the cursor
    int row_after;
  };
  const Case cases[] = {
      {{{10, "Name? ab"}}, 10, 28, 11},                              // in a line entry
      {{{16, "Farbe?"}, {17, "1=rot"}, {18, "6=wei"}}, 16, 43, 19},  // in a key choice
      {{{20, "Lese"}}, 21, 1, 21},                                   // after a line end
      {{{24, "unten"}}, 24, 25, 25},                                 // on the last row of the text window
      {{}, 1, 1, 1},                                                 // nothing written yet
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row_after);
    support::ScriptedConsoleHost signalled;
    const console::ScopedConsole scoped(signalled, {});
    closing.console_ready = true;
    console::clear_screen();
    for (const auto& [row, text] : c.rows) {
      console::set_cursor(row, 20);
      console::current_console().write_text(
          std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), false);
    }
    console::set_cursor(c.cursor_row, c.cursor_column);
    EXPECT_EQ(finish(ProgramEnd{EndCause::signal, 0, {}, SIGTERM}), 128 + SIGTERM);
    EXPECT_EQ(screen().row(), c.row_after);
    EXPECT_EQ(screen().column(), 1);
  }
}

TEST_F(ProgramEndTest, SignalDuringTheContinuePromptEndsItWithTheSignalStatus) {
  // Each round has a host and console of its own, since the first signal would otherwise carry
  // over into the second round.
  for (const auto gap : {50ms, 400ms}) {  // during the pause, then during the key wait
    support::ScriptedConsoleHost signalled;
    const console::ScopedConsole scoped(signalled, {});
    closing.console_ready = true;
    signalled.terminate(SIGTERM, gap);
    signalled.type("x", 500ms);
    EXPECT_EQ(runtime::finish_run(failure(53), closing), 128 + SIGTERM) << gap.count();
    // The signal must end the prompt before the key arrives, so the key stays in the script.
    EXPECT_EQ(signalled.steps_left(), 1u) << gap.count();
  }
}

TEST_F(ProgramEndTest, FloatingPointIsSetBackToRoundToNearestWithNothingPending) {
  start();
  host.type("x", 500ms);
  // The run leaves another rounding direction and two raised exception flags behind; both kinds of
  // state must be reset by the end.
  std::fesetround(FE_DOWNWARD);
  std::feraiseexcept(FE_OVERFLOW | FE_INEXACT);
  finish(failure(6));
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
  EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0);
}

TEST_F(ProgramEndTest, RunToEndTakesAReturningRunAsTheNormalEnd) {
  start();
  EXPECT_EQ(runtime::run_to_end([] {}, closing), 0);
  EXPECT_EQ(closing_calls, (std::vector<std::string>{"memory", "set back"}));
}

TEST_F(ProgramEndTest, RunToEndReportsExhaustedMemoryAsError7) {
  start();
  host.type("x", 500ms);
  EXPECT_EQ(runtime::run_to_end([] { throw std::bad_alloc(); }, closing), 1);
  // The matcher stops before the address, because the thrown exception carries no location that
  // the test could name.
  EXPECT_THAT(row(2),
              testing::StartsWith("Speicherkapazität reicht nicht aus in Modul SPUR_7   an Adresse "));
}

// Running out of descriptors gives error 67, whether for the process or the whole system and in
// either error category. Everything else gives error 7, even a thrown value that is no standard
// exception.
TEST(RunToEnd, EveryOtherExceptionIsAFailureOfTheServicesOwnNeeds) {
  const struct {
    const char* name;
    void (*run)();
    std::uint16_t error;
  } cases[] = {
      {"no descriptor", [] { throw std::system_error(EMFILE, std::generic_category(), "pipe2"); }, 67},
      {"none in the system", [] { throw std::system_error(ENFILE, std::system_category(), "pipe2"); }, 67},
      {"other system error", [] { throw std::system_error(ENOMEM, std::generic_category(), "pipe2"); }, 7},
      {"standard library", [] { throw std::length_error("vector"); }, 7},
      {"anything", [] { throw 1; }, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The conversion looks at the exception being handled, so it has to be called inside the
    // handler. An empty result means that the case threw nothing, which the assertion below
    // catches.
    const std::optional<ProgramEnd> end = [&]() -> std::optional<ProgramEnd> {
      try {
        c.run();
      } catch (...) {
        return runtime::end_of_current_exception();
      }
      return std::nullopt;
    }();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->cause, EndCause::failure);
    EXPECT_EQ(end->error_value, c.error);
  }
}

// Every file opens, and every write reaches the disk with no byte of it.
class FullDiskHost final : public files::FileHost {
 public:
  files::Opened open_for_reading(const std::string&) override {
    return {next_handle++, files::HostFailure::none};
  }
  files::Opened open_for_writing(const std::string&) override {
    return {next_handle++, files::HostFailure::none};
  }
  files::Opened create(const std::string&) override { return {next_handle++, files::HostFailure::none}; }
  files::Transferred read(files::Handle, std::span<std::uint8_t>) override { return {}; }
  files::Transferred write(files::Handle, std::span<const std::uint8_t>) override {
    return {0, write_failure};
  }
  files::HostFailure truncate(files::Handle) override { return files::HostFailure::none; }
  files::HostFailure close(files::Handle, files::Closing) override {
    ++closes;
    return files::HostFailure::none;
  }
  bool is_character_device(files::Handle) override { return false; }
  std::optional<std::string> current_directory() override { return "/tmp"; }

  files::Handle next_handle = 3;
  int closes = 0;
  files::HostFailure write_failure = files::HostFailure::no_space;
};

// A terminating signal noted for the file host's waits.
class NotedHangUp final : public files::TerminationWatch {
 public:
  // There is no descriptor to wait on; the signal counts as noted from the start.
  int termination_descriptor() const override { return -1; }
  int termination_signal() const override { return SIGHUP; }
};

class ClosingFailure : public ProgramEndTest {
 protected:
  // The disk refuses every write, yet these calls succeed: the short lines stay in the channel
  // buffers. The failure comes only when the channels are closed at the end of the run.
  void open_two_overlays() {
    files::open_file(support::temporary_of("a.ovl"), 2, files::Mode::writing);
    files::write_text(2, "x"_cp437, true);
    files::open_file(support::temporary_of("b.ovl"), 3, files::Mode::writing);
    files::write_text(3, "y"_cp437, true);
  }

  // Declared before the scoped host that refers to it, so it outlives that reference.
  FullDiskHost disk;
  files::ScopedFileHost scoped_host{disk};
};

TEST_F(ClosingFailure, EachFailingChannelIsReportedOnceAndThenThePromptFollows) {
  start();
  open_two_overlays();
  console::set_cursor(3, 1);
  host.type("x", 500ms);
  // A normal end turns into a failure once a channel cannot be written out.
  EXPECT_EQ(finish(ProgramEnd{EndCause::normal, 0, {}, 0}), runtime::exit_status_failure);
  // A normal end brings no location, so only the form of the address is checked.
  const auto full_disk_report =
      testing::MatchesRegex("Diskette/Festplatte voll in Modul SPUR_7   an Adresse [0-9A-F]{4}:[0-9A-F]{4}");
  EXPECT_THAT(row(4), full_disk_report);
  EXPECT_EQ(row(5), "");
  EXPECT_THAT(row(6), full_disk_report);
  EXPECT_EQ(row(7), "");
  EXPECT_EQ(row(8), prompt_row);
  EXPECT_EQ(disk.closes, 2);
  EXPECT_TRUE(host.script_done());
}

TEST_F(ClosingFailure, KeepsTheLocationOfTheFirstReport) {
  start();
  open_two_overlays();
  console::set_cursor(3, 1);
  host.type("x", 500ms);
  // From row 3 the original failure goes to row 4 and the two channel failures to rows 6 and 8,
  // each followed by a blank row. Both reuse the address of the first report, and one prompt on
  // row 10 serves all three.
  finish(failure(75, {0x1E2A, 0x0123}));
  EXPECT_EQ(row(4), "Pfad-/Datei-Zugriffsfehler in Modul SPUR_7   an Adresse 1E2A:0123");
  EXPECT_EQ(row(6), "Diskette/Festplatte voll in Modul SPUR_7   an Adresse 1E2A:0123");
  EXPECT_EQ(row(8), "Diskette/Festplatte voll in Modul SPUR_7   an Adresse 1E2A:0123");
  EXPECT_EQ(row(10), prompt_row);
}

TEST_F(ClosingFailure, AfterASignalTheReportsComeWithoutAPromptAndTheSignalStatusStays) {
  start();
  open_two_overlays();
  console::set_cursor(3, 1);
  host.type("x", 500ms);
  // Both channel reports appear, on rows 4 and 6, but the status stays 143 instead of becoming
  // that of a failure.
  EXPECT_EQ(finish(ProgramEnd{EndCause::signal, 0, {}, SIGTERM}), 128 + SIGTERM);
  EXPECT_THAT(row(6), testing::StartsWith("Diskette/Festplatte voll in Modul SPUR_7"));
  EXPECT_EQ(row(8), "");
  EXPECT_EQ(host.steps_left(), 1u);
}

TEST_F(ClosingFailure, AWriteOutThatASignalCutsShortEndsByItAndTheOtherChannelsAreClosedStill) {
  start();
  open_two_overlays();
  console::set_cursor(3, 1);
  host.type("x", 500ms);
  // Writes into FIFOs that nobody reads, cut short by a hang-up.
  disk.write_failure = files::HostFailure::interrupted;
  // The watch must be in place before finishing, because the interrupted write is put down to the
  // signal it names.
  const NotedHangUp hang_up;
  const files::ScopedTerminationWatch watching(hang_up);
  // The failure is already reported when the first write-out is interrupted. From then on the
  // signal decides the status, 129, and silences further reports, but both channels are still
  // closed.
  EXPECT_EQ(finish(failure(53)), 128 + SIGHUP);
  EXPECT_EQ(disk.closes, 2);
  EXPECT_THAT(row(4), testing::StartsWith("Datei nicht gefunden in Modul SPUR_7"));
  EXPECT_EQ(row(6), "") << "no further report and no prompt";
  EXPECT_EQ(host.steps_left(), 1u);
}

}  // namespace
