#include "files/posix_file_host.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace files {
namespace {

HostFailure failure_of(int error_number) {
  switch (error_number) {
    case ENOENT: return HostFailure::file_not_found;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG: return HostFailure::path_not_found;
    case EACCES:
    case EPERM: return HostFailure::access_denied;
    case EISDIR: return HostFailure::is_directory;
    case EROFS: return HostFailure::read_only;
    case ETXTBSY:
    case EBUSY:
    case EAGAIN: return HostFailure::locked;
    case EMFILE:
    case ENFILE: return HostFailure::no_handle;
    case ENOSPC:
    case EFBIG:
    case EDQUOT: return HostFailure::no_space;
    case EIO: return HostFailure::io_error;
    case ENOMEDIUM: return HostFailure::no_medium;
    case EMEDIUMTYPE: return HostFailure::wrong_medium;
    case ENXIO:
    case ENODEV: return HostFailure::no_device;
    case EPIPE: return HostFailure::broken_pipe;
    default: return HostFailure::other;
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

bool terminating() { return noted_termination() != 0; }

// Serves a stop that the watch in place has noted while a call waited.
void serve_stop(const TerminationWatch* watch) {
  if (watch != nullptr) watch->serve_stop();
}

// Whether the watch in place has noted a stop that is not served yet.
bool stop_noted(const TerminationWatch* watch) {
  pollfd stop{watch != nullptr ? watch->stop_descriptor() : -1, POLLIN, 0};
  return stop.fd >= 0 && ::poll(&stop, 1, 0) == 1;
}

// Waits until the handle is ready for `events` (or reports a hang-up or an
// error, which the next transfer shows) or a terminating signal is noted:
// false for the latter. The watch's descriptor stays readable once a signal
// is noted, so one that came just before the wait ends it too. The screen
// is shown before the wait, and a stop is served during it.
bool wait_ready(Handle handle, short events) {
  const TerminationWatch* watch = termination_watch();
  if (terminating()) return false;
  if (watch != nullptr) watch->before_wait();
  pollfd watched[3] = {{handle, events, 0},
                       {watch != nullptr ? watch->termination_descriptor() : -1, POLLIN, 0},
                       {watch != nullptr ? watch->stop_descriptor() : -1, POLLIN, 0}};
  for (;;) {
    if (terminating()) return false;
    const int ready = ::poll(watched, 3, -1);
    if (ready < 0 && errno != EINTR) return true;
    if (ready < 0) continue;
    if (watched[1].revents != 0) return false;
    if (watched[2].revents != 0) {
      serve_stop(watch);
      continue;
    }
    if (watched[0].revents != 0) return true;
  }
}

bool is_nonblocking(Handle handle) {
  const int flags = ::fcntl(handle, F_GETFL);
  return flags >= 0 && (flags & O_NONBLOCK) != 0;
}

// The type of an open handle; 0 when the system cannot tell.
mode_t type_of(Handle handle) {
  struct stat status {};
  return ::fstat(handle, &status) == 0 ? status.st_mode & S_IFMT : 0;
}

// Leaves a disk file blocking as it always is; on everything else a
// transfer that would block comes back, to be waited for in wait_ready.
// `flags` are the status flags the handle was opened with; they are set
// only where the wanted ones differ.
void settle_blocking_mode(Handle handle, mode_t type, int flags) {
  const int wanted = type == S_IFREG || type == S_IFDIR ? flags & ~O_NONBLOCK : flags | O_NONBLOCK;
  if (wanted != flags) ::fcntl(handle, F_SETFL, wanted);
}

Opened failed_open(const std::string& path, int error_number) {
  if (error_number == ENOENT) return {-1, failure_of_missing(path)};
  return {-1, failure_of(error_number)};
}

// Opening never blocks: a FIFO that has no writer yet is waited for until
// one has come and written or gone again (what a blocking open and the
// first read would wait for), beside the termination watch.
Opened open_path_for_reading(const std::string& path) {
  if (terminating()) return {-1, HostFailure::interrupted};
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return failed_open(path, errno);
  const mode_t type = type_of(fd);
  if (type == S_IFDIR) {
    ::close(fd);
    return {-1, HostFailure::is_directory};
  }
  if (type == S_IFIFO && !wait_ready(fd, POLLIN)) {
    ::close(fd);
    return {-1, HostFailure::interrupted};
  }
  settle_blocking_mode(fd, type, O_RDONLY | O_NONBLOCK);
  return {fd, HostFailure::none};
}

// A FIFO without a reader cannot be opened for writing without blocking
// (ENXIO), and a reader cannot be waited for: the blocking open is
// interrupted by a terminating signal or a stop (their handlers do not
// restart calls), and a stop is served before it goes on. A signal that
// lands between the check and the open is seen by the next check of the
// run, once a reader has come.
Opened open_path_for_writing(const std::string& path, int flags) {
  if (terminating()) return {-1, HostFailure::interrupted};
  int status_flags = (flags & ~O_CREAT) | O_NONBLOCK;
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 && errno == ENXIO) {
    status_flags &= ~O_NONBLOCK;
    const TerminationWatch* watch = termination_watch();
    if (watch != nullptr && !terminating()) watch->before_wait();
    for (;;) {
      if (stop_noted(watch)) serve_stop(watch);
      if (terminating()) return {-1, HostFailure::interrupted};
      fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, 0666);
      if (fd >= 0 || errno != EINTR) break;
    }
  }
  if (fd < 0) return failed_open(path, errno);
  settle_blocking_mode(fd, type_of(fd), status_flags);
  return {fd, HostFailure::none};
}

// Blocks SIGPIPE and SIGXFSZ around one write and takes back the signal
// that the write raised, so that a reader that has gone shows as EPIPE only
// and a write beyond the file-size limit as EFBIG (a short write).
class WriteSignalsHeld {
 public:
  WriteSignalsHeld() {
    sigemptyset(&held_);
    sigaddset(&held_, SIGPIPE);
    sigaddset(&held_, SIGXFSZ);
    pthread_sigmask(SIG_BLOCK, &held_, &previous_);
    sigpending(&pending_before_);
  }
  ~WriteSignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  WriteSignalsHeld(const WriteSignalsHeld&) = delete;
  WriteSignalsHeld& operator=(const WriteSignalsHeld&) = delete;

