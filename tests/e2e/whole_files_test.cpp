// The old file stays until the new one is whole: runs that fail, or end by a
// signal, while the overlay is written leave the log, the old overlay and
// the directory byte for byte as before; a whole overlay takes the name's
// place with the old file's permissions, through a symbolic link, and once
// for each of two runs at once. And a current directory deeper than the
// host's path limit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pty_session.h"
#include "screens.h"
#include "scripted_run.h"
#include "work_directory.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What a directory holds, name by name: the bytes and permission bits of a
// file, the target of a link. The files of the test harness are left out.
struct Entry {
  std::string content;
  unsigned mode = 0;
  std::string link;
  friend bool operator==(const Entry&, const Entry&) = default;
};
using Snapshot = std::map<std::string, Entry>;

Snapshot snapshot_of(const WorkDirectory& dir) {
  Snapshot entries;
  for (const auto& item : fs::directory_iterator(dir.path())) {
    const std::string name = item.path().filename().string();
    if (name == "keys" || name == "transcript" || name == "error-output.txt") continue;
    Entry entry;
    if (item.is_symlink()) {
      entry.link = fs::read_symlink(item.path()).string();
    } else {
      entry.content = dir.read(name);
      struct stat status {};
      ::stat(item.path().c_str(), &status);
      entry.mode = status.st_mode & 07777;
    }
    entries[name] = entry;
  }
  return entries;
}

std::string describe(const Snapshot& entries) {
  std::ostringstream out;
  for (const auto& [name, entry] : entries) {
    out << name << " (" << entry.content.size() << " bytes, mode " << std::oct << entry.mode << std::dec
        << (entry.link.empty() ? "" : ", link to " + entry.link) << ")\n";
  }
  return out.str();
}

