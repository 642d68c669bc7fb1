// Channels on real files in a temporary directory, through the POSIX host.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "base/error.h"
#include "files/channels.h"
#include "files/file_host.h"
#include "support/expect_error.h"
#include "support/texts.h"
#include "text/text_space.h"

namespace {

namespace error = base::error;
namespace fs = std::filesystem;
using files::Mode;

std::string content_of(const fs::path& path) {
  // A file that cannot be opened reads as an empty string, so a missing file and an empty one look
  // alike here.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put_file(const fs::path& path, std::string_view content) {
  // The unnamed stream is closed at the end of the statement, so the content is in the file before
  // the next step opens it.
  std::ofstream(path, std::ios::binary) << content;
}

// Runs `child` in a forked process and gives its exit status.
template <class Child>
int exit_status_of(Child&& child) {
  const pid_t pid = fork();
  // _exit ends the child without the exit handlers and stream buffers it inherited, which would
  // otherwise run and be flushed a second time.
  if (pid == 0) _exit(child());
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal gives 200 plus its number, 209 for SIGKILL, which keeps it apart
  // from the statuses that the child itself returns here.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
}

// The names in the current directory.
std::set<std::string> names_here() {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(".")) names.insert(entry.path().filename().string());
  return names;
}

mode_t permissions_of(const char* path) {
  struct stat status {};
  return ::stat(path, &status) == 0 ? status.st_mode & 07777 : 0;
}

// The user that the access tests run as where the tests run as root.
constexpr uid_t unprivileged_user = 65534;
// The exit status of a child that could not give up root.
constexpr int could_not_give_up_root = 250;

// Runs `child` in a forked process, as unprivileged_user where the tests
// run as root, and gives its exit status; nothing when root cannot be given
// up there.
template <class Child>
std::optional<int> status_without_root(Child&& child) {
  const int status = exit_status_of([&] {
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(unprivileged_user) != 0 || setuid(unprivileged_user) != 0)) {
      return could_not_give_up_root;
    }
    return static_cast<int>(child());
  });
  if (status == could_not_give_up_root) return std::nullopt;
  return status;
}

// Each test works in a fresh temporary directory that is the current one.
class PosixFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so it needs a string it may write to.
    std::string pattern = (fs::temp_directory_path() / "spur7-files-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    previous_ = fs::current_path();
    fs::current_path(directory_);
  }
  void TearDown() override {
    // Closing raises when a channel cannot write out its rest, so it is repeated until nothing is
    // raised. The loop ends only because a failed close does not fail for ever on the same
    // channel.
    while (support::error_of([] { files::close_all_files(); })) {
    }
    // The process leaves the directory before it is removed, and later tests start where this one
    // did.
    fs::current_path(previous_);
    fs::remove_all(directory_);
  }

  fs::path directory_;
  fs::path previous_;
  text::ScopedTextSpace space;
};

TEST_F(PosixFiles, NamesThatDoNotOpen) {
  fs::create_directory("sub");
  put_file("plain", "x");
  const struct {
    std::string_view name;
    Mode mode;
    std::uint16_t error;
  } cases[] = {
      {"missing.txt", Mode::reading, error::file_not_found},
      {"nodir\\log.txt", Mode::reading, error::path_not_found},
      {"nodir\\log.ovl", Mode::writing, error::path_not_found},
      {"plain\\log.txt", Mode::reading, error::path_not_found},
      {"plain\\log.ovl", Mode::writing, error::path_not_found},
      {"sub", Mode::reading, error::path_file_access_error},
      {"sub", Mode::writing, error::path_file_access_error},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_RAISES(files::open_file(support::literal_of(c.name), 1, c.mode), c.error);
  }
  // The case that opens nodir\log.ovl for writing must not have made the directory on its way.
  EXPECT_FALSE(fs::exists("nodir"));
}

TEST_F(PosixFiles, UnreadableFileIsAnAccessError) {
  put_file("locked.txt", "x");
  fs::permissions("locked.txt", fs::perms::none);
  const std::optional<int> status = status_without_root([] {
    return support::error_of([] { files::open_file(support::literal_of("locked.txt"), 1, Mode::reading); })
        .value_or(0);
  });
  if (!status) GTEST_SKIP() << "root cannot be given up here";
  EXPECT_EQ(*status, error::path_file_access_error);
}

