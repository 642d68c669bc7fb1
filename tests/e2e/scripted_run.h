// One run of the built program as a script starts it: in a session with no
// controlling terminal, standard input from a file of keys, standard output
// into a transcript, and resource limits, environment variables and the
// default signal dispositions set between fork and exec.
//
//   ScriptedRun run({.directory = dir.path(), .keys = "log.txt\rlog.ovl\r31"});
//   EXPECT_EQ(run.wait_exit(), exited_with(0));
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pty_session.h"

namespace e2e {

class ScriptedRun {
 public:
  struct Options {
    std::string directory{};  // the working directory; holds keys, transcript and error output
    std::string keys{};       // the bytes of standard input
    // Standard input is a FIFO that the test holds open and never writes
    // into, instead of the keys.
    bool silent_input = false;
    std::vector<std::pair<int, rlim_t>> limits{};
    std::vector<std::pair<std::string, std::string>> environment{};
    std::string binary = SPUR7_BINARY;  // the program that runs
    // Standard descriptors closed when the program starts, as `<&-` closes them.
    std::vector<int> closed_descriptors{};
    // A file that standard output goes to instead of the transcript (/dev/full).
    std::string standard_output{};
    std::vector<std::string> arguments{};  // after the program's name
  };

  explicit ScriptedRun(const Options& options);
  // Ends a program still running (SIGKILL).
  ~ScriptedRun();
  ScriptedRun(const ScriptedRun&) = delete;
  ScriptedRun& operator=(const ScriptedRun&) = delete;

  void send_signal(int signal_number) const;
  // How the program ended, once it has, within `limit`.
  std::optional<Ending> wait_exit(std::chrono::milliseconds limit = default_wait);
  // Waits until the transcript holds `text`; false if it never did.
  bool wait_for_transcript(std::string_view text, std::chrono::milliseconds limit = default_wait) const;
  pid_t program() const { return pid_; }

  std::string transcript() const;
  std::string error_output() const;

 private:
  std::string directory_;
  pid_t pid_ = -1;
  int silent_writer_ = -1;
  std::optional<Ending> ending_;
};

// Waits until the process has a descriptor open on the file `path` (its
// real path); false if it never had.
bool wait_for_open_file(pid_t process, const std::string& path,
                        std::chrono::milliseconds limit = default_wait);

}  // namespace e2e