std::string example(const char* name) {
  std::ifstream in(std::string(SPUR7_EXAMPLES) + "/" + name, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The example log cut to its two header lines and `points` point lines,
// its forty points over and over: 388 of them leave the text space too
// little room for the overlay's texts.
std::string example_log_of(int points) {
  std::vector<std::string> lines;
  std::istringstream in(example("ride.txt"));
  for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
  std::string log = lines[0] + lines[1];
  for (int i = 0; i < points; ++i) log += lines[2 + static_cast<std::size_t>(i) % (lines.size() - 2)];
  return log;
}

const std::string text_space_full =
    "Platz f\x81r Zeichenkette nicht ausreichend in Modul SPUR_7   an Adresse ";
const std::string disk_full = "Diskette/Festplatte voll in Modul SPUR_7   an Adresse ";
const std::string device_error = "Ger\x84te-E/A-Fehler in Modul SPUR_7   an Adresse ";

// Where the overlay of a failing run goes.
enum class Target { the_log, an_old_overlay, a_new_name };

const Target targets[] = {Target::the_log, Target::an_old_overlay, Target::a_new_name};

const char* describe(Target target) {
  switch (target) {
    case Target::the_log: return "onto the log itself";
    case Target::an_old_overlay: return "onto an old overlay";
    case Target::a_new_name: return "onto a new name";
  }
  return "";
}

// Puts the log and the old overlay in place; gives the overlay's name.
std::string prepare(const WorkDirectory& dir, const std::string& log, Target target) {
  dir.write("log.txt", log);
  // Not what the run writes: Col=5 for the run's colour 1.
  std::string old_overlay = example("ride.ovl");
  old_overlay.replace(old_overlay.find("Col=1"), 5, "Col=5");
  dir.write("old.ovl", old_overlay);
  switch (target) {
    case Target::the_log: return "log.txt";
    case Target::an_old_overlay: return "old.ovl";
    case Target::a_new_name: return "new.ovl";
  }
  return "";
}

void expect_unchanged(const WorkDirectory& dir, const Snapshot& before) {
  const Snapshot after = snapshot_of(dir);
  EXPECT_EQ(after, before) << "before:\n" << describe(before) << "after:\n" << describe(after);
}

// One scripted run of the dialogue onto `target` that fails after the
// overlay's opening with `report`: the directory is as before.
void expect_failing_scripted_runs(const std::string& log, const std::string& report,
                                  const ScriptedRun::Options& options) {
  for (const Target target : targets) {
    SCOPED_TRACE(describe(target));
    WorkDirectory dir;
    const std::string overlay = prepare(dir, log, target);
    const Snapshot before = snapshot_of(dir);
    ScriptedRun::Options run_options = options;
    run_options.directory = dir.path();
    run_options.keys = "log.txt\r" + overlay + "\r31";
    ScriptedRun run(run_options);
    const std::optional<Ending> ending = run.wait_exit();
    ASSERT_TRUE(ending) << run.transcript();
    EXPECT_EQ(*ending, exited_with(1)) << describe(*ending) << "\n" << run.error_output();
    EXPECT_NE(run.transcript().find("Schreibe Overlay-File\r\n\r\n" + report), std::string::npos)
        << run.transcript();
    expect_unchanged(dir, before);
  }
}

TEST(WholeFiles, ScriptedALogThatLeavesTheTextSpaceFullChangesNothing) {
  expect_failing_scripted_runs(example_log_of(388), text_space_full, {});
}

TEST(WholeFiles, AtATerminalALogThatLeavesTheTextSpaceFullChangesNothing) {
  const std::string log = example_log_of(388);
  for (const Target target : targets) {
    SCOPED_TRACE(describe(target));
    WorkDirectory dir;
    const std::string overlay = prepare(dir, log, target);
    const Snapshot before = snapshot_of(dir);
    PtySession run({.directory = dir.path()});
    ASSERT_TRUE(pass_title(run, "l")) << run.report();
    run.type("og.txt\r" + overlay + "\r31");
    ASSERT_TRUE(run.wait_for_text(24, 1, continue_prompt)) << run.report();
    EXPECT_TRUE(run.emulator().text_at(22, 1, 80).starts_with("Platz für Zeichenkette nicht ausreichend"))
        << run.report();
    const std::optional<Ending> ending = press_keys_until_exit(run);
    ASSERT_TRUE(ending) << run.report();
    EXPECT_EQ(*ending, exited_with(1)) << describe(*ending);
    expect_unchanged(dir, before);
    expect_terminal_handed_back(run);
  }
}

TEST(WholeFiles, ScriptedAFileSizeLimitChangesNothing) {
  // Two blocks: the third write-out of the example's overlay fails.
  expect_failing_scripted_runs(example("ride.txt"), disk_full, {.limits = {{RLIMIT_FSIZE, 2 * 512}}});
}

bool can_preload() { return std::string_view(WRITE_FAULTS_SHIM) != ""; }

std::vector<std::pair<std::string, std::string>> write_fault(const std::string& fault) {
  return {{"LD_PRELOAD", WRITE_FAULTS_SHIM}, {"SPUR7_WRITE_FAULT", fault}};
}

TEST(WholeFiles, ScriptedAFullDiskOrAnInputOutputErrorChangesNothing) {
  if (!can_preload()) GTEST_SKIP() << "the sanitizers' runtime cannot be preloaded over";
  const struct {
    int error_number;
    const std::string& report;
  } cases[] = {{ENOSPC, disk_full}, {EIO, device_error}};
  for (const auto& c : cases) {
    SCOPED_TRACE("errno " + std::to_string(c.error_number));
    expect_failing_scripted_runs(
        example("ride.txt"), c.report,
        {.environment = write_fault(std::to_string(c.error_number)), .binary = PRELOADABLE_BINARY});
  }
}

// SIGTERM, SIGHUP or SIGQUIT while the overlay is written ends the run by
// it; SIGINT, which only a line entry takes as a break, lets the run finish:
// either way no file is ever left half written.
struct SignalCase {
  int signal_number;
  int status;
};
constexpr SignalCase signals_while_writing[] = {
    {SIGTERM, 128 + SIGTERM}, {SIGHUP, 128 + SIGHUP}, {SIGQUIT, 128 + SIGQUIT}, {SIGINT, 0}};

// The directory after a run that `c` met while it wrote onto `target`.
void expect_after_signal(const WorkDirectory& dir, const Snapshot& before, const SignalCase& c,
                         const std::string& overlay) {
  if (c.status == 0) {
    EXPECT_EQ(dir.read(overlay), example("ride.ovl"));
    return;
  }
  expect_unchanged(dir, before);
}

TEST(WholeFiles, ScriptedASignalWhileTheOverlayIsWrittenLeavesNoFileHalfWritten) {
  if (!can_preload()) GTEST_SKIP() << "the sanitizers' runtime cannot be preloaded over";
  for (const SignalCase& c : signals_while_writing) {
    for (const Target target : targets) {
      SCOPED_TRACE(std::string(describe(target)) + ", signal " + std::to_string(c.signal_number));
      WorkDirectory dir;
      const std::string overlay = prepare(dir, example("ride.txt"), target);
      const Snapshot before = snapshot_of(dir);
      ScriptedRun run({.directory = dir.path(),
                       .keys = "log.txt\r" + overlay + "\r31",
                       .environment = write_fault("stop"),
                       .binary = PRELOADABLE_BINARY});
      ASSERT_TRUE(wait_until_stopped(run.program())) << run.transcript();
      run.send_signal(c.signal_number);
      run.send_signal(SIGCONT);
      const std::optional<Ending> ending = run.wait_exit();
      ASSERT_TRUE(ending) << run.transcript();
      EXPECT_EQ(*ending, exited_with(c.status)) << describe(*ending);
      expect_after_signal(dir, before, c, overlay);
    }
  }
}

TEST(WholeFiles, AtATerminalASignalWhileTheOverlayIsWrittenLeavesNoFileHalfWritten) {
  if (!can_preload()) GTEST_SKIP() << "the sanitizers' runtime cannot be preloaded over";
  for (const SignalCase& c : signals_while_writing) {
    SCOPED_TRACE("signal " + std::to_string(c.signal_number));
    WorkDirectory dir;
    const std::string overlay = prepare(dir, example("ride.txt"), Target::an_old_overlay);
    const Snapshot before = snapshot_of(dir);
    PtySession run(
        {.directory = dir.path(), .binary = PRELOADABLE_BINARY, .environment = write_fault("stop")});
    ASSERT_TRUE(pass_title(run, "l")) << run.report();
    run.type("og.txt\r" + overlay + "\r31");
    ASSERT_TRUE(wait_until_stopped(run.program())) << run.report();
    run.send_signal(c.signal_number);
    run.send_signal(SIGCONT);
    const std::optional<Ending> ending = run.wait_exit();
    ASSERT_TRUE(ending) << run.report();
    EXPECT_EQ(*ending, exited_with(c.status)) << describe(*ending);
    expect_after_signal(dir, before, c, overlay);
    run.settle();
    expect_terminal_handed_back(run);
  }
}

// Two runs write one overlay at once; the one that started first is held
// in its first write until the other has finished, and so renames last.
TEST(WholeFiles, TwoRunsAtOnceLeaveTheWholeOverlayOfTheOneThatEndedLast) {
  if (!can_preload()) GTEST_SKIP() << "the sanitizers' runtime cannot be preloaded over";
  WorkDirectory dir;
  dir.write_log("log.txt");
  fs::create_directory(dir.file("other"));
  ScriptedRun held({.directory = dir.path(),
                    .keys = "log.txt\rboth.ovl\r31",
                    .environment = write_fault("stop"),
                    .binary = PRELOADABLE_BINARY});
  ASSERT_TRUE(wait_until_stopped(held.program())) << held.transcript();
  ScriptedRun other({.directory = dir.file("other"), .keys = "..\\log.txt\r..\\both.ovl\r52"});
  ASSERT_EQ(other.wait_exit(), exited_with(0)) << other.transcript();
  EXPECT_EQ(dir.read("both.ovl"), expected_overlay_of_log("106", '2'));
  held.send_signal(SIGCONT);
  ASSERT_EQ(held.wait_exit(), exited_with(0)) << held.transcript();
  EXPECT_EQ(dir.read("both.ovl"), expected_overlay_of_log("104", '1'));
  const Snapshot after = snapshot_of(dir);
  EXPECT_EQ(after.size(), 3u) << describe(after);
}

// The whole overlay takes the name's place: with the replaced file's
// permission bits (a new one with 0666 less the umask), through a symbolic
// link, and over the log itself.
TEST(WholeFiles, ScriptedTheWholeOverlayTakesTheNamesPlace) {
  const struct {
    const char* title;
    unsigned old_mode;  // 0: a new name
    mode_t umask;
    unsigned mode;
  } cases[] = {
      {"old mode 0600", 0600, 022, 0600},
      {"old mode 0644", 0644, 077, 0644},
      {"new under umask 077", 0, 077, 0600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    WorkDirectory dir;
    dir.write("log.txt", example("ride.txt"));
    if (c.old_mode != 0) {
      dir.write("ride.ovl", "old");
      ASSERT_EQ(::chmod(dir.file("ride.ovl").c_str(), c.old_mode), 0);
    }
    const mode_t previous_mask = ::umask(c.umask);
    ScriptedRun run({.directory = dir.path(), .keys = "log.txt\rride.ovl\r31"});
    ::umask(previous_mask);
    ASSERT_EQ(run.wait_exit(), exited_with(0)) << run.transcript();
    const Snapshot after = snapshot_of(dir);
    ASSERT_EQ(after.size(), 2u) << describe(after);
    EXPECT_EQ(after.at("ride.ovl").content, example("ride.ovl"));
    EXPECT_EQ(after.at("ride.ovl").mode, c.mode);
  }

  WorkDirectory dir;
  dir.write("log.txt", example("ride.txt"));
  fs::create_directory(dir.file("maps"));
  dir.write("maps/ride.ovl", "old");
  fs::create_symlink("maps/ride.ovl", dir.file("link.ovl"));
  ScriptedRun run({.directory = dir.path(), .keys = "log.txt\rlink.ovl\r31"});
  ASSERT_EQ(run.wait_exit(), exited_with(0)) << run.transcript();
  EXPECT_TRUE(fs::is_symlink(dir.file("link.ovl")));
  EXPECT_EQ(dir.read("maps/ride.ovl"), example("ride.ovl"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.file("maps")), fs::directory_iterator()), 1);

  // Onto the log itself, which is read and closed before the overlay opens.
  WorkDirectory same;
  same.write("ride.txt", example("ride.txt"));
  ScriptedRun onto_log({.directory = same.path(), .keys = "ride.txt\rride.txt\r31"});
  ASSERT_EQ(onto_log.wait_exit(), exited_with(0)) << onto_log.transcript();
  const Snapshot after = snapshot_of(same);
  ASSERT_EQ(after.size(), 1u) << describe(after);
  EXPECT_EQ(after.at("ride.txt").content, example("ride.ovl"));
}

// Goes down into a chain of new directories deeper than the host's path
// limit, and takes it down again when it goes.
class DeepDirectory {
 public:
  explicit DeepDirectory(const WorkDirectory& dir) : previous_(fs::current_path()) {
    fs::current_path(dir.path());
    while (static_cast<std::size_t>(depth_) * (step_.size() + 1) <= PATH_MAX) {
      if (::mkdir(step_.c_str(), 0700) != 0 || ::chdir(step_.c_str()) != 0) break;
      ++depth_;
    }
  }
  ~DeepDirectory() {
    for (const auto& entry : fs::directory_iterator(".")) ::unlink(entry.path().filename().c_str());
    for (; depth_ > 0; --depth_) {
      if (::chdir("..") != 0 || ::rmdir(step_.c_str()) != 0) break;
    }
    fs::current_path(previous_);
  }
  DeepDirectory(const DeepDirectory&) = delete;
  DeepDirectory& operator=(const DeepDirectory&) = delete;

  bool deeper_than_the_limit() const {
    return static_cast<std::size_t>(depth_) * (step_.size() + 1) > PATH_MAX;
  }

 private:
  fs::path previous_;
  std::string step_ = std::string(200, 'd');
  int depth_ = 0;
};

TEST(WholeFiles, ScriptedACurrentDirectoryDeeperThanThePathLimitConverts) {
  WorkDirectory dir;
  const DeepDirectory deep(dir);
  ASSERT_TRUE(deep.deeper_than_the_limit());
  std::ofstream("ride.txt", std::ios::binary) << example("ride.txt");
  ScriptedRun run({.directory = ".", .keys = "ride.txt\rride.ovl\r31"});
  ASSERT_EQ(run.wait_exit(), exited_with(0)) << run.transcript();
  EXPECT_TRUE(run.transcript().ends_with("Fertig \r\n")) << run.transcript();
  std::ifstream in("ride.ovl", std::ios::binary);
  std::stringstream overlay;
  overlay << in.rdbuf();
  EXPECT_EQ(overlay.str(), example("ride.ovl"));
}

}  // namespace
}  // namespace e2e
