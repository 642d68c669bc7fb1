// The keyboard input: host events with their time in, keyboard-buffer
// entries and the answers of each arrival out. The pause, type-ahead, break
// and stop-request rules as tables of events and the entries they leave.
#include "console/keyboard_input.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace console {
namespace {

using Clock = KeyboardInput::Clock;
using std::chrono::milliseconds;

// All times are counted from this fixed point and handed in by the tests, so nothing reads a real
// clock or sleeps.
constexpr Clock::time_point start{};

// One step of a case: an arrival at `at` milliseconds from the start, or
// an act of the program between arrivals.
enum class Act { arrive, begin_pause, serve_stop };
// The time, bytes and interrupt matter only for an arrival. The program's own acts happen between
// arrivals and ignore them.
struct Step {
  Act act = Act::arrive;
  int at = 0;
  std::string bytes;
  bool interrupt = false;
};

Step typed(int at, std::string bytes) { return {Act::arrive, at, std::move(bytes)}; }
Step ctrl_break(int at) { return {Act::arrive, at, "", true}; }
// Bytes and the interrupt in one arrival, to show which of them is handled first.
Step typed_with_break(int at, std::string bytes) { return {Act::arrive, at, std::move(bytes), true}; }
Step quiet_until(int at) { return {Act::arrive, at, ""}; }  // an arrival of nothing: only time passes
// The constant may share its name with the enumerator because Act is a scoped enum.
const Step begin_pause{Act::begin_pause, 0, "", false};
const Step serve_stop{Act::serve_stop, 0, "", false};

// Keys as a terminal that speaks the keyboard protocol reports them: the
// key's number, then its modifiers and event type where they are given.
std::string report(int number, std::string_view modifiers = "") {
  // For example, report(57360, "5") gives ESC [ 57360 ; 5 u.
  std::string bytes = "\x1b[" + std::to_string(number);
  // Without modifiers the separator is left out too, giving the short form ESC [ 57358 u.
  if (!modifiers.empty()) bytes.append(";").append(modifiers);
  return bytes + "u";
}
// The 5 is 1 plus the Ctrl bit, 4.
const std::string ctrl_num_lock = report(57360, "5");
const std::string caps_lock = report(57358);
const std::string pause_key = report(57362);
const std::string ctrl_pause = report(57362, "5");
// Modifier parameter 1 means no modifiers, and event type 3 after the colon is a release.
const std::string release_a = report(97, "1:3");
// The 2 is 1 plus the Shift bit.
const std::string shift_alone = report(57441, "2");
const std::string insert = "\x1b[2~";  // in the form of other terminals, which the protocol keeps

constexpr KeyEntry a{'a', 0x1E};
constexpr KeyEntry b{'b', 0x30};
constexpr KeyEntry c{'c', 0x2E};
constexpr KeyEntry l{'l', 0x26};
constexpr KeyEntry x{'x', 0x2D};
constexpr KeyEntry y{'y', 0x15};
constexpr KeyEntry z{'z', 0x2C};
constexpr KeyEntry esc{0x1B, 0x01};
constexpr KeyEntry ctrl_c{0x03, 0x2E};
// Alt takes away the character code, so only the scan code tells this from x.
constexpr KeyEntry alt_x{0x00, 0x2D};
constexpr KeyEntry up{0x00, 0x48};

// The two flags default to false, so a case names them only when it ends in a pause or a stop.
struct InputCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<KeyEntry> entries;  // the buffer afterwards, front first
  bool paused = false;            // afterwards
  bool stopped = false;
};

// GoogleTest finds this through the parameter's namespace and prints the case's name on a failure,
// where it would otherwise dump the raw bytes of the struct.
void PrintTo(const InputCase& param, std::ostream* out) { *out << param.name; }

std::vector<KeyEntry> drain(KeyboardBuffer& buffer) {
  std::vector<KeyEntry> entries;
  while (const auto entry = buffer.pop()) entries.push_back(*entry);
  return entries;
}

// Steps run in list order, and their times are absolute. They should not decrease, since the input
// measures the time that has passed between arrivals.
void run(KeyboardInput& input, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    switch (step.act) {
      case Act::arrive: {
        HostEvents events;
        events.input = step.bytes;
        events.interrupt = step.interrupt;
        // The outcome is not looked at here; the tests that use InputOutcome check it.
        input.take(events, start + milliseconds(step.at));
        break;
      }
      // No time is passed, so the pause begins at its place among the steps and not at a given
      // moment.
      case Act::begin_pause: input.start_pause(); break;
      case Act::serve_stop: input.serve_stop_request(); break;
    }
  }
}

class KeyboardInputTable : public ::testing::TestWithParam<InputCase> {};

TEST_P(KeyboardInputTable, LeavesTheEntriesAndTheState) {
  const InputCase& param = GetParam();
  // The erase byte is 7F, and the input's time begins at the same point as that of the steps.
  KeyboardInput input(0x7F, start);
  run(input, param.steps);
  EXPECT_EQ(drain(input.buffer()), param.entries);
  EXPECT_EQ(input.paused(), param.paused);
  EXPECT_EQ(input.stopped(), param.stopped);
}

