#include "files/posix_file_host.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace files {
namespace {

HostFailure failure_of(int error_number) {
  switch (error_number) {
    case ENOENT:
      return HostFailure::file_not_found;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
      return HostFailure::path_not_found;
    case EACCES:
    case EPERM:
      return HostFailure::access_denied;
    case EISDIR:
      return HostFailure::is_directory;
    case EROFS:
      return HostFailure::read_only;
    case ETXTBSY:
    case EBUSY:
    case EAGAIN:
      return HostFailure::locked;
    case EMFILE:
    case ENFILE:
      return HostFailure::no_handle;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return HostFailure::no_space;
    case EIO:
      return HostFailure::io_error;
    case ENOMEDIUM:
      return HostFailure::no_medium;
    case EMEDIUMTYPE:
      return HostFailure::wrong_medium;
    case ENXIO:
    case ENODEV:
      return HostFailure::no_device;
    case EPIPE:
      return HostFailure::broken_pipe;
    default:
      return HostFailure::other;
  }
}

// ENOENT names no particular component: the file is missing when the
// directory that should hold it is there, else the path is.
HostFailure failure_of_missing(const std::string& path) {
  const auto slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  struct stat status {};
  if (::stat(directory.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return HostFailure::file_not_found;
  return HostFailure::path_not_found;
}

Opened open_path(const std::string& path, int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) return {fd, HostFailure::none};
  if (errno == ENOENT) return {-1, failure_of_missing(path)};
  return {-1, failure_of(errno)};
}

bool has_type(Handle handle, mode_t type) {
  struct stat status {};
  return ::fstat(handle, &status) == 0 && (status.st_mode & S_IFMT) == type;
}

// Blocks SIGPIPE around one write and takes back the signal that the write
// raised, so that a reader that has gone shows as EPIPE only.
class SigpipeHeld {
 public:
  SigpipeHeld() {
    sigemptyset(&pipe_only_);
    sigaddset(&pipe_only_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only_, &previous_);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
  }
  ~SigpipeHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SigpipeHeld(const SigpipeHeld&) = delete;
  SigpipeHeld& operator=(const SigpipeHeld&) = delete;

  void take_back_own_signal() {
    if (was_pending_) return;
    const timespec no_wait{};
    while (sigtimedwait(&pipe_only_, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
  }

 private:
  sigset_t pipe_only_{};
  sigset_t previous_{};
  bool was_pending_ = false;
};

}  // namespace

Opened PosixFileHost::open_for_reading(const std::string& path) {
  const Opened opened = open_path(path, O_RDONLY);
  if (opened.failure == HostFailure::none && has_type(opened.handle, S_IFDIR)) {
    ::close(opened.handle);
    return {-1, HostFailure::is_directory};
  }
  return opened;
}

Opened PosixFileHost::open_for_writing(const std::string& path) { return open_path(path, O_WRONLY); }

Opened PosixFileHost::create(const std::string& path) { return open_path(path, O_WRONLY | O_CREAT); }

Transferred PosixFileHost::read(Handle handle, std::span<std::uint8_t> into) {
  ssize_t count;
  do {
    count = ::read(handle, into.data(), into.size());
  } while (count < 0 && errno == EINTR);
  if (count < 0) return {0, failure_of(errno)};
  return {static_cast<std::size_t>(count), HostFailure::none};
}

Transferred PosixFileHost::write(Handle handle, std::span<const std::uint8_t> bytes) {
  SigpipeHeld held;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t count = ::write(handle, bytes.data() + done, bytes.size() - done);
    if (count < 0) {
      if (errno == EINTR) continue;
      const int error_number = errno;
      if (error_number == EPIPE) held.take_back_own_signal();
      return {done, failure_of(error_number)};
    }
    if (count == 0) return {done, HostFailure::no_space};
    done += static_cast<std::size_t>(count);
  }
  return {done, HostFailure::none};
}

HostFailure PosixFileHost::truncate(Handle handle) {
  if (!has_type(handle, S_IFREG)) return HostFailure::none;
  int result;
  do {
    result = ::ftruncate(handle, 0);
  } while (result < 0 && errno == EINTR);
  return result == 0 ? HostFailure::none : failure_of(errno);
}

HostFailure PosixFileHost::close(Handle handle) {
  // After EINTR the descriptor is gone all the same on this system.
  if (::close(handle) == 0 || errno == EINTR) return HostFailure::none;
  return failure_of(errno);
}

bool PosixFileHost::is_character_device(Handle handle) { return has_type(handle, S_IFCHR); }

std::optional<std::string> PosixFileHost::current_directory() {
  std::string directory(256, '\0');
  while (::getcwd(directory.data(), directory.size()) == nullptr) {
    if (errno != ERANGE) return std::nullopt;
    directory.resize(directory.size() * 2);
  }
  directory.resize(directory.find('\0'));
  if (directory.empty() || directory.front() != '/') return std::nullopt;
  return directory;
}

}  // namespace files
