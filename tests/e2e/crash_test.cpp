// A crash while the terminal is taken puts the terminal back (the keyboard
// protocol's flags popped where it speaks it) before the process ends by
// the crash's signal.
#include <gtest/gtest.h>
#include <signal.h>

#include <tuple>

#include "pty_session.h"
#include "screens.h"
#include "work_directory.h"

namespace e2e {
namespace {

// The argument for the probe, the signal that must end it and the kind of terminal.
class Crash : public testing::TestWithParam<std::tuple<const char*, int, TerminalKind>> {};

}  // namespace

// Found by the printer of the tests' parameters, so outside the unnamed namespace.
// The case's name in test names and failure messages, not a byte dump.
void PrintTo(const std::tuple<const char*, int, TerminalKind>& c, std::ostream* out) {
  *out << std::get<0>(c) << (std::get<2>(c) == TerminalKind::full_keyboard ? " on a full keyboard" : "");
}

namespace {

TEST_P(Crash, PutsTheTerminalBackAndEndsByItsSignal) {
  const auto [how, signal_number, kind] = GetParam();
  WorkDirectory dir;
  PtySession run(
      {.directory = dir.path(), .binary = CRASH_PROBE_BINARY, .arguments = {how}, .terminal = kind});
  ASSERT_TRUE(run.wait_for_text(1, 1, "ready")) << run.report();
  // The cursor must be hidden and its shape changed before the crash, or finding them restored
  // afterwards would prove nothing.
  ASSERT_FALSE(run.emulator().cursor_visible());
  ASSERT_EQ(run.emulator().cursor_shape(), VTERM_PROP_CURSORSHAPE_UNDERLINE);
  if (kind == TerminalKind::full_keyboard) {
    // 31 is 1 + 2 + 4 + 8 + 16, all five flags of the protocol.
    ASSERT_EQ(run.emulator().keyboard_flags(), 31);
  }
  // The probe crashes on its first input, so the key is sent only after the checks of the state
  // before it.
  run.type_keys("x");
  std::optional<Ending> ending = run.wait_exit();
  ASSERT_TRUE(ending) << run.report();
  // The process has to die by the signal itself, not exit with 128 plus its number.
  EXPECT_EQ(*ending, killed_by(signal_number)) << describe(*ending) << "\n" << run.report();
  expect_terminal_handed_back(run);
}

INSTANTIATE_TEST_SUITE_P(Probe, Crash,
                         testing::Values(std::tuple{"fault", SIGSEGV, TerminalKind::xterm_family},
                                         std::tuple{"abort", SIGABRT, TerminalKind::xterm_family},
                                         std::tuple{"fault", SIGSEGV, TerminalKind::full_keyboard},
                                         std::tuple{"abort", SIGABRT, TerminalKind::full_keyboard}),
                         [](const auto& info) {
                           // Each way of crashing occurs on both terminals, and the suffix keeps
                           // the test names unique.
                           const bool full = std::get<2>(info.param) == TerminalKind::full_keyboard;
                           return std::string(std::get<0>(info.param)) + (full ? "OnAFullKeyboard" : "");
                         });

}  // namespace
}  // namespace e2e
