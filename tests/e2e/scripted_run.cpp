/*
 * Runs the built program without a terminal and lets a test watch it from outside. The constructor
 * lays out standard input, forks, and the child replaces itself with the program; from then on the
 * two sides meet only through files in the run's directory, signals and the wait status. Waiting
 * is done by polling against a steady-clock deadline. Once an ending is recorded the process has
 * been reaped, and the destructor relies on this to decide whether to kill.
 */
#include "scripted_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// A file that cannot be opened reads as empty, so polling may begin before the child has created
// its transcript.
std::string content_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Runs in the forked child and never returns: a failed setup step leaves through _exit with 125 or
// 126, a failed exec with 127, so the test sees an ordinary exit status.
[[noreturn]] void run_program(const ScriptedRun::Options& options) {
  ::setsid();
  // Exec keeps ignored signals and the signal mask, so both are reset here.
  for (int s = 1; s < NSIG; ++s) ::signal(s, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // The relative names opened below depend on this change of directory.
  if (::chdir(options.directory.c_str()) != 0) ::_exit(126);
  const int in = ::open("keys", O_RDONLY);
  const int out = options.standard_output.empty() ? ::open("transcript", O_WRONLY | O_CREAT | O_TRUNC, 0644)
                                                  : ::open(options.standard_output.c_str(), O_WRONLY);
  const int errors = ::open("error-output.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0 || errors < 0) ::_exit(126);
  ::dup2(in, STDIN_FILENO);
  ::dup2(out, STDOUT_FILENO);
  ::dup2(errors, STDERR_FILENO);
  // Only the standard streams: what the test process has open counts
  // against a descriptor limit too.
  ::close_range(3, ~0U, 0);
  for (const int descriptor : options.closed_descriptors) ::close(descriptor);
  for (const auto& [name, value] : options.environment) ::setenv(name.c_str(), value.c_str(), 1);
  // Limits come last, so that the opens above do not run into them.
  for (const auto& [resource, value] : options.limits) {
    const rlimit limit{value, value};
    if (::setrlimit(resource, &limit) != 0) ::_exit(125);
  }
  std::vector<char*> argv{const_cast<char*>(options.binary.c_str())};
  for (const std::string& argument : options.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  ::execv(options.binary.c_str(), argv.data());
  ::_exit(127);
}

}  // namespace

ScriptedRun::ScriptedRun(const Options& options) : directory_(options.directory) {
  const std::string keys_path = directory_ + "/keys";
  if (options.silent_input) {
    // Held for reading and writing, so that neither open waits.
    if (::mkfifo(keys_path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
    silent_writer_ = ::open(keys_path.c_str(), O_RDWR | O_CLOEXEC);
  } else {
    // The stream's scope ends before the fork, so the keys are flushed and the child finds them
    // whole.
    std::ofstream keys(keys_path, std::ios::binary);
    keys << options.keys;
  }
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) run_program(options);
}

ScriptedRun::~ScriptedRun() {
  // After a recorded ending the process id may belong to another process, so it is not signalled
  // again.
  if (!ending_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (silent_writer_ >= 0) ::close(silent_writer_);
}

void ScriptedRun::send_signal(int signal_number) const { ::kill(pid_, signal_number); }

std::optional<Ending> ScriptedRun::wait_exit(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!ending_) {
    int status = 0;
    // Without WUNTRACED a stopped program counts as still running. One look is taken even with a
    // limit of zero.
    const pid_t got = ::waitpid(pid_, &status, WNOHANG);
    if (got == pid_) {
      ending_ = WIFEXITED(status) ? exited_with(WEXITSTATUS(status)) : killed_by(WTERMSIG(status));
      break;
    }
    if (Clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return ending_;
}

bool ScriptedRun::wait_for_transcript(std::string_view text, std::chrono::milliseconds limit) const {
  const auto deadline = Clock::now() + limit;
  while (transcript().find(text) == std::string::npos) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::string ScriptedRun::transcript() const { return content_of(directory_ + "/transcript"); }

std::string ScriptedRun::error_output() const { return content_of(directory_ + "/error-output.txt"); }

bool wait_for_open_file(pid_t process, const std::string& path, std::chrono::milliseconds limit) {
  std::error_code ignored;
  const std::filesystem::path wanted = std::filesystem::canonical(path, ignored);
  // The links in this directory name real paths, hence the resolved path for the comparison.
  const std::filesystem::path descriptors = "/proc/" + std::to_string(process) + "/fd";
  const auto deadline = Clock::now() + limit;
  for (;;) {
    for (const auto& entry : std::filesystem::directory_iterator(descriptors, ignored)) {
      if (std::filesystem::read_symlink(entry.path(), ignored) == wanted) return true;
    }
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace e2e