  // Takes back the signal that a write failing with `error_number` raised,
  // unless it was pending before.
  void take_back_own_signal(int error_number) {
    const int signal_number = error_number == EPIPE ? SIGPIPE : error_number == EFBIG ? SIGXFSZ : 0;
    if (signal_number == 0 || sigismember(&pending_before_, signal_number) == 1) return;
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    const timespec no_wait{};
    while (sigtimedwait(&only, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
  }

 private:
  sigset_t held_{};
  sigset_t previous_{};
  sigset_t pending_before_{};
};

}  // namespace

namespace {

// The part of `path` up to and with its last "/"; empty when it has none.
std::string_view directory_part(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

// The name by which the host reaches `path`: the path itself, or, when it is
// longer than the host takes, the same file named relative to the current
// directory (which a current directory deeper than that limit needs). The
// current directory as getcwd has it is physical, so ".." steps up from it
// as the full path's rules did.
std::string reachable(const std::string& path) {
  if (path.size() < PATH_MAX) return path;
  std::string directory(PATH_MAX, '\0');
  while (::getcwd(directory.data(), directory.size()) == nullptr) {
    if (errno != ERANGE) return path;
    directory.resize(directory.size() * 2);
  }
  directory.resize(directory.find('\0'));
  if (directory.empty() || directory == "/" || !path.starts_with('/')) return path;
  // The directories common to both end at `common`, a "/" of each or the
  // current directory's end.
  const std::size_t same = static_cast<std::size_t>(
      std::mismatch(directory.begin(), directory.end(), path.begin(), path.end()).first - directory.begin());
  const std::size_t common = same == directory.size() && same < path.size() && path[same] == '/'
                                 ? same
                                 : directory.rfind('/', same - 1);
  std::string relative;
  for (std::size_t at = common; at < directory.size(); ++at) {
    if (directory[at] == '/') relative += "../";
  }
  relative.append(path, common + 1);
  return relative.size() < path.size() ? relative : path;
}

// The name that a chain of symbolic links starting at `path` ends at (the
// file they point to, which need not exist); `path` itself when it is no
// link.
std::string end_of_links(std::string path) {
  constexpr int max_links = 40;  // as many as the system itself follows
  std::string target(256, '\0');
  for (int links = 0; links < max_links; ++links) {
    ssize_t length;
    while ((length = ::readlink(path.c_str(), target.data(), target.size())) ==
           static_cast<ssize_t>(target.size())) {
      target.resize(target.size() * 2);
    }
    if (length < 0) break;
    const std::string_view link(target.data(), static_cast<std::size_t>(length));
    path = link.starts_with('/') ? std::string(link) : std::string(directory_part(path)).append(link);
  }
  return path;
}

// A file being written beside the name it is to take.
struct WrittenBeside {
  Handle handle;
  std::string new_name;
  std::string target;
};

// The handles open on files written beside their names.
std::vector<WrittenBeside> written_beside;

// Creates a new, empty file for writing beside `target`, in the same
// directory, with the permission bits `mode` less the umask; gives its
// name in `name`. -1, errno set, when no file can be made there. The name
// is hidden and holds the process number, so two runs never meet on one.
Handle create_beside(const std::string& target, mode_t mode, std::string& name) {
  static unsigned serial = 0;
  const std::string_view directory = directory_part(target);
  const std::string stem =
      std::string(directory) + "." + target.substr(directory.size()) + "." + std::to_string(::getpid()) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = stem + std::to_string(serial++);
    int fd;
    do {
      fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Whether a new file beside `target`, the file described by `file`, may
// take its place: in a directory with the sticky bit only the owner of the
// file or of the directory (or the superuser) may rename over it.
bool may_take_place(const std::string& target, const struct stat& file) {
  const uid_t user = ::geteuid();
  if (user == 0 || file.st_uid == user) return true;
  const std::string_view part = directory_part(target);
  const std::string directory = part.empty() ? "." : std::string(part);
  struct stat status {};
  return ::stat(directory.c_str(), &status) == 0 &&
         ((status.st_mode & S_ISVTX) == 0 || status.st_uid == user);
}

Opened opened_beside(Handle handle, std::string new_name, std::string target) {
  written_beside.push_back({handle, std::move(new_name), std::move(target)});
  return {handle, HostFailure::none, true};
}

}  // namespace

Opened PosixFileHost::open_for_reading(const std::string& path) {
  return open_path_for_reading(reachable(path));
}

// A regular file is written beside its name, as the file the name ends at
// (through any symbolic links), with its permission bits and, where the
// process may give them, its owner and group. Where no file can be made
// beside it, it is written in place.
Opened PosixFileHost::open_for_writing(const std::string& path) {
  const std::string name = reachable(path);
  const Opened opened = open_path_for_writing(name, O_WRONLY);
  struct stat status {};
  if (opened.failure != HostFailure::none || ::fstat(opened.handle, &status) != 0 ||
      !S_ISREG(status.st_mode)) {
    return opened;
  }
  std::string target = end_of_links(name);
  if (!may_take_place(target, status)) return opened;
  std::string new_name;
  const Handle handle = create_beside(target, S_IRUSR | S_IWUSR, new_name);
  if (handle < 0) return opened;
  // The owner first: a change of owner clears the set-user and set-group bits.
  [[maybe_unused]] const int owned = ::fchown(handle, status.st_uid, status.st_gid);
  [[maybe_unused]] const int moded = ::fchmod(handle, status.st_mode & 07777);
  ::close(opened.handle);
  return opened_beside(handle, std::move(new_name), std::move(target));
}

// The new file is made beside the name (beside the file that a dangling
// symbolic link names). The permission bits that the umask leaves may
// refuse writing it: that refuses the opening, as opening a file created in
// place again for writing would. Where no file can be made beside it, it is
// created in place.
Opened PosixFileHost::create(const std::string& path) {
  if (terminating()) return {-1, HostFailure::interrupted};
  const std::string name = reachable(path);
  std::string target = end_of_links(name);
  std::string new_name;
  const Handle handle =
      create_beside(target, S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH, new_name);
  if (handle < 0) return open_path_for_writing(name, O_WRONLY | O_CREAT);
  if (::faccessat(AT_FDCWD, new_name.c_str(), W_OK, AT_EACCESS) != 0) {
    const HostFailure failure = failure_of(errno);
    ::close(handle);
    ::unlink(new_name.c_str());
    return {-1, failure};
  }
  return opened_beside(handle, std::move(new_name), std::move(target));
}

namespace {

Opened duplicate(int descriptor) {
  const int fd = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return {-1, failure_of(errno)};
  return {fd, HostFailure::none};
}

std::string reopening_path(int descriptor) { return "/proc/self/fd/" + std::to_string(descriptor); }

FileIdentity identity(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

}  // namespace

Opened PosixFileHost::open_standard_input() {
  const mode_t type = type_of(STDIN_FILENO);
  if (type == 0) return {-1, failure_of(EBADF)};
  if (type == S_IFREG) return duplicate(STDIN_FILENO);
  const Opened reopened = open_path_for_reading(reopening_path(STDIN_FILENO));
  if (reopened.failure == HostFailure::none || reopened.failure == HostFailure::interrupted) return reopened;
  return duplicate(STDIN_FILENO);
}

// A pipe is opened anew only where that does not wait: without a reader,
// the duplicate's writes fail at once as the stream's own would.
Opened PosixFileHost::open_standard_output() {
  const mode_t type = type_of(STDOUT_FILENO);
  if (type == 0) return {-1, failure_of(EBADF)};
  if (type == S_IFREG) return duplicate(STDOUT_FILENO);
  if (terminating()) return {-1, HostFailure::interrupted};
  const int fd = ::open(reopening_path(STDOUT_FILENO).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return duplicate(STDOUT_FILENO);
  settle_blocking_mode(fd, type_of(fd), O_WRONLY | O_NONBLOCK);
  return {fd, HostFailure::none};
}

std::optional<FileIdentity> PosixFileHost::identity_of(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return identity(status);
}

std::optional<FileIdentity> PosixFileHost::identity_of_standard_stream(bool output) {
  struct stat status {};
  if (::fstat(output ? STDOUT_FILENO : STDIN_FILENO, &status) != 0) return std::nullopt;
  return identity(status);
}

// A terminating signal noted after the bytes came also interrupts: so does
// an input of bytes without end (a device like /dev/zero).
Transferred PosixFileHost::read(Handle handle, std::span<std::uint8_t> into) {
  for (;;) {
    if (terminating()) return {0, HostFailure::interrupted};
    const ssize_t count = ::read(handle, into.data(), into.size());
    if (count >= 0) {
      if (terminating()) return {0, HostFailure::interrupted};
      return {static_cast<std::size_t>(count), HostFailure::none};
    }
    if (errno == EINTR) continue;
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && is_nonblocking(handle)) {
      if (!wait_ready(handle, POLLIN)) return {0, HostFailure::interrupted};
      continue;
    }
    return {0, failure_of(errno)};
  }
}

namespace {

// Writes all the bytes; `held`, when there is one, takes back the signal
// that a failing write raised.
Transferred write_all(Handle handle, std::span<const std::uint8_t> bytes, WriteSignalsHeld* held) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t count = ::write(handle, bytes.data() + done, bytes.size() - done);
    if (count < 0) {
      if (errno == EINTR) continue;
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && is_nonblocking(handle)) {
        if (!wait_ready(handle, POLLOUT)) return {done, HostFailure::interrupted};
        continue;
      }
      const int error_number = errno;
      if (held != nullptr) held->take_back_own_signal(error_number);
      return {done, failure_of(error_number)};
    }
    if (count == 0) return {done, HostFailure::no_space};
    done += static_cast<std::size_t>(count);
  }
  return {done, HostFailure::none};
}

}  // namespace

// SIGPIPE and SIGXFSZ are held off around the write unless the watch in
// place ignores them anyway (the run's handlers do): then the write is made
// as it is.
Transferred PosixFileHost::write(Handle handle, std::span<const std::uint8_t> bytes) {
  const TerminationWatch* watch = termination_watch();
  if (watch != nullptr && watch->write_signals_ignored()) return write_all(handle, bytes, nullptr);
  WriteSignalsHeld held;
  return write_all(handle, bytes, &held);
}

HostFailure PosixFileHost::truncate(Handle handle) {
  if (type_of(handle) != S_IFREG) return HostFailure::none;
  int result;
  do {
    result = ::ftruncate(handle, 0);
  } while (result < 0 && errno == EINTR);
  return result == 0 ? HostFailure::none : failure_of(errno);
}

// A file written beside its name takes its place by one rename, which
// replaces the old file whole or not at all; no sync is asked for.
HostFailure PosixFileHost::close(Handle handle, Closing closing) {
  // After EINTR the descriptor is gone all the same on this system.
  HostFailure failure = ::close(handle) == 0 || errno == EINTR ? HostFailure::none : failure_of(errno);
  const auto beside = std::find_if(written_beside.begin(), written_beside.end(),
                                   [&](const WrittenBeside& file) { return file.handle == handle; });
  if (beside == written_beside.end()) return failure;
  const WrittenBeside file = std::move(*beside);
  written_beside.erase(beside);
  if (closing == Closing::keep && failure == HostFailure::none) {
    if (::rename(file.new_name.c_str(), file.target.c_str()) == 0) return HostFailure::none;
    failure = failure_of(errno);
  }
  ::unlink(file.new_name.c_str());
  return failure;
}

bool PosixFileHost::is_character_device(Handle handle) { return type_of(handle) == S_IFCHR; }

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
