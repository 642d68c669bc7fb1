// The keyboard hook: the pause flag, the stop and echo requests, the keys
// swallowed while stopped, Ctrl+Break, releases and the codes typed with
// Alt on the keypad.
#include "console/keyboard_hook.h"

#include <gtest/gtest.h>

#include <vector>

namespace console {
namespace {

// The entry comes from pc_entry and may be absent, as it is for Shift alone.
DecodedKey press(Key key, Modifiers modifiers = {}) { return {key, modifiers, pc_entry(key, modifiers)}; }
// A release has no entry, and the last field marks it as one.
DecodedKey release(Key key, Modifiers modifiers = {}) { return {key, modifiers, std::nullopt, true}; }
// Takes a digit from 0 to 9 and counts on the keypad digits being consecutive in Key. Alt is held,
// as it is while a code is typed.
DecodedKey keypad(int digit) {
  return press(static_cast<Key>(static_cast<int>(Key::keypad_0) + digit), with_alt);
}

// Popping empties the buffer, so a later check in the same test sees only what was added since.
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
    // The pause is started anew for each key because the previous one ended it.
    hook.start_pause();
    EXPECT_TRUE(hook.press(key, buffer));
    EXPECT_FALSE(hook.paused());
  }
  // Three presses leave two entries.
  EXPECT_EQ(drain(buffer), (std::vector<KeyEntry>{{'l', 0x26}, {0, 0x3B}}));  // Shift alone leaves nothing
}

TEST_F(KeyboardHookTest, CtrlNumLockIsSwallowedAsAStopRequest) {
  // False means that the hook kept the key for itself, true that it is handed on.
  EXPECT_FALSE(hook.press(press(Key::num_lock, with_ctrl), buffer));
  EXPECT_TRUE(buffer.empty());
  EXPECT_TRUE(hook.take_stop_request());
  // Taking the request clears it, so one keystroke cannot stop the program twice.
  EXPECT_FALSE(hook.take_stop_request());
}

TEST_F(KeyboardHookTest, PauseAloneIsAStopRequestToo) {
  EXPECT_FALSE(hook.press(press(Key::pause), buffer));
  EXPECT_TRUE(hook.take_stop_request());
  // Shift makes no difference to the Pause key; with Ctrl it is the Break key instead.
  EXPECT_FALSE(hook.press(press(Key::pause, with_shift), buffer));
  EXPECT_TRUE(hook.take_stop_request());
  EXPECT_TRUE(hook.press(press(Key::num_lock), buffer)) << "NumLock alone is handed on, with no entry";
  EXPECT_FALSE(hook.take_stop_request());
  EXPECT_TRUE(buffer.empty());
}

TEST_F(KeyboardHookTest, AReleaseEndsNoPauseAndGivesNothing) {
  hook.start_pause();
  // The release of Pause is included because its press would be a stop request.
  for (Key key : {typing_key('a'), Key::shift, Key::enter, Key::pause}) {
    EXPECT_FALSE(hook.press(release(key), buffer));
  }
  EXPECT_TRUE(hook.paused());
  EXPECT_TRUE(buffer.empty());
  EXPECT_FALSE(hook.take_stop_request());
}

TEST_F(KeyboardHookTest, AltWithKeypadDigitsTypesItsCodeWhenAltIsReleased) {
  struct Case {
    std::vector<int> digits;
    std::vector<KeyEntry> entries;
  };
  // The digits form a decimal number of which the low byte counts: 65 is 41 hex, and 300 - 256 =
  // 44 is 2C. Leading zeros do no harm, but a code of 0 leaves no entry.
  for (const Case& c : {Case{{6, 5}, {{0x41, 0}}}, Case{{2, 5, 5}, {{0xFF, 0}}}, Case{{3, 0, 0}, {{0x2C, 0}}},
                        Case{{0}, {}}, Case{{0, 0, 1}, {{0x01, 0}}}}) {
    hook.press(press(Key::alt, with_alt), buffer);
    for (int digit : c.digits) EXPECT_TRUE(hook.press(keypad(digit), buffer));
    EXPECT_TRUE(buffer.empty()) << "nothing before Alt is released";
    // Only now is the code put in, with scan code 0 because no single key stands for it.
    hook.press(release(Key::alt), buffer);
    EXPECT_EQ(drain(buffer), c.entries);
  }
}

