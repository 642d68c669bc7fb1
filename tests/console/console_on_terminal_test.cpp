// The console on the real terminal, on a pseudo-terminal: the terminal
// layer alone takes and hands back the terminal's modes, each once.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "console/console.h"
#include "console/terminal.h"
#include "support/pseudo_terminal.h"
#include "support/vterm_screen.h"

namespace console {
namespace {

std::span<const std::uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::size_t count(std::string_view in, std::string_view what) {
  std::size_t found = 0;
  for (std::size_t at = in.find(what); at != std::string_view::npos; at = in.find(what, at + 1)) ++found;
  return found;
}

TEST(ConsoleOnTheTerminal, TakesTheModesOnceAndHandsThemBackOnce) {
  support::PseudoTerminal pty;
  std::string while_painting;
  {
    Terminal terminal(pty.slave_copy(), nullptr);
    Console console(terminal, {});
    console.toggle_labels();
    console.set_cursor(22, 1);
    console.write_text(bytes("Fertig "), true);
    console.flush();
    while_painting = pty.read_output();
    console.release();
  }
  const std::string at_exit = pty.read_output();
  const std::string all = while_painting + at_exit;
  EXPECT_EQ(count(all, take_screen_bytes), 1u);
  for (const std::string_view mode : {"\x1b[?7h", "\x1b[0 q", "\x1b[?25h"}) {
    EXPECT_EQ(count(all, mode), 1u) << mode.substr(1);
  }
  ASSERT_GE(at_exit.size(), hand_back_bytes.size());
  EXPECT_EQ(std::string_view(at_exit).substr(at_exit.size() - hand_back_bytes.size()), hand_back_bytes);

  // Auto-wrap is off while the console paints: text at the corner scrolls nothing.
  support::VtermScreen painted;
  painted.feed(while_painting);
  painted.feed("\x1b[25;80Hab");
  EXPECT_EQ(painted.lines_scrolled_off(), 0);

  // After the hand-back the cursor shows where the next text goes, the key
  // row is blank and auto-wrap is on again.
  support::VtermScreen terminal;
  terminal.feed(all);
  EXPECT_TRUE(terminal.cursor_visible());
  EXPECT_EQ(terminal.cursor_row(), 23);
  EXPECT_EQ(terminal.cursor_column(), 1);
  EXPECT_EQ(terminal.row_text(22).substr(0, 7), "Fertig ");
  EXPECT_EQ(terminal.row_text(25), std::string(80, ' '));
  terminal.feed("\x1b[25;80Hab");
  EXPECT_EQ(terminal.lines_scrolled_off(), 1);
}

}  // namespace
}  // namespace console
