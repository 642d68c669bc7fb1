// The program's screens as the terminal shows them, and the steps that
// bring a run to them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "pty_session.h"
#include "text/utf8.h"

namespace e2e {

inline const std::string title = "Datenkonvertierung von u-Blox-Logfiles";
inline const std::string title_arrow = "                 ->";
inline const std::string title_target = "   Overlay-Files für TOP50 Karten";
inline const std::string input_prompt = "Eingabe-Dateiname? (z.B. log.txt) ";
inline const std::string output_prompt = "Ausgabe-Dateiname? (z.B. log.ovl) ";
inline const std::string width_question = "Strichstärke der Spur (0...9)?";
inline const std::string colour_question = "Farbe der Spur (1...9)?";
inline const std::string colour_legend_1 = "1=rot, 2=grün, 3=blau, 4=gelb, 5=schwarz,";
inline const std::string colour_legend_2 = "6=weiß, 7=schwarz (sehr dünn), 8=rosa, 9=hellblau)";
inline const std::string continue_prompt = "Beliebige Taste zum Fortsetzen drücken";

// One text of a screen at its row and column.
struct Placed {
  int row;
  int column;
  std::string text;
};

// A whole screen of `rows` rows of `columns` cells: the placed texts on
// blanks, clipped at the screen's edges.
inline std::vector<std::string> screen_of(const std::vector<Placed>& texts, int columns = 80, int rows = 25) {
  std::vector<std::u32string> cells(rows, std::u32string(columns, U' '));
  for (const Placed& placed : texts) {
    if (placed.row > rows) continue;
    std::u32string wide = characters_of(placed.text);
    for (std::size_t k = 0; k < wide.size(); ++k) {
      int column = placed.column + static_cast<int>(k);
      if (column <= columns) cells[placed.row - 1][column - 1] = wide[k];
    }
  }
  std::vector<std::string> screen;
  for (const auto& row : cells) {
    std::string text;
    for (char32_t c : row) text += text::utf8_of(c);
    screen.push_back(text);
  }
  return screen;
}

// The screen at the end of a whole dialogue that converted `input_name`
// into `output_name`.
inline std::vector<std::string> finished_dialogue_screen(const std::string& input_name,
                                                         const std::string& output_name) {
  return screen_of({{10, 20, input_prompt + input_name},
                    {12, 20, output_prompt + output_name},
                    {14, 20, width_question},
                    {16, 20, colour_question},
                    {17, 22, colour_legend_1},
                    {18, 22, colour_legend_2},
                    {20, 20, "Lese Rohdaten ein"},
                    {21, 20, "Schreibe Overlay-File"},
                    {22, 20, "Fertig "}});
}

inline std::vector<std::string> rows_of(const Emulator& emulator) {
  std::vector<std::string> rows;
  for (int r = 1; r <= emulator.rows(); ++r) rows.push_back(emulator.row(r));
  return rows;
}

inline std::string joined(const std::vector<std::string>& rows) {
  std::string all;
  for (const auto& row : rows) all += row + "|\n";
  return all;
}

inline bool wait_for_screen(PtySession& run, const std::vector<std::string>& expected,
                            std::chrono::milliseconds limit = default_wait) {
  return run.wait_until([&] { return rows_of(run.emulator()) == expected; }, limit);
}

#define EXPECT_SCREEN(run, expected)                                                    \
  EXPECT_TRUE(::e2e::wait_for_screen(run, expected)) << "expected:\n"                   \
                                                     << ::e2e::joined(expected) << "\n" \
                                                     << (run).report()

inline const std::vector<Placed> title_screen = {
    {10, 20, title}, {12, 20, title_arrow}, {14, 20, title_target}};

// Waits for the title and ends its pause with `first_key` (typed key by
// key), which stays as the first key of the input-name entry.
inline bool pass_title(PtySession& run, std::string_view first_key) {
  if (!wait_for_screen(run, screen_of(title_screen, run.emulator().columns(), run.emulator().rows()))) {
    return false;
  }
  run.type_keys(first_key);
  return run.wait_for_text(10, 20, input_prompt);
}

// Presses a key until the program ends (the continue prompt drops keys
// pressed during its short pause), or until the limit.
inline std::optional<Ending> press_keys_until_exit(PtySession& run) {
  auto deadline = std::chrono::steady_clock::now() + default_wait;
  while (std::chrono::steady_clock::now() < deadline) {
    run.type(" ");
    if (auto ending = run.wait_exit(std::chrono::milliseconds(300))) return ending;
  }
  return std::nullopt;
}

// The terminal is as it was before the run: its modes, the keyboard
// protocol's flags popped, the cursor shown in its default shape, and
// auto-wrap on (probed last: it writes on the screen).
inline void expect_terminal_handed_back(PtySession& run) {
  EXPECT_TRUE(same_modes(run.modes(), run.modes_at_start()))
      << "now: " << describe(run.modes()) << "\nbefore: " << describe(run.modes_at_start());
  EXPECT_EQ(run.emulator().keyboard_flags(), 0) << "the keyboard protocol's flags are popped";
  EXPECT_EQ(run.emulator().keyboard_stack_depth(), 0u);
  EXPECT_TRUE(run.emulator().cursor_visible());
  EXPECT_EQ(run.emulator().cursor_shape(), VTERM_PROP_CURSORSHAPE_BLOCK);
  EXPECT_TRUE(run.emulator().probe_auto_wrap());
}

}  // namespace e2e
