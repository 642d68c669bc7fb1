// Preloaded into the program by the tests: the writes into regular files
// above the standard streams misbehave as SPUR7_WRITE_FAULT says.
//   stop        the process stops itself (SIGSTOP) before the first of
//               them, so that a test can act while a file is being written
//   a number    each of them fails with that errno (28 ENOSPC, 5 EIO)
// Every other write is the system's.
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {

bool stopped = false;

bool is_regular_file(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

extern "C" ssize_t write(int fd, const void* bytes, std::size_t count) {
  const char* fault = std::getenv("SPUR7_WRITE_FAULT");
  if (fault != nullptr && fd > STDERR_FILENO && is_regular_file(fd)) {
    if (std::strcmp(fault, "stop") != 0) {
      errno = std::atoi(fault);
      return -1;
    }
    if (!stopped) {
      stopped = true;
      ::kill(::getpid(), SIGSTOP);
    }
  }
  return ::syscall(SYS_write, fd, bytes, count);
}