// Writing where the permissions refuse some step, as a user they bind: the
// same errors at the same moments as ever, and where no file can be made
// beside a writable file, it is written in place.
TEST_F(PosixFiles, PermissionsThatRefuseWriting) {
  if (geteuid() == 0) {
    ASSERT_EQ(chown(".", unprivileged_user, unprivileged_user), 0);
  }
  put_file("ronly.ovl", "old");
  fs::permissions("ronly.ovl", fs::perms(0444));
  fs::create_directory("closed");
  put_file("closed/open.ovl", "old");
  fs::permissions("closed/open.ovl", fs::perms(0666));
  fs::permissions("closed", fs::perms(0555));
  // Sticky, as /tmp is: only the owner of a file may rename over it.
  fs::create_directory("sticky");
  put_file("sticky/theirs.ovl", "old");
  fs::permissions("sticky/theirs.ovl", fs::perms(0666));
  fs::permissions("sticky", fs::perms(01777));
  const struct {
    const char* name;
    mode_t umask;
    std::uint16_t error;
    const char* path;     // the file looked at afterwards
    const char* content;  // its content then; null: it does not exist
  } cases[] = {
      {"ronly.ovl", 022, error::path_file_access_error, "ronly.ovl", "old"},
      {"closed\\new.ovl", 022, error::path_file_access_error, "closed/new.ovl", nullptr},
      {"closed\\open.ovl", 022, 0, "closed/open.ovl", "new\r\n"},
      {"sticky\\theirs.ovl", 022, 0, "sticky/theirs.ovl", "new\r\n"},
      // Bits that refuse writing to the new file refuse the opening.
      {"nowrite.ovl", 0222, error::path_file_access_error, "nowrite.ovl", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::set<std::string> names_before = names_here();
    const std::optional<int> status = status_without_root([&] {
      umask(c.umask);
      return support::error_of([&] {
               files::open_file(support::literal_of(c.name), 2, Mode::writing);
               files::write_text(2, support::literal_of("new"), true);
               files::close_file(2);
             })
          .value_or(0);
    });
    if (!status) GTEST_SKIP() << "root cannot be given up here";
    EXPECT_EQ(*status, c.error);
    if (c.content == nullptr) {
      EXPECT_FALSE(fs::exists(c.path));
    } else {
      EXPECT_EQ(content_of(c.path), c.content);
    }
    EXPECT_EQ(names_here(), names_before);
  }
  EXPECT_EQ(fs::directory_iterator("closed")->path().filename(), "open.ovl") << "nothing left beside it";
  fs::permissions("closed", fs::perms(0755));
}

TEST_F(PosixFiles, WrittenLinesReadBack) {
  // The mode of a new file depends on the process's mask. Fixing it at 022 makes the 0644 checked
  // below independent of how the tests are started.
  const mode_t previous_mask = umask(022);
  files::open_file(support::literal_of("Track.ovl"), 2, Mode::writing);
  files::write_text(2, support::literal_of("first line"), true);
  // With their line ends the two lines take 12 and 702 bytes, so the second one runs across a
  // 512-byte block both when written and when read.
  files::write_text(2, support::literal_of(std::string_view(std::string(700, 'x'))), true);
  files::close_file(2);
  umask(previous_mask);
  EXPECT_EQ(fs::status("Track.ovl").permissions(), fs::perms(0644)) << "the name keeps its case";

  // This counts on a file system that tells upper from lower case.
  EXPECT_RAISES(files::open_file(support::literal_of("track.ovl"), 1, Mode::reading), error::file_not_found)
      << "another file on this host, whatever the full path says";
  files::open_file(support::literal_of("Track.ovl"), 1, Mode::reading);
  EXPECT_EQ(support::consume(files::read_item(1)), "first line");
  EXPECT_EQ(files::at_end(1), 0);
  EXPECT_EQ(support::consume(files::read_item(1)), std::string(700, 'x'));
  EXPECT_EQ(files::at_end(1), -1);
}

TEST_F(PosixFiles, LongerOldFileHoldsOnlyTheNewBytes) {
  put_file("log.ovl", std::string(2000, 'z'));
  files::open_file(support::literal_of("log.ovl"), 2, Mode::writing);
  files::write_text(2, support::literal_of("new"), true);
  files::write_text(2, support::literal_of(std::string_view(std::string(600, 'n'))), false);
  EXPECT_EQ(content_of("log.ovl"), std::string(2000, 'z')) << "untouched until the close";
  files::close_file(2);
  EXPECT_EQ(content_of("log.ovl"), "new\r\n" + std::string(600, 'n'));
  EXPECT_EQ(names_here(), std::set<std::string>{"log.ovl"});
}

// The new file takes the place of the file that the name ends at, with its
// permission bits; a new name gets 0666 less the umask; another hard link
// of the old file keeps the old content.
TEST_F(PosixFiles, TheNewFileTakesThePlaceOfTheOld) {
  const struct {
    const char* title;
    mode_t old_mode;  // 0: no file of the name
    mode_t umask;
    mode_t mode;  // of the new file
  } cases[] = {
      {"mode 0600", 0600, 022, 0600},        {"mode 0644", 0644, 077, 0644},
      {"mode 0751", 0751, 022, 0751},        {"new under umask 077", 0, 077, 0600},
      {"new under umask 022", 0, 022, 0644},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    fs::remove("log.ovl");
    if (c.old_mode != 0) {
      put_file("log.ovl", "old");
      ASSERT_EQ(chmod("log.ovl", c.old_mode), 0);
    }
    const mode_t previous_mask = umask(c.umask);
    files::open_file(support::literal_of("log.ovl"), 2, Mode::writing);
    files::write_text(2, support::literal_of("new"), true);
    files::close_file(2);
    umask(previous_mask);
    EXPECT_EQ(content_of("log.ovl"), "new\r\n");
    EXPECT_EQ(permissions_of("log.ovl"), c.mode);
    EXPECT_EQ(names_here(), std::set<std::string>{"log.ovl"});
  }

  // The owner and group carry over where the process may give them: as root.
  if (geteuid() == 0) {
    put_file("theirs.ovl", "old");
    ASSERT_EQ(chown("theirs.ovl", unprivileged_user, unprivileged_user), 0);
    files::open_file(support::literal_of("theirs.ovl"), 2, Mode::writing);
    files::close_file(2);
    struct stat status {};
    ASSERT_EQ(::stat("theirs.ovl", &status), 0);
    EXPECT_EQ(status.st_uid, unprivileged_user);
    EXPECT_EQ(status.st_gid, unprivileged_user);
    fs::remove("theirs.ovl");
  }

  fs::create_directory("maps");
  put_file("maps/track.ovl", "old");
  fs::create_symlink("maps/track.ovl", "link.ovl");
  fs::create_symlink("missing/none.ovl", "dangling.ovl");
  fs::create_symlink("maps/fresh.ovl", "fresh.ovl");
  fs::create_hard_link("log.ovl", "other-link.ovl");
  for (const char* name : {"link.ovl", "fresh.ovl", "log.ovl"}) {
    files::open_file(support::literal_of(name), 2, Mode::writing);
    files::write_text(2, support::literal_of(name), true);
    files::close_file(2);
  }
  EXPECT_TRUE(fs::is_symlink("link.ovl"));
  EXPECT_EQ(content_of("maps/track.ovl"), "link.ovl\r\n");
  EXPECT_TRUE(fs::is_symlink("fresh.ovl"));
  EXPECT_EQ(content_of("maps/fresh.ovl"), "fresh.ovl\r\n");
  EXPECT_EQ(content_of("log.ovl"), "log.ovl\r\n");
  EXPECT_EQ(content_of("other-link.ovl"), "new\r\n") << "the other name keeps the old file";
  EXPECT_RAISES(files::open_file(support::literal_of("dangling.ovl"), 2, Mode::writing),
                error::file_not_found)
      << "as ever: the link's directory is there";
  EXPECT_EQ(names_here(), (std::set<std::string>{"dangling.ovl", "fresh.ovl", "link.ovl", "log.ovl", "maps",
                                                 "other-link.ovl"}));
  EXPECT_EQ(std::distance(fs::directory_iterator("maps"), fs::directory_iterator()), 2);
}

// The closing steps, a failing write-out and a failing open after the
// file was made leave the name as it was and nothing beside it.
TEST_F(PosixFiles, AFailureLeavesTheOldFileAndNothingBeside) {
  put_file("log.ovl", "old");
  const mode_t old_mode = permissions_of("log.ovl");
  for (const char* name : {"log.ovl", "new.ovl"}) {
    SCOPED_TRACE(name);
    files::open_file(support::literal_of(name), 2, Mode::writing);
    files::write_text(2, support::literal_of(std::string_view(std::string(1500, 'n'))), true);
    files::close_all_files();
    EXPECT_EQ(names_here(), std::set<std::string>{"log.ovl"});
    EXPECT_EQ(content_of("log.ovl"), "old");
    EXPECT_EQ(permissions_of("log.ovl"), old_mode);
  }
}

TEST_F(PosixFiles, FileSizeLimitFailsTheSecondBlockAndTheOldFileStays) {
  put_file("limited.ovl", "old");
  const int status = exit_status_of([] {
    // At its default, as a shell leaves it: the host takes back the signal of its own write.
    signal(SIGXFSZ, SIG_DFL);
    const rlimit limit{files::disk_buffer_size, files::disk_buffer_size};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 100;
    const auto raised = support::error_of([] {
      files::open_file(support::literal_of("limited.ovl"), 2, Mode::writing);
      files::write_text(2, support::literal_of(std::string_view(std::string(600, 'a'))), false);
      files::close_file(2);
    });
    return raised ? static_cast<int>(*raised) : 101;
  });
  EXPECT_EQ(status, error::disk_full);
  EXPECT_EQ(content_of("limited.ovl"), "old");
  EXPECT_EQ(names_here(), std::set<std::string>{"limited.ovl"});
}

// A current directory deeper than the host's path limit: a relative name
// opens all the same, for reading and for writing beside it.
TEST_F(PosixFiles, ACurrentDirectoryDeeperThanThePathLimit) {
  const std::string step(200, 'd');
  int depth = 0;
  for (; depth * (step.size() + 1) <= PATH_MAX; ++depth) {
    ASSERT_EQ(mkdir(step.c_str(), 0700), 0);
    ASSERT_EQ(chdir(step.c_str()), 0);
  }
  put_file("ride.txt", "abc\r\n");
  put_file("ride.ovl", "old");
  const auto end = support::end_of([] {
    files::open_file(support::literal_of("ride.txt"), 1, Mode::reading);
    EXPECT_EQ(support::consume(files::read_item(1)), "abc");
    files::close_file(1);
    files::open_file(support::literal_of("ride.ovl"), 2, Mode::writing);
    files::write_text(2, support::literal_of("new"), true);
    files::close_file(2);
  });
  EXPECT_FALSE(end) << "ended with " << end->error_value;
  EXPECT_EQ(content_of("ride.ovl"), "new\r\n");
  EXPECT_EQ(names_here(), (std::set<std::string>{"ride.ovl", "ride.txt"}));
  // Taken down step by step: the whole path is too long for one call.
  ::unlink("ride.txt");
  ::unlink("ride.ovl");
  for (; depth > 0; --depth) {
    ASSERT_EQ(chdir(".."), 0);
    ASSERT_EQ(rmdir(step.c_str()), 0);
  }
}

TEST_F(PosixFiles, CharacterDeviceAndPipes) {
  files::open_file(support::literal_of("\\dev\\null"), 2, Mode::writing);
  files::write_text(2, support::literal_of("gone"), true);
  files::close_file(2);
  files::open_file(support::literal_of("\\dev\\null"), 1, Mode::reading);
  // The null device gives no bytes at the first read, which is the end of the data before any
  // item.
  EXPECT_RAISES(files::read_item(1), error::input_past_end);
  files::close_file(1);

  // A pipe reads like a file, end mark included.
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  // Opening a FIFO for one direction waits until the other is opened as well, so the writer has to
  // be a second process, started before the open below.
  const pid_t writer = fork();
  if (writer == 0) {
    const int fd = open("pipe", O_WRONLY);
    const std::string_view bytes(
        "abc\r\n\x1A"
        "def");
    _exit(write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) ? 0 : 1);
  }
  files::open_file(support::literal_of("pipe"), 1, Mode::reading);
  EXPECT_EQ(support::consume(files::read_item(1)), "abc");
  // The end mark follows the line end directly, so the data is over although "def" is still in the
  // pipe.
  EXPECT_EQ(files::at_end(1), -1);
  files::close_file(1);
  waitpid(writer, nullptr, 0);

  // A pipe whose reader has gone: an input/output error, and the process lives on.
  const pid_t reader = fork();
  // The reader only opens the pipe, which lets the open for writing below succeed, and leaves at
  // once.
  if (reader == 0) _exit(open("pipe", O_RDONLY) >= 0 ? 0 : 1);
  files::open_file(support::literal_of("pipe"), 2, Mode::writing);
  // Waiting here makes sure that the read end is closed. Before that, the write could still
  // succeed into the pipe's own buffer.
  waitpid(reader, nullptr, 0);
  // 600 bytes are more than the channel's buffer holds, so the pipe is written to within this call
  // and not first at the close.
  EXPECT_RAISES(files::write_text(2, support::literal_of(std::string_view(std::string(600, 'p'))), false),
                error::device_io_error);
  sigset_t pending;
  sigpending(&pending);
  // A write without a reader also sends SIGPIPE. If it were only blocked and left pending, it
  // would strike as soon as it was unblocked.
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

}  // namespace

