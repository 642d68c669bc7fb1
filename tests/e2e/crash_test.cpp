// A crash while the terminal is taken puts the terminal back before the
// process ends by the crash's signal.
#include <gtest/gtest.h>
#include <signal.h>

#include "pty_session.h"
#include "screens.h"
#include "work_directory.h"

namespace e2e {
namespace {

class Crash : public testing::TestWithParam<std::pair<const char*, int>> {};

TEST_P(Crash, PutsTheTerminalBackAndEndsByItsSignal) {
  const char* how = GetParam().first;
  const int signal_number = GetParam().second;
  WorkDirectory dir;
  PtySession run({.directory = dir.path(), .binary = CRASH_PROBE_BINARY, .arguments = {how}});
  ASSERT_TRUE(run.wait_for_text(1, 1, "ready")) << run.report();
  ASSERT_FALSE(run.emulator().cursor_visible());
  ASSERT_EQ(run.emulator().cursor_shape(), VTERM_PROP_CURSORSHAPE_UNDERLINE);
  run.type("x");
  std::optional<Ending> ending = run.wait_exit();
  ASSERT_TRUE(ending) << run.report();
  EXPECT_EQ(*ending, killed_by(signal_number)) << describe(*ending) << "\n" << run.report();
  expect_terminal_handed_back(run);
}

INSTANTIATE_TEST_SUITE_P(Probe, Crash,
                         testing::Values(std::pair{"fault", SIGSEGV}, std::pair{"abort", SIGABRT}));

}  // namespace
}  // namespace e2e
