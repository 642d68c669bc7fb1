// A pseudo-terminal pair for in-process tests of the terminal layer: the
// test plays the user's terminal on the master side and hands (a copy of)
// the slave side to the code under test.
//
//   support::PseudoTerminal pty;
//   console::Terminal terminal(pty.slave_copy(), nullptr);
//   pty.type("ab");
//   EXPECT_EQ(pty.read_output(), "");
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace support {

class PseudoTerminal {
 public:
  PseudoTerminal(int columns = 80, int rows = 25) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty");
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
  }
  ~PseudoTerminal() {
    close_master();
    if (slave_ >= 0) ::close(slave_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  int master() const { return master_; }
  int slave() const { return slave_; }
  // A new descriptor of the slave side, for code that takes one over.
  int slave_copy() const { return ::fcntl(slave_, F_DUPFD_CLOEXEC, 0); }

  termios modes() const {
    termios now{};
    ::tcgetattr(slave_, &now);
    return now;
  }
  void set_modes(const termios& modes) const { ::tcsetattr(slave_, TCSANOW, &modes); }

  // Sends bytes as the user's terminal sends typed keys.
  void type(std::string_view bytes) const {
    while (!bytes.empty()) {
      ssize_t written = ::write(master_, bytes.data(), bytes.size());
      if (written <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
  }

  // Everything the slave side has written so far, waiting up to `settle`
  // for more after each piece.
  std::string read_output(std::chrono::milliseconds settle = std::chrono::milliseconds(50)) const {
    std::string output;
    char chunk[4096];
    for (;;) {
      pollfd ready{master_, POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(settle.count())) <= 0 || !(ready.revents & POLLIN)) break;
      ssize_t got = ::read(master_, chunk, sizeof chunk);
      if (got <= 0) break;
      output.append(chunk, static_cast<std::size_t>(got));
    }
    return output;
  }

  // Hangs the line up, as a terminal window that is closed.
  void close_master() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

// The modes compare equal setting for setting (speeds included).
inline bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

}  // namespace support
