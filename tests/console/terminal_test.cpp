/*
 * Drives a Terminal on the slave side of a pseudo-terminal and checks from the master side the
 * modes it sets, the bytes it sends and the keys it delivers. A test types into the master, lets
 * wait_events or the keyboard query take the input, and reads the output sent since its last read.
 * Signals are noted by hand in HandNotes, whose pipe wakes the wait, so no real signal is raised.
 * The tests of standard input swap a pipe into STDIN_FILENO, which the whole process shares, and
 * have to put the old descriptor back before they end.
 */
#include "console/terminal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "support/pseudo_terminal.h"

namespace console {
namespace {

using std::chrono::milliseconds;
using support::PseudoTerminal;
using support::same_modes;

// The bound of a wait that ought to end at once, because what ends it has
// happened already; only a failing test waits it out.
constexpr milliseconds bounded_wait{10'000};

// Writes a byte into `descriptor` once `limit` has passed, unless it is
// destroyed before: a read that ought not to wait then gets the byte, and
// the test fails on it instead of waiting for ever.
class LateWriter {
 public:
  // The thread sleeps on the condition variable rather than for a fixed time, so a test that
  // passes does not spend the limit waiting.
  LateWriter(int descriptor, milliseconds limit)
      : thread_([this, descriptor, limit] {
          std::unique_lock<std::mutex> lock(mutex_);
          // The predicate also covers a destructor that set done_ before this wait began, when the
          // notification would be lost. The result is false only if the limit passed with done_
          // still unset.
          if (!done_changed_.wait_for(lock, limit, [this] { return done_; })) {
            EXPECT_EQ(::write(descriptor, "w", 1), 1);
          }
        }) {}
  // Once this returns, the thread has ended and writes no more, so the caller may close or reuse
  // the descriptor. The lock is released before the join, because the thread needs the mutex to
  // leave its wait.
  ~LateWriter() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    done_changed_.notify_one();
    thread_.join();
  }
  LateWriter(const LateWriter&) = delete;
  LateWriter& operator=(const LateWriter&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  std::thread thread_;  // last: it starts once the rest is there
};

// Signal notes that a test makes by hand, with a pipe that wakes the wait.
class HandNotes final : public SignalNotes {
 public:
  // Uses EXPECT because gtest's ASSERT returns from the function, which a constructor does not
  // allow.
  HandNotes() {
    EXPECT_EQ(::pipe(pipe_), 0);
    EXPECT_EQ(::pipe(termination_), 0);
  }
  // A Terminal holds a pointer to its notes and may wait on these descriptors, so each test
  // declares the notes before the Terminal, which is then destroyed first.
  ~HandNotes() override {
    for (int descriptor : {pipe_[0], pipe_[1], termination_[0], termination_[1]}) ::close(descriptor);
  }
  // Stores the notes before the byte that wakes the wait, so a woken wait finds them. New notes
  // replace those not yet taken; they are not merged.
  void note(NotedSignals notes) {
    pending_ = notes;
    EXPECT_EQ(::write(pipe_[1], "s", 1), 1);
  }
  int wake_descriptor() const override { return pipe_[0]; }
  int termination_descriptor() const override { return termination_[0]; }
  // The termination descriptor becomes readable for good.
  void note_termination() { EXPECT_EQ(::write(termination_[1], "t", 1), 1); }
  // Empties the pipe before handing over the notes. A byte left behind would keep the descriptor
  // readable and end the next wait at once with nothing noted.
  NotedSignals take_notes() override {
    char byte;
    pollfd ready{pipe_[0], POLLIN, 0};
    while (::poll(&ready, 1, 0) > 0) EXPECT_EQ(::read(pipe_[0], &byte, 1), 1);
    NotedSignals taken = pending_;
    pending_ = {};
    return taken;
  }
  // Does not suspend anything: it counts the call and runs on_stop at the moment the process would
  // stand still, so a test can look at the terminal as the shell would find it.
  void stop_process() override {
    ++stops;
    if (on_stop) on_stop();
  }

  int stops = 0;
  // May be empty, and calling an empty std::function throws, hence the check before the call.
  std::function<void()> on_stop;

 private:
  int pipe_[2] = {-1, -1};
  int termination_[2] = {-1, -1};
  NotedSignals pending_;
};

// Line editing, echo, signal keys, flow control and the change of CR to LF must all be off. VMIN 1
// with VTIME 0 makes a read return as soon as one byte is there, without a timer.
bool keyboard_modes_set(const termios& modes) {
  return !(modes.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) && !(modes.c_iflag & (IXON | ICRNL)) &&
         modes.c_cc[VMIN] == 1 && modes.c_cc[VTIME] == 0;
}

TEST(Terminal, SetsTheKeyboardModesAndPutsBackExactlyWhatItFound) {
  PseudoTerminal pty;
  termios found = pty.modes();
  // The values differ from what the Terminal sets, VMIN 4 against 1 and VTIME 3 against 0, so a
  // restoration to some default instead of the found state would show.
  found.c_cc[VERASE] = 0x08;
  found.c_cc[VMIN] = 4;
  found.c_cc[VTIME] = 3;
  found.c_oflag |= OPOST | ONLCR;
  pty.set_modes(found);
  // Read back, so the comparison at the end is with what the pseudo-terminal really holds.
  found = pty.modes();
  {
    Terminal terminal(pty.slave_copy(), nullptr);
    ASSERT_TRUE(terminal.has_terminal());
    termios raw = pty.modes();
    EXPECT_TRUE(keyboard_modes_set(raw));
    EXPECT_EQ(raw.c_oflag, found.c_oflag) << "output processing is left alone";
    EXPECT_EQ(raw.c_cflag, found.c_cflag);
    EXPECT_EQ(raw.c_cc[VERASE], 0x08);
    EXPECT_EQ(terminal.erase_byte(), 0x08);
  }
  EXPECT_TRUE(same_modes(pty.modes(), found));
}

TEST(Terminal, HandingBackLeavesSettingsAloneThatItDidNotChange) {
  PseudoTerminal pty;
  termios found = pty.modes();
  Terminal terminal(pty.slave_copy(), nullptr);
  termios meanwhile = pty.modes();
  // Gives 0x14 in place of the usual Ctrl+U, 0x15. This and the cleared ONLCR stand for changes by
  // someone else while the Terminal is in use; hand_back must keep them and undo only its own.
  meanwhile.c_cc[VKILL] = 0x15 ^ 0x01;
  meanwhile.c_oflag &= ~ONLCR;
  pty.set_modes(meanwhile);
  terminal.hand_back();
  termios after = pty.modes();
  EXPECT_EQ(after.c_cc[VKILL], 0x15 ^ 0x01);
  EXPECT_EQ(after.c_oflag & ONLCR, 0u);
  EXPECT_EQ(after.c_lflag, found.c_lflag);
  EXPECT_EQ(after.c_iflag, found.c_iflag);
  EXPECT_EQ(after.c_cc[VMIN], found.c_cc[VMIN]);
  EXPECT_EQ(after.c_cc[VTIME], found.c_cc[VTIME]);
}

TEST(Terminal, EraseByteIs7FhWhenTheEraseCharacterIsUnset) {
  PseudoTerminal pty;
  termios modes = pty.modes();
  // This value marks the erase character as disabled, so it must not be taken for the byte of a
  // key.
  modes.c_cc[VERASE] = _POSIX_VDISABLE;
  pty.set_modes(modes);
  Terminal terminal(pty.slave_copy(), nullptr);
  EXPECT_EQ(terminal.erase_byte(), 0x7F);
}

TEST(Terminal, ReportsTheWindowSizeAnd80x25WhenThereIsNone) {
  PseudoTerminal pty(60, 20);
  Terminal terminal(pty.slave_copy(), nullptr);
  EXPECT_EQ(terminal.terminal_size(), (TerminalSize{60, 20}));
  // A size of zero by zero means that none is known. The second call sees it, so the size has to
  // be asked for anew each time and not kept from the start.
  winsize none{};
  ASSERT_EQ(::ioctl(pty.master(), TIOCSWINSZ, &none), 0);
  EXPECT_EQ(terminal.terminal_size(), (TerminalSize{80, 25}));
}

TEST(Terminal, TakesTheScreenWithItsFirstWriteAndHandsItBack) {
  PseudoTerminal pty;
  {
    Terminal terminal(pty.slave_copy(), nullptr);
    EXPECT_EQ(pty.read_output(milliseconds(0)), "");
    terminal.write_terminal("\x1b[?25lone");
    terminal.write_terminal("two");
    // Automatic wrapping is switched off once, ahead of the first write; the second write goes out
    // as it is.
    EXPECT_EQ(pty.read_output(), "\x1b[?7l\x1b[?25lonetwo");
  }
  // The destructor turns wrapping on again, resets the cursor's shape and shows the cursor, which
  // the test's own text had hidden.
  EXPECT_EQ(pty.read_output(), "\x1b[?7h\x1b[0 q\x1b[?25h");
}

TEST(Terminal, SendsNothingAtTheEndWhenTheScreenWasNeverUsed) {
  PseudoTerminal pty;
  { Terminal terminal(pty.slave_copy(), nullptr); }
  EXPECT_EQ(pty.read_output(), "");
}

TEST(Terminal, DeliversTypedBytesUnchanged) {
  PseudoTerminal pty;
  Terminal terminal(pty.slave_copy(), nullptr);
  // Ctrl+C, Ctrl+Z, Ctrl+\, Ctrl+S, Ctrl+Q, Ctrl+V, CR and the bytes of ü and an arrow.
  const std::string typed = "\x03\x1a\x1c\x13\x11\x16\r\xc3\xbc\x1b[A";
  pty.type(typed);
  std::string arrived;
  // The bytes may arrive in several reads, so the loop gathers them, for at most 100 waits of 100
  // ms.
  for (int wait = 0; wait < 100 && arrived.size() < typed.size(); ++wait) {
    arrived += terminal.wait_events(milliseconds(100)).input;
  }
  EXPECT_EQ(arrived, typed);
  EXPECT_EQ(pty.read_output(milliseconds(0)), "") << "nothing is echoed";
}

TEST(Terminal, WaitReturnsEmptyWhenNothingHappensInTime) {
  PseudoTerminal pty;
  Terminal terminal(pty.slave_copy(), nullptr);
  HostEvents none = terminal.wait_events(milliseconds(0));
  EXPECT_EQ(none.input, "");
  EXPECT_FALSE(none.keyboard_gone);
  none = terminal.wait_events(milliseconds(20));
  EXPECT_EQ(none.input, "");
  EXPECT_FALSE(none.keyboard_gone || none.interrupt || none.repaint || none.terminate_signal);
}

TEST(Terminal, AHangUpEndsTheKeyboardAndWritesFailQuietly) {
  PseudoTerminal pty;
  Terminal terminal(pty.slave_copy(), nullptr);
  pty.close_master();
  EXPECT_TRUE(terminal.wait_events(bounded_wait).keyboard_gone);
  EXPECT_TRUE(terminal.wait_events(bounded_wait).keyboard_gone) << "and it stays gone without waiting";
  // Nothing is expected of the write except that it returns without an exception or a signal that
  // ends the process.
  terminal.write_terminal("after the hang-up");
}

TEST(Terminal, WithoutATerminalThereIsNoScreenAndNoKeyboard) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  // The Terminal owns the descriptor it is given and closes it even when it turns out not to be a
  // terminal, so the test closes only the other end.
  Terminal on_a_pipe(pipe_ends[0], nullptr);
  EXPECT_FALSE(on_a_pipe.has_terminal());
  EXPECT_EQ(::fcntl(pipe_ends[0], F_GETFD), -1) << "the descriptor is closed";
  ::close(pipe_ends[1]);

  HandNotes notes;
  Terminal none(-1, &notes);
  EXPECT_FALSE(none.has_terminal());
  EXPECT_EQ(none.terminal_size(), (TerminalSize{80, 25}));
  EXPECT_EQ(none.erase_byte(), 0x7F);
  none.write_terminal("shown nowhere");
  notes.note({.interrupt = true});
  // A missing keyboard is reported at once, but the noted signals must still come with it, or a
  // program without a terminal could not be interrupted.
  HostEvents events = none.wait_events(bounded_wait);
  EXPECT_TRUE(events.keyboard_gone);
  EXPECT_TRUE(events.interrupt);
}

TEST(Terminal, ReportsTheNotedSignals) {
  PseudoTerminal pty;
  HandNotes notes;
  Terminal terminal(pty.slave_copy(), &notes);
  notes.note({.interrupt = true});
  EXPECT_TRUE(terminal.wait_events(bounded_wait).interrupt);
  notes.note({.terminate_signal = 15});
  EXPECT_EQ(terminal.wait_events(bounded_wait).terminate_signal, 15);
  notes.note({.resized = true});
  EXPECT_TRUE(terminal.wait_events(bounded_wait).repaint);
}

TEST(Terminal, AStopHandsTheTerminalBackAndTakesItAgainWhenContinued) {
  PseudoTerminal pty;
  termios found = pty.modes();
  HandNotes notes;
  Terminal terminal(pty.slave_copy(), &notes);
  terminal.write_terminal("screen");
  EXPECT_EQ(pty.read_output(), "\x1b[?7lscreen");
  termios while_stopped{};
  std::string sent_before_stop;
  // Runs inside wait_events, between handing the terminal back and taking it again, so it captures
  // the state in between.
  notes.on_stop = [&] {
    while_stopped = pty.modes();
    sent_before_stop = pty.read_output();
  };
  notes.note({.stop = true});
  HostEvents events = terminal.wait_events(bounded_wait);
  EXPECT_EQ(notes.stops, 1);
  EXPECT_TRUE(same_modes(while_stopped, found));
  EXPECT_EQ(sent_before_stop, "\x1b[?7h\x1b[0 q\x1b[?25h");
  EXPECT_TRUE(events.repaint);
  EXPECT_TRUE(keyboard_modes_set(pty.modes()));
  // Only the wrap setting is sent again. The content is the caller's to redraw, which is what
  // repaint asks for.
  EXPECT_EQ(pty.read_output(), "\x1b[?7l");
}

TEST(Terminal, AContinueAfterAStopFromOutsideSetsTheKeyboardModesAgain) {
  PseudoTerminal pty;
  termios found = pty.modes();
  HandNotes notes;
  {
    Terminal terminal(pty.slave_copy(), &notes);
    // The Terminal is not told of this change; the continued note is its only sign that the modes
    // must be set again.
    pty.set_modes(found);  // as a shell does when a job stops
    notes.note({.continued = true});
    EXPECT_TRUE(terminal.wait_events(bounded_wait).repaint);
    EXPECT_EQ(notes.stops, 0);
    EXPECT_TRUE(keyboard_modes_set(pty.modes()));
  }
  EXPECT_TRUE(same_modes(pty.modes(), found));
}

TEST(Terminal, CrashRestorationPutsBackTheModesOnce) {
  PseudoTerminal pty;
  termios found = pty.modes();
  Terminal terminal(pty.slave_copy(), nullptr);
  terminal.write_terminal("x");
  pty.read_output();
  // A static call without arguments, so it works from state kept outside the object. The second
  // call sends nothing, which shows that the first one used that state up.
  Terminal::restore_after_crash();
  EXPECT_TRUE(same_modes(pty.modes(), found));
  EXPECT_EQ(pty.read_output(), "\x1b[?7h\x1b[0 q\x1b[?25h");
  Terminal::restore_after_crash();
  EXPECT_EQ(pty.read_output(), "");
}

// --- The keyboard query and the progressive keyboard protocol ------------

// The answers of a terminal that speaks the protocol: its flags (none
// pushed yet) and its device attributes.
const std::string protocol_answers = "\x1b[?0u\x1b[?62;22c";

TEST(Terminal, ATerminalThatSpeaksTheKeyboardProtocolGetsItsFlagsPushedAndKeepsItsKeys) {
  PseudoTerminal pty;
  Terminal terminal(pty.slave_copy(), nullptr);
  // Keys typed ahead of, between and behind the answers.
  pty.type("a\x1b[?0ub\x1b[?62;22c\x1b[A");
  // A long timeout: the answer to the device attributes ends the wait.
  EXPECT_EQ(terminal.request_full_keyboard(std::chrono::minutes(1)), (KeyboardAnswer{true, true}));
  EXPECT_TRUE(terminal.full_keyboard());
  // The protocol query goes first and the device attributes query second, so the answer to the
  // second also settles that no answer to the first will follow. The push comes only after that;
  // 31 is 1 + 2 + 4 + 8 + 16, all five of the protocol's flags.
  EXPECT_EQ(pty.read_output(), "\x1b[?u\x1b[c\x1b[>31u");
  EXPECT_EQ(terminal.wait_events(milliseconds(0)).input, "ab\x1b[A");
  EXPECT_EQ(terminal.wait_events(milliseconds(0)).input, "");
}

TEST(Terminal, AHandBackPopsTheFlagsAndReadsWhatTheTerminalStillReported) {
  PseudoTerminal pty;
  Terminal terminal(pty.slave_copy(), nullptr);
  pty.type(protocol_answers);
  ASSERT_TRUE(terminal.request_full_keyboard().full_keyboard);
  terminal.write_terminal("x");
  pty.read_output();
  // A release reported before the terminal took the pop, then its answer.
  pty.type("\x1b[13;1:3u\x1b[?62;22c");
  terminal.hand_back();
  // The pop is followed by a device attributes query as a marker: what arrives before its answer
  // may still be in the protocol's form and is read here, not left for the next program.
  EXPECT_EQ(pty.read_output(), "\x1b[<u\x1b[c\x1b[?7h\x1b[0 q\x1b[?25h");
  EXPECT_EQ(terminal.wait_events(milliseconds(0)).input, "\x1b[13;1:3u") << "kept as typed ahead";
  terminal.hand_back();
  EXPECT_EQ(pty.read_output(), "") << "only once";
}

TEST(Terminal, ATerminalWithoutTheProtocolGetsTheQueryAloneAndKeepsItsKeys) {
  PseudoTerminal pty;
  {
    Terminal terminal(pty.slave_copy(), nullptr);
    pty.type("l\x1b[?1;2co");
    // The first member tells that the device attributes were answered, the second that the
    // terminal speaks the protocol.
    EXPECT_EQ(terminal.request_full_keyboard(std::chrono::minutes(1)), (KeyboardAnswer{true, false}));
    EXPECT_FALSE(terminal.full_keyboard());
    EXPECT_EQ(pty.read_output(), "\x1b[?u\x1b[c");
    EXPECT_EQ(terminal.wait_events(milliseconds(0)).input, "lo");
  }
  EXPECT_EQ(pty.read_output(), "") << "nothing popped at the end";
}

TEST(Terminal, WithoutAnyAnswerTheQueryEndsAtItsTimeout) {
  PseudoTerminal pty;
  Terminal terminal(pty.slave_copy(), nullptr);
  pty.type("q\x1b[?6");  // a key, then what could begin an answer
  EXPECT_EQ(terminal.request_full_keyboard(milliseconds(20)), (KeyboardAnswer{false, false}));
  // The start of an answer that never became complete goes back to the typed input, so no key is
  // lost.
  EXPECT_EQ(terminal.wait_events(milliseconds(0)).input, "q\x1b[?6");
}

TEST(Terminal, NoQueryWithoutATerminal) {
  HandNotes notes;
  Terminal none(-1, &notes);
  EXPECT_EQ(none.request_full_keyboard(), (KeyboardAnswer{false, false}));
}

TEST(Terminal, AStopPopsTheFlagsAndTheContinuePushesThemAgain) {
  PseudoTerminal pty;
  HandNotes notes;
  Terminal terminal(pty.slave_copy(), &notes);
  // It speaks the protocol but answers no device attributes: the pop waits for nothing.
  pty.type("\x1b[?0u");
  // With no device attributes answer, a later hand-back must not ask for one. It sends the bare
  // pop, as the output before the stop shows.
  ASSERT_EQ(terminal.request_full_keyboard(milliseconds(20)), (KeyboardAnswer{false, true}));
  terminal.write_terminal("screen");
  pty.read_output();
  std::string sent_before_stop;
  notes.on_stop = [&] { sent_before_stop = pty.read_output(); };
  notes.note({.stop = true});
  EXPECT_TRUE(terminal.wait_events(bounded_wait).repaint);
  EXPECT_EQ(sent_before_stop, "\x1b[<u\x1b[?7h\x1b[0 q\x1b[?25h");
  EXPECT_EQ(pty.read_output(), "\x1b[>31u\x1b[?7l");

  // A stop from outside pops nothing, so the continue pushes nothing.
  notes.note({.continued = true});
  EXPECT_TRUE(terminal.wait_events(bounded_wait).repaint);
  EXPECT_EQ(pty.read_output(), "\x1b[?7l");
}

TEST(Terminal, CrashRestorationPopsTheFlags) {
  PseudoTerminal pty;
  Terminal terminal(pty.slave_copy(), nullptr);
  pty.type(protocol_answers);
  ASSERT_TRUE(terminal.request_full_keyboard().full_keyboard);
  pty.read_output();
  Terminal::restore_after_crash();
  // Only the pop is sent: no screen sequences, and no device attributes query, whose answer a
  // crashing process would have to wait for.
  EXPECT_EQ(pty.read_output(), "\x1b[<u") << "the screen was never taken";
}

TEST(Terminal, ReadsStandardInputByteByByteUntilItsEnd) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  // A CR and a byte above 0x7F show that the input is passed on without translation. Closing the
  // write end then makes the end of input visible to the reader.
  ASSERT_EQ(::write(pipe_ends[1], "a\r\x81", 3), 3);
  ::close(pipe_ends[1]);
  // Kept to restore standard input for the tests that run after this one in the same process.
  int kept_stdin = ::dup(STDIN_FILENO);
  ::dup2(pipe_ends[0], STDIN_FILENO);
  ::close(pipe_ends[0]);
  Terminal terminal(-1, nullptr);
  std::string read;
  while (auto byte = terminal.read_standard_input()) read += static_cast<char>(*byte);
  // The end of input stays: a further read gives nothing again.
  EXPECT_FALSE(terminal.read_standard_input());
  ::dup2(kept_stdin, STDIN_FILENO);
  ::close(kept_stdin);
  EXPECT_EQ(read, "a\r\x81");
}

// A terminating signal noted just before a read of a silent pipe would not
// interrupt it: the read waits beside the termination and gives nothing.
TEST(Terminal, AReadOfStandardInputThatWouldWaitGivesWayToANotedTermination) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  int kept_stdin = ::dup(STDIN_FILENO);
  ::dup2(pipe_ends[0], STDIN_FILENO);
  ::close(pipe_ends[0]);
  HandNotes notes;
  Terminal terminal(-1, &notes);
  notes.note_termination();
  {
    // If the read does wait, this byte ends it after the limit and the expectation fails. The
    // inner scope joins the thread before the test writes its own byte.
    const LateWriter bound(pipe_ends[1], bounded_wait);
    EXPECT_FALSE(terminal.read_standard_input()) << "the read waited for input";
  }
  ASSERT_EQ(::write(pipe_ends[1], "a", 1), 1);
  // Here a byte is ready, so the read would not have to wait, and the noted termination still
  // comes first.
  EXPECT_FALSE(terminal.read_standard_input()) << "the run is to end: no more keys";
  ::close(pipe_ends[1]);
  ::dup2(kept_stdin, STDIN_FILENO);
  ::close(kept_stdin);
}

}  // namespace
}  // namespace console
