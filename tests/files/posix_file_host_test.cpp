// Channels on real files in a temporary directory, through the POSIX host.
#include <fcntl.h>
#include <gtest/gtest.h>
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
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put_file(const fs::path& path, std::string_view content) {
  std::ofstream(path, std::ios::binary) << content;
}

// Runs `child` in a forked process and gives its exit status.
template <class Child>
int exit_status_of(Child&& child) {
  const pid_t pid = fork();
  if (pid == 0) _exit(child());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
}

// Each test works in a fresh temporary directory that is the current one.
class PosixFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "spur7-files-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    previous_ = fs::current_path();
    fs::current_path(directory_);
  }
  void TearDown() override {
    while (support::error_of([] { files::close_all_files(); })) {
    }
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
  EXPECT_FALSE(fs::exists("nodir"));
}

TEST_F(PosixFiles, UnreadableFileIsAnAccessError) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  put_file("locked.txt", "x");
  fs::permissions("locked.txt", fs::perms::none);
  EXPECT_RAISES(files::open_file(support::literal_of("locked.txt"), 1, Mode::reading),
                error::path_file_access_error);
}

TEST_F(PosixFiles, WrittenLinesReadBack) {
  const mode_t previous_mask = umask(022);
  files::open_file(support::literal_of("Track.ovl"), 2, Mode::writing);
  files::write_text(2, support::literal_of("first line"), true);
  files::write_text(2, support::literal_of(std::string_view(std::string(700, 'x'))), true);
  files::close_file(2);
  umask(previous_mask);
  EXPECT_EQ(fs::status("Track.ovl").permissions(), fs::perms(0644)) << "the name keeps its case";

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
  EXPECT_EQ(fs::file_size("log.ovl"), 2000u) << "not cut at opening";
  files::close_file(2);
  EXPECT_EQ(content_of("log.ovl"), "new\r\n");
}

TEST_F(PosixFiles, FileSizeLimitFailsTheSecondBlock) {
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
  EXPECT_EQ(content_of("limited.ovl"), std::string(512, 'a'));
}

TEST_F(PosixFiles, CharacterDeviceAndPipes) {
  files::open_file(support::literal_of("\\dev\\null"), 2, Mode::writing);
  files::write_text(2, support::literal_of("gone"), true);
  files::close_file(2);
  files::open_file(support::literal_of("\\dev\\null"), 1, Mode::reading);
  EXPECT_RAISES(files::read_item(1), error::input_past_end);
  files::close_file(1);

  // A pipe reads like a file, end mark included.
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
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
  EXPECT_EQ(files::at_end(1), -1);
  files::close_file(1);
  waitpid(writer, nullptr, 0);

  // A pipe whose reader has gone: an input/output error, and the process lives on.
  const pid_t reader = fork();
  if (reader == 0) _exit(open("pipe", O_RDONLY) >= 0 ? 0 : 1);
  files::open_file(support::literal_of("pipe"), 2, Mode::writing);
  waitpid(reader, nullptr, 0);
  EXPECT_RAISES(files::write_text(2, support::literal_of(std::string_view(std::string(600, 'p'))), false),
                error::device_io_error);
  sigset_t pending;
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

}  // namespace

namespace {

// A termination watch that the test sets: a value and a pipe, as the
// signal handlers keep them.
class TestWatch final : public files::TerminationWatch {
 public:
  TestWatch() {
    if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe2");
  }
  ~TestWatch() {
    close(pipe_[0]);
    close(pipe_[1]);
  }
  TestWatch(const TestWatch&) = delete;
  TestWatch& operator=(const TestWatch&) = delete;

  int termination_descriptor() const override { return pipe_[0]; }
  int termination_signal() const override { return noted_.load(); }
  // As a signal handler notes it; also interrupts a system call of
  // `thread` (SIGUSR1, whose handler does not restart it).
  void note(int signal_number, pthread_t thread) {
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
  std::atomic<int> noted_{0};
};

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
    interrupting.sa_handler = ignore_signal;
    sigemptyset(&interrupting.sa_mask);
    sigaction(SIGUSR1, &interrupting, &previous_usr1_);
  }
  void TearDown() override {
    sigaction(SIGUSR1, &previous_usr1_, nullptr);
    PosixFiles::TearDown();
  }

  TestWatch watch;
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
      files::open_file(support::literal_of(wait == Wait::read_zero_device ? "\\dev\\zero" : "pipe"), 1,
                       Mode::reading);
      files::read_item(1);
      break;
    case Wait::write_unread_fifo:
      files::open_file(support::literal_of("pipe"), 2, Mode::writing);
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

TEST_F(PosixFilesInterrupted, ASignalNotedBeforeTheCallIsSeenAndADiskFileIsStillWrittenOut) {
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
  // The closing steps write out what a disk file's channel holds.
  EXPECT_NO_RAISE(files::close_all_files());
  EXPECT_EQ(content_of("log.ovl"), "kept\r\n");
}

}  // namespace