namespace {

// A termination watch that the test sets: a value and a pipe, as the
// signal handlers keep them.
class TestWatch final : public files::TerminationWatch {
 public:
  TestWatch() {
    // Without O_NONBLOCK, the reading loop in clear would wait for ever once the pipe is empty.
    if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe2");
  }
  ~TestWatch() {
    close(pipe_[0]);
    close(pipe_[1]);
  }
  // A copy would close the same two descriptors a second time.
  TestWatch(const TestWatch&) = delete;
  TestWatch& operator=(const TestWatch&) = delete;

  // The read end becomes readable once a signal is noted and stays so until clear, so a wait on a
  // file can watch it as well.
  int termination_descriptor() const override { return pipe_[0]; }
  int termination_signal() const override { return noted_.load(); }
  // As a signal handler notes it; also interrupts a system call of
  // `thread` (SIGUSR1, whose handler does not restart it).
  void note(int signal_number, pthread_t thread) {
    // The number is stored before the byte is written and the thread interrupted, so whoever is
    // woken by either finds it set.
    noted_.store(signal_number);
    [[maybe_unused]] const ssize_t written = write(pipe_[1], "x", 1);
    pthread_kill(thread, SIGUSR1);
  }

  // No signal noted again.
  void clear() {
    noted_.store(0);
    char bytes[16];
    while (read(pipe_[0], bytes, sizeof bytes) > 0) {
    }
  }

