// A whole dialogue scripted through the standard streams, in a session with
// no controlling terminal (as `setsid -w spur7 <keys >transcript` runs it):
// nothing is shown and nothing waits for a key.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "pty_session.h"
#include "work_directory.h"

namespace e2e {
namespace {

// How the child `pid` ended, or nothing when it did not end within the
// limit (it is killed then).
std::optional<Ending> wait_for_child(pid_t pid) {
  auto deadline = std::chrono::steady_clock::now() + default_wait;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(status)) return exited_with(WEXITSTATUS(status));
  return killed_by(WTERMSIG(status));
}

// Runs the program in `dir` with standard input from `keys` and standard
// output into `transcript`; gives how it ended, or nothing when it did not
// end within the limit (it is killed then).
std::optional<Ending> run_without_terminal(const WorkDirectory& dir, const char* keys,
                                           const char* transcript) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
    int in = ::open(keys, O_RDONLY);
    int out = ::open(transcript, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int errors = ::open("error-output.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(errors, STDERR_FILENO);
    ::execl(SPUR7_BINARY, SPUR7_BINARY, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return wait_for_child(pid);
}

// Shows the bytes of a transcript with control and non-ASCII bytes escaped.
std::string visible(const std::string& bytes) {
  std::string shown;
  for (unsigned char byte : bytes) {
    if (byte == '\n') {
      shown += "\\n\n";
    } else if (byte < 0x20 || byte >= 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    } else {
      shown += static_cast<char>(byte);
    }
  }
  return shown;
}

TEST(NoTerminal, AScriptedDialogueWritesItsTranscriptToStandardOutput) {
  WorkDirectory dir;
  dir.write_log("log.txt");
  // A refused name (comma), a name ended with the insertion point at its
  // start (Ctrl+K is Home), the output name, then x and 0, which the choices
  // pass over.
  dir.write("keys", "log,txt\rlog.txt\x0b\rlog.ovl\rx302");
  std::optional<Ending> ending = run_without_terminal(dir, "keys", "transcript");
  ASSERT_TRUE(ending) << "did not end; error output:\n" << dir.read("error-output.txt");
  EXPECT_EQ(*ending, exited_with(0)) << describe(*ending) << "\n" << dir.read("error-output.txt");

  const std::string expected =
      "Datenkonvertierung von u-Blox-Logfiles\r\n"
      "                 ->\r\n"
      "   Overlay-Files f\x81r TOP50 Karten\r\n"
      "Eingabe-Dateiname? (z.B. log.txt) log,txt\r\n"
      "\r\n"
      "Korrigieren Sie die Eingabe\r\n"
      "Eingabe-Dateiname? (z.B. log.txt) log.txtlog.txt\r\n"
      "Ausgabe-Dateiname? (z.B. log.ovl) log.ovl\r\n"
      "Strichst\x84rke der Spur (0...9)?\r\n"
      "Farbe der Spur (1...9)?\r\n"
      "1=rot, 2=gr\x81n, 3=blau, 4=gelb, 5=schwarz,\r\n"
      "6=wei\xe1, 7=schwarz (sehr d\x81nn), 8=rosa, 9=hellblau)\r\n"
      "\r\n"
      "Lese Rohdaten ein\r\n"
      "Schreibe Overlay-File\r\n"
      "Fertig \r\n";
  const std::string transcript = dir.read("transcript");
  EXPECT_EQ(transcript, expected) << "got:\n" << visible(transcript) << "\nexpected:\n" << visible(expected);
  EXPECT_EQ(dir.read("log.ovl"), expected_overlay_of_log("104", '2'));
}

// The example log with its CR LF line ends replaced: the line ends of each
// line in turn from `line_ends`.
std::string with_line_ends(const std::string& log, const std::vector<std::string_view>& line_ends) {
  std::string changed;
  std::size_t line = 0;
  for (std::size_t start = 0; start < log.size();) {
    std::size_t end = log.find("\r\n", start);
    if (end == std::string::npos) end = log.size();
    changed.append(log, start, end - start);
    if (end < log.size()) changed += line_ends[line++ % line_ends.size()];
    start = end + 2;
  }
  return changed;
}

// The example that the README walks a new user through, as its scripted form
// runs it: examples/ride.txt with width 3 and colour 1 gives examples/ride.ovl,
// with the line ends it ships with, with LF line ends and with mixed ones.
TEST(NoTerminal, TheExampleRideConvertsIntoItsShippedOverlay) {
  const std::string examples = SPUR7_EXAMPLES;
  std::ifstream log(examples + "/ride.txt", std::ios::binary);
  const std::string shipped_log(std::istreambuf_iterator<char>(log), {});
  std::ifstream shipped(examples + "/ride.ovl", std::ios::binary);
  const std::string shipped_overlay(std::istreambuf_iterator<char>(shipped), {});
  const std::vector<std::vector<std::string_view>> line_ends{{"\r\n"}, {"\n"}, {"\n", "\r\n", "\r", "\n"}};
  for (const std::vector<std::string_view>& ends : line_ends) {
    SCOPED_TRACE(testing::PrintToString(ends));
    WorkDirectory dir;
    dir.write("ride.txt", with_line_ends(shipped_log, ends));
    dir.write("keys", "ride.txt\rride.ovl\r31");
    std::optional<Ending> ending = run_without_terminal(dir, "keys", "transcript");
    ASSERT_TRUE(ending) << "did not end; error output:\n" << dir.read("error-output.txt");
    EXPECT_EQ(*ending, exited_with(0)) << describe(*ending) << "\n" << visible(dir.read("transcript"));
    EXPECT_EQ(dir.read("ride.ovl"), shipped_overlay);
  }
}

TEST(NoTerminal, InputThatEndsInALineEntryEndsTheRunWithError62) {
  WorkDirectory dir;
  dir.write("keys", "abc");
  std::optional<Ending> ending = run_without_terminal(dir, "keys", "transcript");
  ASSERT_TRUE(ending) << "did not end; error output:\n" << dir.read("error-output.txt");
  EXPECT_EQ(*ending, exited_with(1)) << describe(*ending);
  const std::string transcript = dir.read("transcript");
  const std::string start =
      "Datenkonvertierung von u-Blox-Logfiles\r\n"
      "                 ->\r\n"
      "   Overlay-Files f\x81r TOP50 Karten\r\n"
      "Eingabe-Dateiname? (z.B. log.txt) \r\n"
      "Eingabe nach Dateiende in Modul SPUR_7   an Adresse ";
  EXPECT_TRUE(transcript.starts_with(start)) << visible(transcript);
  // The location, SSSS:OOOO, and the report's closing line end; no continue prompt.
  EXPECT_EQ(transcript.size(), start.size() + 9 + 2) << visible(transcript);
  EXPECT_TRUE(transcript.ends_with("\r\n"));
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// Standard input is read a byte at a time: what the run does not take stays
// for whatever reads it next, as when a script feeds several programs.
TEST(NoTerminal, StandardInputBeyondTheLastKeyStaysUnread) {
  WorkDirectory dir;
  dir.write_log("log.txt");
  dir.write("keys", "log.txt\rlog.ovl\r31REST");
  const int keys = ::open(dir.file("keys").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(keys, 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
    const int out = ::open("/dev/null", O_WRONLY);
    ::dup2(keys, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::execl(SPUR7_BINARY, SPUR7_BINARY, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const std::optional<Ending> ending = wait_for_child(pid);
  ASSERT_TRUE(ending) << "still running after " << default_wait.count() << " ms";
  ASSERT_EQ(*ending, exited_with(0)) << describe(*ending);
  // The child's reads moved the offset that this descriptor shares.
  char rest[16] = {};
  const ssize_t got = ::read(keys, rest, sizeof rest);
  ::close(keys);
  EXPECT_EQ(std::string(rest, got > 0 ? static_cast<std::size_t>(got) : 0), "REST");
}

}  // namespace
}  // namespace e2e