TEST_F(KeyboardHookTest, AnotherKeyStartsTheAltCodeAgain) {
  // This 6 is forgotten when x follows. If it were kept, the later 5 would make 65 and the entry
  // would be 41 instead of 05.
  hook.press(keypad(6), buffer);
  hook.press(press(typing_key('x'), with_alt), buffer);
  hook.press(press(Key::shift, with_alt), buffer);
  hook.press(keypad(5), buffer);
  hook.press(release(Key::alt), buffer);
  EXPECT_EQ(drain(buffer), (std::vector<KeyEntry>{{0, 0x2D}, {0x05, 0}}));
  // A second release finds no digits collected and adds nothing.
  hook.press(release(Key::alt), buffer);
  EXPECT_TRUE(buffer.empty()) << "the code is put in once";
}

TEST_F(KeyboardHookTest, CtrlPrtScAndCtrlKeypadStarAreEchoRequestsHandedOn) {
  EXPECT_TRUE(hook.press(press(Key::print_screen, with_ctrl), buffer));
  EXPECT_TRUE(hook.take_echo_request());
  EXPECT_TRUE(hook.press(press(Key::keypad_star, with_ctrl), buffer));
  EXPECT_TRUE(hook.take_echo_request());
  EXPECT_FALSE(hook.take_echo_request());
  // Both keys leave the same entry, 72, besides raising the request.
  EXPECT_EQ(drain(buffer), (std::vector<KeyEntry>{{0, 0x72}, {0, 0x72}}));
  hook.press(press(Key::keypad_star), buffer);
  EXPECT_FALSE(hook.take_echo_request());
}

TEST_F(KeyboardHookTest, WhileStoppedOnlyAnOrdinaryKeyEndsTheStopAndIsSwallowed) {
  hook.begin_stop();
  // None of these can end a stop, not even Pause, whose press would otherwise ask for one.
  for (Key key : {Key::insert, Key::caps_lock, Key::num_lock, Key::scroll_lock, Key::alt, Key::pause}) {
    EXPECT_FALSE(hook.press(press(key), buffer));
    EXPECT_TRUE(hook.stopped());
  }
  EXPECT_FALSE(hook.press(release(typing_key('q')), buffer));
  EXPECT_TRUE(hook.stopped()) << "a release ends no stop";
  // Ctrl and Shift are handed on although the stop goes on, unlike the keys above.
  for (Key key : {Key::ctrl, Key::shift}) {
    EXPECT_TRUE(hook.press(press(key), buffer));  // handed on to the system
    EXPECT_TRUE(hook.stopped());
  }
  // The key that ends the stop is used up by doing so; y is the first that reaches the buffer.
  EXPECT_FALSE(hook.press(press(typing_key('x')), buffer));
  EXPECT_FALSE(hook.stopped());
  EXPECT_TRUE(buffer.empty());
  EXPECT_TRUE(hook.press(press(typing_key('y')), buffer));
  EXPECT_EQ(drain(buffer), (std::vector<KeyEntry>{{'y', 0x15}}));
}

TEST_F(KeyboardHookTest, CtrlBreakEmptiesTheBufferAndLeavesTheBreakCode) {
  // This key is waiting when the break comes and must be gone afterwards.
  hook.press(press(typing_key('a')), buffer);
  hook.start_pause();
  hook.press_break(buffer);
  EXPECT_FALSE(hook.paused());
  EXPECT_EQ(drain(buffer), (std::vector<KeyEntry>{break_code}));
  hook.press(press(typing_key('a')), buffer);
  hook.press(press(Key::pause, with_ctrl), buffer);  // the Break key itself
  EXPECT_EQ(drain(buffer), (std::vector<KeyEntry>{break_code}));
  hook.press(press(Key::scroll_lock, with_ctrl), buffer);  // where it began
  EXPECT_EQ(drain(buffer), (std::vector<KeyEntry>{break_code}));
  // Pause with Ctrl must not count as Pause alone, which would leave a stop request behind.
  EXPECT_FALSE(hook.take_stop_request());
}

TEST_F(KeyboardHookTest, CtrlBreakWhileStoppedOnlyEndsTheStop) {
  hook.begin_stop();
  // A break during a stop leaves no break code: it only lets the program go on.
  hook.press_break(buffer);
  EXPECT_FALSE(hook.stopped());
  EXPECT_TRUE(buffer.empty());
  hook.begin_stop();
  EXPECT_FALSE(hook.press(press(Key::pause, with_ctrl), buffer));
  EXPECT_FALSE(hook.stopped());
  EXPECT_TRUE(buffer.empty());
}

}  // namespace
}  // namespace console
