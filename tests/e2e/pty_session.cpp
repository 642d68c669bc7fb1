#include "pty_session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "text/utf8.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

const char* const error_output_name = "error-output.txt";

// One take of output reads at most this many chunks, so that a program that
// keeps writing cannot hold a wait beyond its limit.
constexpr int max_chunks_a_take = 64;

// Set only in the shell process, after its fork. The handler tests for a positive value because
// kill with -1 would signal every process it may reach.
pid_t forwarded_to = -1;

// The stand-in shell passes a hang-up on to its foreground job.
void forward_hang_up(int) {
  if (forwarded_to > 0) ::kill(forwarded_to, SIGHUP);
}

// Goes on after short writes and interrupts; any other failure ends it silently, and the reader
// then sees too few bytes.
void write_all(int descriptor, const void* data, std::size_t size) {
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t written = ::write(descriptor, next, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    next += written;
    size -= static_cast<std::size_t>(written);
  }
}

// False when the pipe ends or fails before `size` bytes have come, so a writer that died counts as
// a failed read.
bool read_all(int descriptor, void* data, std::size_t size) {
  char* next = static_cast<char*>(data);
  while (size > 0) {
    ssize_t got = ::read(descriptor, next, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    next += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

[[noreturn]] void run_program(int slave, const PtySession::Options& options) {
  // The new group is still in the background when it calls tcsetpgrp, which would stop it with
  // SIGTTOU; ignoring that signal lets the call through, and the loop below restores the default.
  if (options.own_session) {
    ::setsid();
  } else {
    ::setpgid(0, 0);
    ::signal(SIGTTOU, SIG_IGN);
    ::tcsetpgrp(slave, ::getpid());
  }
  // Ignored signals and the blocked mask survive execv, so both are reset here, or the program
  // would inherit the test runner's.
  for (int s = 1; s < NSIG; ++s) ::signal(s, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (::chdir(options.directory.c_str()) != 0) ::_exit(126);
  // Opened after the chdir, so the relative name lands in the session's directory. The copy that
  // dup2 puts on standard error does not inherit close-on-exec and stays open in the program.
  int error_output = ::open(error_output_name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ::dup2(slave, STDIN_FILENO);
  ::dup2(slave, STDOUT_FILENO);
  ::dup2(error_output, STDERR_FILENO);
  // Only the standard streams: what the test process has open counts
  // against a descriptor limit too.
  if (!options.limits.empty()) ::close_range(3, ~0U, 0);
  // Has to follow the dup2 calls, which would open these descriptors again.
  for (const int descriptor : options.closed_descriptors) ::close(descriptor);
  ::setenv("TERM", "xterm", 1);
  for (const auto& [name, value] : options.environment) ::setenv(name.c_str(), value.c_str(), 1);
  for (const auto& [resource, value] : options.limits) {
    // Soft and hard limit are the same, so the program cannot raise its own. Exit statuses 125,
    // 126 and 127 tell a failed limit, chdir and execv apart.
    const rlimit limit{value, value};
    if (::setrlimit(resource, &limit) != 0) ::_exit(125);
  }
  std::vector<char*> arguments{const_cast<char*>(options.binary.c_str())};
  for (const std::string& argument : options.arguments)
    arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  ::execv(options.binary.c_str(), arguments.data());
  ::_exit(127);
}

// TIOCSCTTY needs a session leader without a terminal, hence setsid first. Parent and child both
// call setpgid, so the group exists whichever of them runs first.
[[noreturn]] void run_shell(int slave, int status_pipe, const PtySession::Options& options) {
  ::setsid();
  ::ioctl(slave, TIOCSCTTY, 0);
  pid_t program = ::fork();
  if (program == 0) run_program(slave, options);
  // A program of its own session makes itself its group's leader.
  if (!options.own_session) ::setpgid(program, program);
  forwarded_to = program;
  struct sigaction forward {};
  forward.sa_handler = forward_hang_up;
  ::sigaction(SIGHUP, &forward, nullptr);
  ::close(slave);
  // Sent only once the hang-up handler is in place: the constructor returns on this pid, and the
  // test may call hang_up at once.
  write_all(status_pipe, &program, sizeof program);
  int status = 0;
  // A forwarded hang-up interrupts waitpid, so the wait starts again. Without WUNTRACED a stopped
  // program does not end it.
  while (::waitpid(program, &status, 0) < 0 && errno == EINTR) {
  }
  write_all(status_pipe, &status, sizeof status);
  ::_exit(0);
}

}  // namespace

std::string describe(const Ending& ending) {
  return ending.exited ? "exit status " + std::to_string(ending.code)
                       : "killed by signal " + std::to_string(ending.code);
}

// The modes at start are taken before the fork, so they hold nothing the program has set. On
// return the program has been forked but may not have reached its execv yet.
PtySession::PtySession(const Options& options)
    : emulator_(options.columns, options.rows, options.terminal), directory_(options.directory) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(options.columns);
  size.ws_row = static_cast<unsigned short>(options.rows);
  if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty");
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  ::tcgetattr(slave_, &modes_at_start_);
  // Close-on-exec keeps the pipe out of the tested program. With the write end closed here after
  // the fork, a shell that dies early shows as end of file.
  int status[2];
  if (::pipe2(status, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
  shell_ = ::fork();
  if (shell_ < 0) throw std::runtime_error("fork");
  if (shell_ == 0) {
    ::close(master_);
    ::close(status[0]);
    run_shell(slave_, status[1], options);
  }
  ::close(status[1]);
  status_pipe_ = status[0];
  pollfd started{status_pipe_, POLLIN, 0};
  if (::poll(&started, 1, static_cast<int>(default_wait.count())) <= 0 ||
      !read_all(status_pipe_, &program_, sizeof program_)) {
    throw std::runtime_error("no program started");
  }
}

PtySession::~PtySession() {
  // The program goes first, because the shell leaves its waitpid only when the program has ended.
  if (!ending_ && program_ > 0) {
    ::kill(program_, SIGKILL);
    read_status(std::chrono::milliseconds(5000));
  }
  if (shell_ > 0) {
    // The shell ends as soon as its program has; one that does not within
    // the limit is killed.
    const auto deadline = Clock::now() + default_wait;
    while (::waitpid(shell_, nullptr, WNOHANG) == 0) {
      if (Clock::now() >= deadline) {
        ADD_FAILURE() << "the stand-in shell did not end";
        ::kill(shell_, SIGKILL);
        ::waitpid(shell_, nullptr, 0);
        break;
      }
      ::poll(nullptr, 0, 5);
    }
  }
  if (master_ >= 0) ::close(master_);
  ::close(slave_);
  ::close(status_pipe_);
}

// The master does not block, so a full input queue gives EAGAIN. One deadline covers the whole
// text, however many pieces it goes out in.
void PtySession::send(std::string_view bytes) {
  const auto deadline = Clock::now() + default_wait;
  while (!bytes.empty() && master_ >= 0) {
    ssize_t written = ::write(master_, bytes.data(), bytes.size());
    if (written < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (Clock::now() >= deadline) {
        ADD_FAILURE() << "the program took none of " << bytes.size() << " typed bytes within "
                      << default_wait.count() << " ms";
        return;
      }
      // The program may itself be stuck writing to a full terminal; taking its output lets it get
      // back to reading. Emulator replies sent from here go out ahead of the bytes still left.
      pump(std::chrono::milliseconds(10));
      continue;
    }
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Sends the bytes as given, past the emulator, whereas type_keys and press send what the emulator
// makes of each key.
void PtySession::type(std::string_view bytes) { send(bytes); }

void PtySession::type_keys(std::string_view text) {
  for (char32_t character : characters_of(text)) press_character(character);
}

void PtySession::press(Key key, VTermModifier modifiers) {
  emulator_.press(key, modifiers);
  send(emulator_.take_outgoing());
}

void PtySession::press_character(char32_t character, VTermModifier modifiers) {
  emulator_.press_character(character, modifiers);
  send(emulator_.take_outgoing());
}

void PtySession::release(Key key, VTermModifier modifiers) {
  emulator_.release(key, modifiers);
  send(emulator_.take_outgoing());
}

// An empty input queue shows that the keys were taken, not that they were acted on; settle then
// collects the output that follows.
bool PtySession::wait_until_read(std::chrono::milliseconds limit) {
  const bool read = wait_until(
      [&] {
        int waiting = 0;
        return ::ioctl(slave_, FIONREAD, &waiting) == 0 && waiting == 0;
      },
      limit);
  settle();
  return read;
}

void PtySession::send_signal(int signal_number) const { ::kill(program_, signal_number); }

// The emulator changes first, so that what the program draws after its SIGWINCH meets the new
// size.
void PtySession::resize(int columns, int rows) {
  emulator_.resize(columns, rows);
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  ::ioctl(master_, TIOCSWINSZ, &size);
}

void PtySession::hang_up() {
  // Neither shell nor program has a copy of the master, so this close hangs the terminal up. The
  // kernel signals the session leader, the shell, which passes SIGHUP on.
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

bool PtySession::pump(std::chrono::milliseconds wait) {
  // After a hang-up there is no output to poll; waiting on the status pipe instead keeps callers'
  // loops from spinning.
  if (master_ < 0) {
    read_status(wait);
    return false;
  }
  pollfd ready{master_, POLLIN, 0};
  if (::poll(&ready, 1, static_cast<int>(wait.count())) <= 0) return false;
  bool got_any = false;
  char chunk[8192];
  for (int chunks = 0; chunks < max_chunks_a_take; ++chunks) {
    ssize_t got = ::read(master_, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    got_any = true;
    received_ += static_cast<std::size_t>(got);
    output_.append(chunk, static_cast<std::size_t>(got));
    emulator_.feed(std::string_view(chunk, static_cast<std::size_t>(got)));
  }
  send(emulator_.take_outgoing());
  return got_any;
}

bool PtySession::wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  auto deadline = Clock::now() + limit;
  for (;;) {
    // Takes all pending output before each test, so the condition sees the latest screen. It is
    // tested at least once, even with a limit of zero.
    while (pump(std::chrono::milliseconds(0)) && Clock::now() < deadline) {
    }
    if (condition()) return true;
    if (Clock::now() >= deadline) return false;
    pump(std::chrono::milliseconds(20));
  }
}

bool PtySession::wait_for_text(int row, int column, std::string_view text, std::chrono::milliseconds limit) {
  std::u32string cells = characters_of(text);
  // Cuts the text at the right edge: with 80 columns and column 75, 80 - 75 + 1 = 6 cells are
  // compared. The length counts characters, not UTF-8 bytes.
  cells.resize(std::min<std::size_t>(cells.size(), std::max(0, emulator_.columns() - column + 1)));
  std::string visible;
  for (char32_t c : cells) visible += text::utf8_of(c);
  return wait_until([&] { return emulator_.text_at(row, column, static_cast<int>(cells.size())) == visible; },
                    limit);
}

// Returns after the first `quiet` span without output; a program that keeps writing holds it until
// the default limit.
void PtySession::settle(std::chrono::milliseconds quiet) {
  auto deadline = Clock::now() + default_wait;
  while (pump(quiet) && Clock::now() < deadline) {
  }
}

// Leaves ending_ empty while no status has come, or when the pipe ended without one. Once set, it
// is not read again.
void PtySession::read_status(std::chrono::milliseconds wait) {
  if (ending_ || status_pipe_ < 0) return;
  pollfd ready{status_pipe_, POLLIN, 0};
  if (::poll(&ready, 1, static_cast<int>(wait.count())) <= 0) return;
  int status = 0;
  if (!read_all(status_pipe_, &status, sizeof status)) return;
  if (WIFEXITED(status)) {
    ending_ = exited_with(WEXITSTATUS(status));
  } else {
    ending_ = killed_by(WTERMSIG(status));
  }
}

std::optional<Ending> PtySession::wait_exit(std::chrono::milliseconds limit) {
  auto deadline = Clock::now() + limit;
  // Output is still taken during the wait, since a program blocked on a full terminal could not
  // end.
  while (!ending_ && Clock::now() < deadline) {
    pump(std::chrono::milliseconds(10));
    read_status(std::chrono::milliseconds(0));
  }
  // What the program wrote before it ended is in the terminal's buffer by now.
  const auto drained = Clock::now() + default_wait;
  while (pump(std::chrono::milliseconds(0)) && Clock::now() < drained) {
  }
  return ending_;
}

bool process_stopped(pid_t process) {
  std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The command name in parentheses may itself hold spaces or parentheses, so the last one counts.
  // In "412 (spur7) T 411" it is at index 10 and the state at 12. A process that is gone gives an
  // empty line and false.
  auto closing = line.rfind(')');
  return closing != std::string::npos && closing + 2 < line.size() && line[closing + 2] == 'T';
}

bool wait_until_stopped(pid_t process, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!process_stopped(process)) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

bool PtySession::stopped() const { return process_stopped(program_); }

termios PtySession::modes() const {
  termios now{};
  ::tcgetattr(slave_, &now);
  return now;
}

std::string PtySession::error_output() const {
  std::ifstream file(directory_ + "/" + error_output_name);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string PtySession::report() const {
  Position at = emulator_.cursor();
  return "screen (cursor at " + std::to_string(at.row) + "," + std::to_string(at.column) + "):\n" +
         emulator_.screen() + "error output:\n" + error_output();
}

// Line speeds and the line discipline are not compared.
bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

std::string describe(const termios& modes) {
  // Four flag words of at most 12 characters, 40 of labels and two values of up to 3 digits make
  // 94, which fits.
  char text[128];
  std::snprintf(text, sizeof text, "iflag %#o oflag %#o cflag %#o lflag %#o vmin %d vtime %d",
                static_cast<unsigned>(modes.c_iflag), static_cast<unsigned>(modes.c_oflag),
                static_cast<unsigned>(modes.c_cflag), static_cast<unsigned>(modes.c_lflag), modes.c_cc[VMIN],
                modes.c_cc[VTIME]);
  return text;
}

}  // namespace e2e
