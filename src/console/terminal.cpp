#include "console/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>

#include "console/terminal_answers.h"

namespace console {
namespace {

using Clock = std::chrono::steady_clock;

inline constexpr std::size_t read_chunk = 4096;

// The settings that the keyboard modes change; only these are put back.
inline constexpr tcflag_t raw_input_off = IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT;
inline constexpr tcflag_t raw_local_off = ICANON | ECHO | ISIG | IEXTEN;

// What a crash handler needs, kept where it can be read without locks.
struct CrashState {
  volatile sig_atomic_t active = 0;
  volatile sig_atomic_t screen_taken = 0;
  volatile sig_atomic_t keyboard_pushed = 0;
  int descriptor = -1;
  termios saved{};
};
CrashState crash_state;

// Gives the error number of a failed write, 0 when all the bytes went out.
int write_all(int descriptor, const void* data, std::size_t size) {
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t written = ::write(descriptor, next, size);
    if (written < 0 && errno == EINTR) continue;
    // A hang-up (EIO), a closed pipe (EPIPE): the bytes have nowhere to go.
    if (written < 0) return errno;
    if (written == 0) return ENOSPC;
    next += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

int open_controlling_terminal() { return ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY); }

int milliseconds_until(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

termios raw_modes_from(const termios& cooked) {
  termios raw = cooked;
  raw.c_iflag &= ~raw_input_off;
  raw.c_lflag &= ~raw_local_off;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

}  // namespace

struct Terminal::Modes {
  termios saved{};
};

Terminal::Terminal(SignalNotes* signals) : Terminal(open_controlling_terminal(), signals) {}

Terminal::Terminal(int terminal_descriptor, SignalNotes* signals)
    : descriptor_(terminal_descriptor), signals_(signals), modes_(std::make_unique<Modes>()) {
  if (descriptor_ >= 0 && (!::isatty(descriptor_) || ::tcgetattr(descriptor_, &modes_->saved) != 0)) {
    ::close(descriptor_);
    descriptor_ = -1;
  }
  if (descriptor_ >= 0) take_modes();
}

Terminal::~Terminal() {
  hand_back();
  if (descriptor_ >= 0) ::close(descriptor_);
  if (printer_ >= 0) ::close(printer_);
}

void Terminal::take_modes() {
  termios raw = raw_modes_from(modes_->saved);
  // TCSANOW keeps the keys typed ahead of the start.
  raw_ = ::tcsetattr(descriptor_, TCSANOW, &raw) == 0;
  taken_ = true;
  crash_state.active = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  crash_state.descriptor = descriptor_;
  crash_state.saved = modes_->saved;
  crash_state.screen_taken = screen_taken_ ? 1 : 0;
  crash_state.keyboard_pushed = keyboard_pushed_ ? 1 : 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  crash_state.active = 1;
}

void Terminal::restore_modes() {
  if (crash_state.descriptor == descriptor_) crash_state.active = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  taken_ = false;
  if (!raw_) return;
  raw_ = false;
  termios now{};
  if (::tcgetattr(descriptor_, &now) != 0) return;
  const termios& saved = modes_->saved;
  now.c_iflag = (now.c_iflag & ~raw_input_off) | (saved.c_iflag & raw_input_off);
  now.c_lflag = (now.c_lflag & ~raw_local_off) | (saved.c_lflag & raw_local_off);
  now.c_cc[VMIN] = saved.c_cc[VMIN];
  now.c_cc[VTIME] = saved.c_cc[VTIME];
  ::tcsetattr(descriptor_, TCSANOW, &now);
}

void Terminal::hand_back() {
  if (descriptor_ < 0 || !taken_) return;
  // First, while the keyboard modes are still set: keys that the terminal
  // still reports in the protocol's form are read then, not echoed.
  pop_keyboard();
  restore_modes();
  if (screen_taken_) write_all(descriptor_, hand_back_bytes.data(), hand_back_bytes.size());
}

KeyboardAnswer Terminal::request_full_keyboard(std::chrono::milliseconds timeout) {
  KeyboardAnswer answer;
  if (descriptor_ < 0 || !raw_ || keyboard_gone_) return answer;
  write_all(descriptor_, keyboard_query_bytes.data(), keyboard_query_bytes.size());
  bool keyboard_answered = false;
  answers_attributes_ = await_answers(timeout, keyboard_answered);
  answer.answered = answers_attributes_;
  if (keyboard_answered) {
    full_keyboard_ = true;
    push_keyboard();
  }
  answer.full_keyboard = full_keyboard_;
  return answer;
}

// Reads until the answer to the device attributes has come, at most
// `timeout`; gives whether it came. Everything that is no answer is kept
// as typed ahead.
bool Terminal::await_answers(std::chrono::milliseconds timeout, bool& keyboard_answered) {
  const Clock::time_point deadline = Clock::now() + timeout;
  QueryAnswers answers;
  std::string rest;
  while (!answers.attributes) {
    pollfd ready{descriptor_, POLLIN, 0};
    const int got = ::poll(&ready, 1, milliseconds_until(deadline));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    std::string input;
    const bool open = read_available_input(input);
    rest += input;
    take_query_answers(rest, typed_ahead_, answers);
    if (!open) {
      keyboard_gone_ = true;
      break;
    }
  }
  typed_ahead_ += rest;
  keyboard_answered = keyboard_answered || answers.keyboard;
  return answers.attributes;
}

void Terminal::push_keyboard() {
  write_all(descriptor_, push_keyboard_bytes.data(), push_keyboard_bytes.size());
  keyboard_pushed_ = true;
  if (crash_state.descriptor == descriptor_) crash_state.keyboard_pushed = 1;
}

// The device attributes behind the pop show when the terminal has taken
// it: the keys it reported before that are read now and kept as typed
// ahead, so that none of them reaches whoever reads the terminal next.
void Terminal::pop_keyboard() {
  if (!keyboard_pushed_) return;
  keyboard_pushed_ = false;
  if (crash_state.descriptor == descriptor_) crash_state.keyboard_pushed = 0;
  if (!answers_attributes_ || keyboard_gone_) {
    write_all(descriptor_, pop_keyboard_bytes.data(), pop_keyboard_bytes.size());
    return;
  }
  std::string bytes(pop_keyboard_bytes);
  bytes += device_attributes_query;
  write_all(descriptor_, bytes.data(), bytes.size());
  bool ignored = false;
  await_answers(keyboard_query_timeout, ignored);
}

void Terminal::restore_after_crash() noexcept {
  if (!crash_state.active) return;
  crash_state.active = 0;
  if (crash_state.keyboard_pushed) {
    write_all(crash_state.descriptor, pop_keyboard_bytes.data(), pop_keyboard_bytes.size());
  }
  ::tcsetattr(crash_state.descriptor, TCSANOW, &crash_state.saved);
  if (crash_state.screen_taken) {
    write_all(crash_state.descriptor, hand_back_bytes.data(), hand_back_bytes.size());
  }
}

TerminalSize Terminal::terminal_size() {
  TerminalSize size;
  winsize window{};
  if (descriptor_ >= 0 && ::ioctl(descriptor_, TIOCGWINSZ, &window) == 0 && window.ws_col > 0 &&
      window.ws_row > 0) {
    size.columns = window.ws_col;
    size.rows = window.ws_row;
  }
  return size;
}

std::uint8_t Terminal::erase_byte() const {
  cc_t erase = modes_->saved.c_cc[VERASE];
  if (descriptor_ < 0 || erase == _POSIX_VDISABLE) return 0x7F;
  return static_cast<std::uint8_t>(erase);
}

void Terminal::write_terminal(std::string_view bytes) {
  if (descriptor_ < 0 || bytes.empty()) return;
  if (!screen_taken_) {
    std::string first;
    first.reserve(take_screen_bytes.size() + bytes.size());
    first.append(take_screen_bytes).append(bytes);
    screen_taken_ = true;
    crash_state.screen_taken = 1;
    write_all(descriptor_, first.data(), first.size());
    return;
  }
  write_all(descriptor_, bytes.data(), bytes.size());
}

// Reads what the terminal has, up to max_input_per_wait. False once its
// input has ended: end of file or a failure after a hang-up.
bool Terminal::read_available_input(std::string& into) {
  char chunk[read_chunk];
  std::size_t taken = 0;
  while (taken < max_input_per_wait) {
    ssize_t got = ::read(descriptor_, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return true;
    if (got <= 0) return false;
    into.append(chunk, static_cast<std::size_t>(got));
    taken += static_cast<std::size_t>(got);
    pollfd more{descriptor_, POLLIN, 0};
    if (::poll(&more, 1, 0) <= 0 || !(more.revents & POLLIN)) return true;
  }
  return true;
}

// Takes the terminal again after the process was continued. After its own
// stop the modes found now are the ones to put back at the end, since the
// user may have changed them while the program stood; after a stop from
// outside the keyboard modes are set again over whatever was set meanwhile.
void Terminal::take_screen_again() {
  if (descriptor_ < 0) return;
  if (taken_) {
    termios now{};
    if (::tcgetattr(descriptor_, &now) == 0) {
      termios raw = raw_modes_from(now);
      if (::tcsetattr(descriptor_, TCSANOW, &raw) == 0) raw_ = true;
    }
  } else {
    if (::tcgetattr(descriptor_, &modes_->saved) != 0) return;
    take_modes();
  }
  // The flags again, unless they are still pushed (a stop from outside).
  if (full_keyboard_ && !keyboard_pushed_) push_keyboard();
  if (screen_taken_) write_all(descriptor_, take_screen_bytes.data(), take_screen_bytes.size());
}

void Terminal::apply_notes(NotedSignals notes, HostEvents& events) {
  if (notes.stop && signals_ != nullptr) {
    hand_back();
    signals_->stop_process();
    // The notes made while it stood, its own SIGCONT among them.
    NotedSignals later = signals_->take_notes();
    notes.interrupt = notes.interrupt || later.interrupt;
    notes.resized = notes.resized || later.resized;
    if (later.terminate_signal != 0) notes.terminate_signal = later.terminate_signal;
    notes.continued = true;
  }
  if (notes.continued) {
    take_screen_again();
    events.repaint = true;
  }
  if (notes.resized) events.repaint = true;
  if (notes.interrupt) events.interrupt = true;
  if (notes.terminate_signal != 0) events.terminate_signal = notes.terminate_signal;
}

HostEvents Terminal::wait_events(std::optional<std::chrono::milliseconds> timeout) {
  HostEvents events;
  auto take = [&] {
    if (signals_ == nullptr) return;
    const NotedSignals notes = signals_->take_notes();
    if (notes != NotedSignals{}) apply_notes(notes, events);
  };
  auto anything = [&] {
    return !events.input.empty() || events.interrupt || events.repaint || events.terminate_signal != 0 ||
           events.keyboard_gone;
  };
  if (!typed_ahead_.empty()) {
    events.input = std::move(typed_ahead_);
    typed_ahead_.clear();
    timeout = std::chrono::milliseconds(0);
  }
  if (descriptor_ < 0 || keyboard_gone_) {
    take();
    events.keyboard_gone = true;
    return events;
  }
  std::optional<Clock::time_point> deadline;
  if (timeout) deadline = Clock::now() + *timeout;
  for (;;) {
    pollfd watched[2] = {{descriptor_, POLLIN, 0}, {-1, POLLIN, 0}};
    nfds_t count = 1;
    if (signals_ != nullptr) {
      watched[1].fd = signals_->wake_descriptor();
      count = 2;
    }
    int ready = ::poll(watched, count, deadline ? milliseconds_until(*deadline) : -1);
    if (ready > 0 && (watched[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
      if (!read_available_input(events.input)) {
        keyboard_gone_ = true;
        events.keyboard_gone = true;
      }
    }
    take();
    if (anything()) return events;
    if (deadline && Clock::now() >= *deadline) return events;
  }
}

void Terminal::write_standard_output(std::span<const std::uint8_t> bytes) {
  const int failure = write_all(STDOUT_FILENO, bytes.data(), bytes.size());
  if (standard_output_failure_ == 0) standard_output_failure_ = failure;
}

// One byte a read: what the run does not consume stays in standard input
// for whatever reads it next.
std::optional<std::uint8_t> Terminal::read_standard_input() {
  if (stdin_ended_) return std::nullopt;
  std::uint8_t byte = 0;
  ssize_t got = 0;
  // A terminating signal that interrupts the read gives nothing now, and the
  // caller takes the noted signal; a stop that interrupts it, another read.
  do {
    if (!await_standard_input()) return std::nullopt;
    got = ::read(STDIN_FILENO, &byte, 1);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {
    stdin_ended_ = true;
    return std::nullopt;
  }
  return byte;
}

bool Terminal::await_standard_input() {
  const int termination = signals_ != nullptr ? signals_->termination_descriptor() : -1;
  if (termination < 0) return true;
  if (stdin_may_wait_ < 0) {
    // A file or a block device never keeps a read waiting: it needs no wait.
    struct stat status {};
    stdin_may_wait_ =
        ::fstat(STDIN_FILENO, &status) != 0 || !(S_ISREG(status.st_mode) || S_ISBLK(status.st_mode));
  }
  if (stdin_may_wait_ == 0) return true;
  // A terminating signal that interrupts the wait leaves the descriptor
  // readable for the next one.
  pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {termination, POLLIN, 0}};
  while (::poll(watched, 2, -1) < 0 && errno == EINTR) {
  }
  return (watched[1].revents & POLLIN) == 0;
}

void Terminal::write_printer(std::span<const std::uint8_t> bytes) {
  if (printer_ == -2) printer_ = ::open("/dev/lp0", O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (printer_ < 0 || bytes.empty()) return;
  write_all(printer_, bytes.data(), bytes.size());
}

}  // namespace console