 private:
  int pipe_[2] = {-1, -1};
  // Atomic because note runs on the signalling thread while the waiting thread reads the value.
  std::atomic<int> noted_{0};
};

// A handler that does nothing is needed, since a signal that is ignored would not interrupt a
// system call.
void ignore_signal(int) {}

enum class Wait {
  open_fifo_without_writer,
  read_silent_fifo,
  read_zero_device,
  write_unread_fifo,
  create_fifo_without_reader
};

class PosixFilesInterrupted : public PosixFiles {
 protected:
  void SetUp() override {
    PosixFiles::SetUp();
    struct sigaction interrupting {};
    // The flags stay zero, without SA_RESTART, so an interrupted call returns with EINTR instead
    // of going on by itself.
    interrupting.sa_handler = ignore_signal;
    sigemptyset(&interrupting.sa_mask);
    sigaction(SIGUSR1, &interrupting, &previous_usr1_);
  }
  void TearDown() override {
    sigaction(SIGUSR1, &previous_usr1_, nullptr);
    PosixFiles::TearDown();
  }

  TestWatch watch;
  // Declared after the watch it refers to, and so destroyed before it.
  files::ScopedTerminationWatch watching{watch};
  struct sigaction previous_usr1_ {};
};

// The channel step that keeps the run waiting (or busy) for ever.
void wait_in(Wait wait) {
  switch (wait) {
    case Wait::open_fifo_without_writer:
      files::open_file(support::literal_of("pipe"), 1, Mode::reading);
      break;
    case Wait::read_silent_fifo:
    case Wait::read_zero_device:
      // The zero device never makes the reader wait: it delivers NULs without end, which are
      // dropped and complete no item. Only a look at the watch between reads can stop that run.
      files::open_file(support::literal_of(wait == Wait::read_zero_device ? "\\dev\\zero" : "pipe"), 1,
                       Mode::reading);
      files::read_item(1);
      break;
    case Wait::write_unread_fifo:
      files::open_file(support::literal_of("pipe"), 2, Mode::writing);
      // Left only by what write_text throws, so no break follows. Nobody empties the FIFO, which
      // fills up until a write has to wait.
      for (;;) files::write_text(2, support::literal_of(std::string_view(std::string(4096, 'w'))), true);
    case Wait::create_fifo_without_reader:
      files::open_file(support::literal_of("pipe"), 2, Mode::writing);
      break;
  }
}

TEST_F(PosixFilesInterrupted, ATerminatingSignalEndsEveryWaitOnAFileBySignal) {
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  const struct {
    const char* name;
    Wait wait;
  } cases[] = {
      {"open of a FIFO without a writer", Wait::open_fifo_without_writer},
      {"read of a FIFO whose writer is silent", Wait::read_silent_fifo},
      {"read of /dev/zero", Wait::read_zero_device},
      {"write into a FIFO that nobody reads", Wait::write_unread_fifo},
      {"open for writing of a FIFO without a reader", Wait::create_fifo_without_reader},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Held open for reading and writing, so that opening the FIFO does not
    // wait where the case is not about that; it reads and writes nothing.
    const bool holds_fifo = c.wait == Wait::read_silent_fifo || c.wait == Wait::write_unread_fifo;
    const int other_end = holds_fifo ? open("pipe", O_RDWR | O_CLOEXEC) : -1;
    const pthread_t waiting = pthread_self();
    std::thread signaller([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      watch.note(SIGTERM, waiting);
    });
    const std::optional<base::ProgramEnd> end = support::end_of([&] { wait_in(c.wait); });
    signaller.join();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->cause, base::EndCause::signal);
    EXPECT_EQ(end->signal_number, SIGTERM);
    files::close_all_files();
    if (other_end >= 0) close(other_end);
    watch.clear();
  }
}

