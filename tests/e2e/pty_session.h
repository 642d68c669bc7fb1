// One run of the built program in a pseudo-terminal whose output feeds an
// emulator, driven as a user at a shell would drive it.
//
// The program runs as the foreground job of a small stand-in shell: that
// shell is the session leader of the pseudo-terminal, the program has a
// process group of its own (so that a stop signal stops it), and the shell
// passes a hang-up on to it and reports its wait status.
//
//   PtySession run({.directory = dir.path()});
//   ASSERT_TRUE(run.wait_for_text(10, 20, "Datenkonvertierung"));
//   run.type("l");
//   EXPECT_EQ(run.wait_exit(), exited_with(0));
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "emulator.h"

namespace e2e {

// Long enough for a loaded machine under sanitizers; only a failing test waits it out.
inline constexpr std::chrono::milliseconds default_wait{15000};

// Whether the process stands stopped (state T in /proc).
bool process_stopped(pid_t process);
// Waits until the process stands stopped; false if it did not within `limit`.
bool wait_until_stopped(pid_t process, std::chrono::milliseconds limit = default_wait);

// How the program ended, from its wait status.
struct Ending {
  bool exited = false;
  int code = 0;  // the exit status, or the signal that ended it
  friend bool operator==(const Ending&, const Ending&) = default;
};
inline Ending exited_with(int status) { return {true, status}; }
inline Ending killed_by(int signal_number) { return {false, signal_number}; }
std::string describe(const Ending& ending);

class PtySession {
 public:
  struct Options {
    std::string directory;  // the working directory; also holds the program's error output
    int columns = 80;
    int rows = 25;
    std::string binary = SPUR7_BINARY;
    std::vector<std::string> arguments{};
    TerminalKind terminal = TerminalKind::xterm_family;
    // Resource limits (soft and hard) and environment variables set in the
    // program's process just before it starts.
    std::vector<std::pair<int, rlim_t>> limits{};
    std::vector<std::pair<std::string, std::string>> environment{};
    // Standard descriptors closed when the program starts, as `<&-` closes them.
    std::vector<int> closed_descriptors{};
    // The program starts a session of its own, as `setsid` does: it has no
    // controlling terminal, and the terminal is only its standard input
    // and output.
    bool own_session = false;
  };

  explicit PtySession(const Options& options);
  // Ends a program still running (SIGKILL) and its stand-in shell.
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  Emulator& emulator() { return emulator_; }
  const Emulator& emulator() const { return emulator_; }
  pid_t program() const { return program_; }

  // Typed bytes, and keys as the terminal encodes them: `text` typed key
  // by key, one key, one typed character, the release of a key alone.
  void type(std::string_view bytes);
  void type_keys(std::string_view text);
  void press(Key key, VTermModifier modifiers = VTERM_MOD_NONE);
  void press_character(char32_t character, VTermModifier modifiers = VTERM_MOD_NONE);
  void release(Key key, VTermModifier modifiers = VTERM_MOD_NONE);
  // Waits until the program has read every byte typed so far, and then for
  // its output to settle, so that the keys typed next come in a read of
  // their own; false if it never read them.
  bool wait_until_read(std::chrono::milliseconds limit = default_wait);
  void send_signal(int signal_number) const;
  // Changes the window size, as the user does by dragging the window.
  void resize(int columns, int rows);
  // Closes the terminal side, as when the terminal window is closed.
  void hang_up();

  // Takes the program's output into the emulator until `condition` holds or
  // `limit` has passed; false if it never held.
  bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = default_wait);
  bool wait_for_text(int row, int column, std::string_view text,
                     std::chrono::milliseconds limit = default_wait);
  // Takes output for a little while, until none has come for `quiet`.
  void settle(std::chrono::milliseconds quiet = std::chrono::milliseconds(150));
  // Output bytes taken so far: their count, and the bytes themselves.
  std::size_t received() const { return received_; }
  const std::string& output() const { return output_; }

  // How the program ended, once it has, within `limit`.
  std::optional<Ending> wait_exit(std::chrono::milliseconds limit = default_wait);
  // Whether the program stands stopped.
  bool stopped() const;

  // The terminal's modes now and as they were before the program started.
  termios modes() const;
  const termios& modes_at_start() const { return modes_at_start_; }
  // The program's error output so far.
  std::string error_output() const;
  // The screen and the error output, for failure messages.
  std::string report() const;

 private:
  Emulator emulator_;
  std::string directory_;
  int master_ = -1;
  int slave_ = -1;  // kept open so that the modes can be read after the end
  int status_pipe_ = -1;
  pid_t shell_ = -1;
  pid_t program_ = -1;
  std::optional<Ending> ending_;
  termios modes_at_start_{};
  std::size_t received_ = 0;
  std::string output_;

  bool pump(std::chrono::milliseconds wait);
  void send(std::string_view bytes);
  void read_status(std::chrono::milliseconds wait);
};

// Modes compare equal setting for setting.
bool same_modes(const termios& a, const termios& b);
std::string describe(const termios& modes);

}  // namespace e2e
