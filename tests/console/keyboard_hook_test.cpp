// The keyboard hook: the pause flag, the stop and echo requests, the keys
// swallowed while stopped, and Ctrl+Break.
#include "console/keyboard_hook.h"

#include <gtest/gtest.h>

#include <vector>

namespace console {
namespace {

DecodedKey press(Key key, Modifiers modifiers = {}) { return {key, modifiers, pc_entry(key, modifiers)}; }

std::vector<KeyEntry> drain(KeyboardBuffer& buffer) {
  std::vector<KeyEntry> entries;
  while (auto entry = buffer.pop()) entries.push_back(*entry);
  return entries;
}

class KeyboardHookTest : public ::testing::Test {
 protected:
  KeyboardHook hook;
  KeyboardBuffer buffer;
};

TEST_F(KeyboardHookTest, AnyPressEndsThePauseAndReachesTheBuffer) {
  for (const DecodedKey& key : {press(typing_key('l')), press(Key::shift), press(Key::f1)}) {
    hook.start_pause();
    EXPECT_TRUE(hook.press(key, buffer));
    EXPECT_FALSE(hook.paused());
  }
  EXPECT_EQ(drain(buffer), (std::vector<KeyEntry>{{'l', 0x26}, {0, 0x3B}}));  // Shift alone leaves nothing
}

TEST_F(KeyboardHookTest, CtrlNumLockIsSwallowedAsAStopRequest) {
  EXPECT_FALSE(hook.press(press(Key::num_lock, with_ctrl), buffer));
  EXPECT_TRUE(buffer.empty());
  EXPECT_TRUE(hook.take_stop_request());
  EXPECT_FALSE(hook.take_stop_request());
}

TEST_F(KeyboardHookTest, CtrlPrtScAndCtrlKeypadStarAreEchoRequestsHandedOn) {
  EXPECT_TRUE(hook.press(press(Key::print_screen, with_ctrl), buffer));
  EXPECT_TRUE(hook.take_echo_request());
  EXPECT_TRUE(hook.press(press(Key::keypad_star, with_ctrl), buffer));
  EXPECT_TRUE(hook.take_echo_request());
  EXPECT_FALSE(hook.take_echo_request());
  EXPECT_EQ(drain(buffer), (std::vector<KeyEntry>{{0, 0x72}, {0, 0x72}}));
  hook.press(press(Key::keypad_star), buffer);
  EXPECT_FALSE(hook.take_echo_request());
}

TEST_F(KeyboardHookTest, WhileStoppedOnlyAnOrdinaryKeyEndsTheStopAndIsSwallowed) {
  hook.begin_stop();
  for (Key key : {Key::insert, Key::caps_lock, Key::num_lock, Key::scroll_lock, Key::alt}) {
    EXPECT_FALSE(hook.press(press(key), buffer));
    EXPECT_TRUE(hook.stopped());
  }
  for (Key key : {Key::ctrl, Key::shift}) {
    EXPECT_TRUE(hook.press(press(key), buffer));  // handed on to the system
    EXPECT_TRUE(hook.stopped());
  }
  EXPECT_FALSE(hook.press(press(typing_key('x')), buffer));
  EXPECT_FALSE(hook.stopped());
  EXPECT_TRUE(buffer.empty());
  EXPECT_TRUE(hook.press(press(typing_key('y')), buffer));
  EXPECT_EQ(drain(buffer), (std::vector<KeyEntry>{{'y', 0x15}}));
}

TEST_F(KeyboardHookTest, CtrlBreakEmptiesTheBufferAndLeavesTheBreakCode) {
  hook.press(press(typing_key('a')), buffer);
  hook.start_pause();
  hook.press_break(buffer);
  EXPECT_FALSE(hook.paused());
  EXPECT_EQ(drain(buffer), (std::vector<KeyEntry>{break_code}));
  hook.press(press(Key::pause, with_ctrl), buffer);  // the Break key itself
  EXPECT_EQ(drain(buffer), (std::vector<KeyEntry>{break_code}));
}

TEST_F(KeyboardHookTest, CtrlBreakWhileStoppedOnlyEndsTheStop) {
  hook.begin_stop();
  hook.press_break(buffer);
  EXPECT_FALSE(hook.stopped());
  EXPECT_TRUE(buffer.empty());
}

}  // namespace
}  // namespace console