TEST_F(PosixFilesInterrupted, ASignalNotedBeforeTheCallIsSeenAndAFileWrittenBesideIsThrownAway) {
  put_file("log.txt", "abc\r\n");
  files::open_file(support::literal_of("log.txt"), 1, Mode::reading);
  files::open_file(support::literal_of("log.ovl"), 2, Mode::writing);
  files::write_text(2, support::literal_of("kept"), true);
  watch.note(SIGHUP, pthread_self());
  const std::optional<base::ProgramEnd> end = support::end_of([] { files::read_item(1); });
  ASSERT_TRUE(end);
  EXPECT_EQ(end->cause, base::EndCause::signal);
  EXPECT_EQ(end->signal_number, SIGHUP);
  EXPECT_EQ(
      support::end_of([] { files::open_file(support::literal_of("log.txt"), 3, Mode::reading); })->cause,
      base::EndCause::signal);
  // Its close ends the run by the signal: the name stays as it was.
  const std::optional<base::ProgramEnd> at_close = support::end_of([] { files::close_file(2); });
  ASSERT_TRUE(at_close);
  EXPECT_EQ(at_close->cause, base::EndCause::signal);
  EXPECT_FALSE(fs::exists("log.ovl"));
  EXPECT_NO_RAISE(files::close_all_files());
  EXPECT_EQ(names_here(), std::set<std::string>{"log.txt"});
}

}  // namespace