// What counts is when the bytes arrived, not when they became a key. An Esc read before the pause
// and decided by the timeout during it goes into the buffer but leaves the pause running. If x
// follows at 10 ms, bytes have arrived since the pause began, so the resulting Alt+X ends it. Keys
// without an entry, such as Shift alone or a character that cannot be mapped, end the pause as
// well; a release does not.
INSTANTIATE_TEST_SUITE_P(
    Pause, KeyboardInputTable,
    ::testing::Values(
        InputCase{"ALetterEndsItAndStaysInTheBuffer", {begin_pause, typed(700, "l")}, {l}},
        InputCase{"KeysTypedBeforeItNeitherEndItNorGetLost",
                  {typed(0, "ab"), begin_pause, quiet_until(400)},
                  {a, b},
                  true},
        InputCase{"AnEscWaitingWhenItBeganIsDecidedWithoutEndingIt",
                  {typed(0, "ab\x1b"), begin_pause, quiet_until(60)},
                  {a, b, esc},
                  true},
        InputCase{"BytesTypedAfterItBeganEndIt", {typed(0, "\x1b"), begin_pause, typed(10, "x")}, {alt_x}},
        InputCase{"AReleaseDoesNotEndIt", {begin_pause, typed(10, release_a)}, {}, true},
        InputCase{"AModifierAloneEndsItAndLeavesNothing", {begin_pause, typed(10, shift_alone)}, {}},
        InputCase{"CtrlCEndsItWithItsCode", {begin_pause, typed(10, "\x03")}, {ctrl_c}},
        InputCase{"CtrlBreakEndsItWithTheBreakCodeAlone",
                  {typed(0, "x"), begin_pause, ctrl_break(50)},
                  {break_code}},
        InputCase{"AnUnmappableCharacterEndsIt", {begin_pause, typed(10, "\xe2\x82\xac")}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The timeout is 50 ms and includes its last moment: at 49 the Esc still waits, at 50 it is
// decided. A byte at 10 ms therefore continues the sequence, while one at 60 finds the Esc already
// turned into a key.
INSTANTIATE_TEST_SUITE_P(
    TypeAhead, KeyboardInputTable,
    ::testing::Values(
        InputCase{"KeysStayInTheOrderTyped", {typed(0, "ab"), typed(5, "c")}, {a, b, c}},
        InputCase{"ALoneEscWaitsForItsTimeout", {typed(0, "\x1b"), quiet_until(49)}, {}},
        InputCase{"ALoneEscIsDecidedAtItsTimeout", {typed(0, "\x1b"), quiet_until(50)}, {esc}},
        InputCase{"ASequenceSplitOverTwoReadsIsOneKey", {typed(0, "\x1b["), typed(10, "A")}, {up}},
        InputCase{"AnEscAfterItsTimeoutIsAKeyOfItsOwn", {typed(0, "\x1b"), typed(60, "x")}, {esc, x}}),
    [](const auto& info) { return std::string(info.param.name); });

// The bytes of an arrival are handled before its interrupt, so xy goes into the buffer and is then
// wiped by the break. The break code stays at the front, and keys typed later queue up behind it.
INSTANTIATE_TEST_SUITE_P(
    Break, KeyboardInputTable,
    ::testing::Values(
        InputCase{"EmptiesTheBufferAndLeavesTheBreakCode", {typed(0, "ab"), ctrl_break(5)}, {break_code}},
        InputCase{"KeysOfTheSameArrivalAreLostToo", {typed_with_break(0, "xy")}, {break_code}},
        InputCase{"KeysAfterItStayBehindTheBreakCode", {ctrl_break(0), typed(5, "z")}, {break_code, z}},
        InputCase{"CtrlPauseIsCtrlBreak", {typed(0, "a" + ctrl_pause)}, {break_code}}),
    [](const auto& info) { return std::string(info.param.name); });

// The key only leaves a request; the stop begins when the program serves it. Until then keys go
// into the buffer as usual, as x does in the case that is not served. Serving a second time has
// nothing to act on, so y is not swallowed there. Ctrl+Break during a stop leaves no break code.
INSTANTIATE_TEST_SUITE_P(
    StopRequest, KeyboardInputTable,
    ::testing::Values(
        InputCase{"CtrlNumLockIsSwallowedAndStopsOnceServed",
                  {typed(0, ctrl_num_lock), serve_stop},
                  {},
                  false,
                  true},
        InputCase{"PauseAloneIsAStopRequest", {typed(0, pause_key), serve_stop}, {}, false, true},
        InputCase{"NotServedItDoesNotStop", {typed(0, ctrl_num_lock), typed(10, "x")}, {x}},
        InputCase{"TheKeyThatEndsTheStopIsSwallowed",
                  {typed(0, ctrl_num_lock), serve_stop, typed(100, "x"), typed(200, "y")},
                  {y}},
        InputCase{
            "InsAndTheLockKeysAreSwallowedWithoutEndingIt",
            {typed(0, ctrl_num_lock), serve_stop, typed(10, insert), typed(20, caps_lock + shift_alone)},
            {},
            false,
            true},
        InputCase{"CtrlBreakOnlyEndsIt", {typed(0, ctrl_num_lock), serve_stop, ctrl_break(10)}, {}},
        InputCase{"AServedRequestIsGone",
                  {typed(0, ctrl_num_lock), serve_stop, typed(10, "x"), serve_stop, typed(20, "y")},
                  {y}}),
    [](const auto& info) { return std::string(info.param.name); });

// What a single arrival answers, besides the entries.
struct OutcomeCase {
  const char* name;
  // Fields that a case does not name keep their defaults, so each case shows only what it is
  // about.
  HostEvents events;
  InputOutcome outcome;
};

void PrintTo(const OutcomeCase& param, std::ostream* out) { *out << param.name; }

class KeyboardInputOutcome : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(KeyboardInputOutcome, AnswersWhatTheArrivalDid) {
  const OutcomeCase& param = GetParam();
  // A new input for each case, so the answer depends on this single arrival.
  KeyboardInput input(0x7F, start);
  EXPECT_EQ(input.take(param.events, start + milliseconds(1)), param.outcome);
  // The outcome reports the loss for one arrival, while gone() can be asked at any later time; the
  // two must agree.
  EXPECT_EQ(input.gone(), param.outcome.keyboard_gone);
}

// The answer tells what happened, not what is left: with ab and the interrupt together key_entry
// is true although the break has emptied the buffer. Bells are counted, so two unmappable
// characters in one read give 2. A release or a modifier alone leaves no entry and answers
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Arrivals, KeyboardInputOutcome,
    ::testing::Values(
        OutcomeCase{"AKey", {.input = "a"}, {.key_entry = true}},
        OutcomeCase{"ARelease", {.input = release_a}, {}},
        OutcomeCase{"AModifierAlone", {.input = shift_alone}, {}},
        OutcomeCase{"TheInterrupt", {.input = "", .interrupt = true}, {.break_key = true}},
        OutcomeCase{"CtrlPause", {.input = ctrl_pause}, {.break_key = true}},
        OutcomeCase{"KeysAndTheInterrupt",
                    {.input = "ab", .interrupt = true},
                    {.key_entry = true, .break_key = true}},
        OutcomeCase{"AnUnmappableCharacter", {.input = "\xe2\x82\xac\xe2\x82\xac"}, {.bells = 2}},
        OutcomeCase{"ARepaint", {.input = "", .repaint = true}, {.repaint = true}},
        OutcomeCase{"ATerminatingSignalWithAKey",
                    {.input = "q", .terminate_signal = SIGTERM},
                    {.key_entry = true, .terminate_signal = SIGTERM}},
        OutcomeCase{"TheKeyboardGone", {.input = "", .keyboard_gone = true}, {.keyboard_gone = true}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyboardInput, TheWaitIsCutShortWhileBytesWaitToBeDecided) {
  KeyboardInput input(0x7F, start);
  // No limit from the caller and no bytes waiting: the wait may last until something arrives.
  EXPECT_EQ(input.wait_limit(std::nullopt), std::nullopt);
  EXPECT_EQ(input.wait_limit(milliseconds(10)), milliseconds(10));
  input.take(HostEvents{.input = "\x1b"}, start);
  // Now the wait has to end in time to decide the Esc, even if no more input comes.
  EXPECT_EQ(input.wait_limit(std::nullopt), esc_timeout);
  // The shorter of the two limits counts, here 10 against 50 ms.
  EXPECT_EQ(input.wait_limit(milliseconds(10)), milliseconds(10));
  input.take(HostEvents{.input = ""}, start + milliseconds(20));
  // An arrival without bytes lets time pass but does not start the timeout again: 50 - 20 leaves
  // 30 ms.
  EXPECT_EQ(input.wait_limit(std::nullopt), milliseconds(30));
}

TEST(KeyboardInput, TheEchoRequestIsTakenOnceAndItsKeyHandedOn) {
  KeyboardInput input(0x7F, start);
  // The report is PrtSc with Ctrl, parameter 5 being 1 + 4.
  input.take(HostEvents{.input = "\x1b[57361;5u"}, start);
  EXPECT_TRUE(input.take_echo_request());
  EXPECT_FALSE(input.take_echo_request());
  EXPECT_EQ(drain(input.buffer()), (std::vector<KeyEntry>{{0x00, 0x72}}));
}

TEST(KeyboardInput, DiscardForgetsTheBufferAndTheWaitingBytes) {
  KeyboardInput input(0x7F, start);
  // The two letters are in the buffer while ESC [ still waits in the decoder, so there are two
  // places to clear.
  input.take(HostEvents{.input = "ab\x1b["}, start);
  input.discard();
  input.take(HostEvents{.input = "A"}, start + milliseconds(1));
  // If the waiting bytes had survived, the A would have completed the Up key with scan code 48.
  EXPECT_EQ(drain(input.buffer()), (std::vector<KeyEntry>{{'A', 0x1E}}));
}

}  // namespace
}  // namespace console
