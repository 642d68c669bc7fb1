// What the sequential files need of the system they run on: opening,
// creating, reading, writing, cutting and closing files by handle, putting a
// file written beside its name in its place or throwing it away, telling a
// character device from a file, and the current directory. Failures come back
// as a HostFailure, which the file layer turns into an error code. The real
// host is the thin POSIX layer; tests install their own to record the calls
// or to make any step fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace files {

// Why the host refused a step, in words that do not depend on the host.
enum class HostFailure : std::uint8_t {
  none,
  file_not_found,  // the file does not exist, its directory does
  path_not_found,  // a directory on the way is missing or is not a directory
  access_denied,   // the permissions refuse the step
  is_directory,    // the name is a directory, not a file
  read_only,       // the file system is mounted read-only (a write-protected disk)
  locked,          // a lock, or another program that holds the file, refuses the step
  no_handle,       // no free file handle, in the process or in the system
  no_space,        // the disk is full, or a file-size limit or quota is reached
  io_error,        // the device reported an input/output error
  no_medium,       // the drive holds no medium
  wrong_medium,    // the medium in the drive is of the wrong type
  no_device,       // the device does not exist
  broken_pipe,     // the reading end of a pipe or socket has gone
  interrupted,     // a terminating signal was noted (TerminationWatch): the run is to end
  other,
};
inline constexpr int host_failure_count = static_cast<int>(HostFailure::other) + 1;

using Handle = std::int32_t;

struct Opened {
  Handle handle = -1;
  HostFailure failure = HostFailure::none;
  // Opened for writing: the handle writes a new file beside the name, which
  // takes the name's place only at close with Closing::keep. Otherwise the
  // bytes go into the named file itself as they are written.
  bool beside = false;
};

// What becomes of a file opened for writing beside its name when its handle
// is closed. Nothing, for every other handle.
enum class Closing : std::uint8_t {
  keep,     // the new file takes the name's place, in one step
  discard,  // the new file goes; the name stays as it was before the opening
};

// What tells files apart on the host: the device and the file on it.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

struct Transferred {
  std::size_t count = 0;  // bytes that were read or that reached the file
  HostFailure failure = HostFailure::none;
};

// How a host learns that the run is to end while it opens, reads or writes
// a file that may keep it waiting (a FIFO, a pipe, a terminal, a device) or
// reads bytes that never end an item. The signal handlers provide it; the
// host only asks, and never clears anything.
class TerminationWatch {
 public:
  // A descriptor that becomes readable once a terminating signal is noted
  // and stays readable from then on, to be waited on beside a file.
  virtual int termination_descriptor() const = 0;
  // The terminating signal noted, 0 for none.
  virtual int termination_signal() const = 0;
  // Whether SIGPIPE and SIGXFSZ are ignored by the whole process while the
  // watch is in place: a write that raises either then only fails (EPIPE,
  // or a short write), and the host need not hold them off around it.
  virtual bool write_signals_ignored() const { return false; }

  // A descriptor that becomes readable when a stop (SIGTSTP) is noted, to be
  // waited on beside a file; -1 where stops are not served.
  virtual int stop_descriptor() const { return -1; }
  // Serves a stop noted: the terminal is handed back and the process stops;
  // once continued, it takes the terminal again and paints the screen anew.
  // Leaves stop_descriptor unreadable until the next stop. Throws nothing;
  // a terminating signal noted meanwhile shows in termination_signal.
  virtual void serve_stop() const {}
  // Called once before a wait for a file begins: shows the screen as it
  // stands, so that what the run wrote before the wait is seen during it.
  virtual void before_wait() const {}

 protected:
  ~TerminationWatch() = default;
};

// The rule for every host: once the watch in place (termination_watch())
// reports a terminating signal, each open, read and write that would wait
// for another program, and each read, gives HostFailure::interrupted instead
// of its result, whether the signal came before the call or while it waited;
// the channels then end the run by that signal. A write into a disk file
// never waits, so it goes on: the channels then throw away a file written
// beside its name, and the closing steps write out what the others hold. A
// call that waits asks the watch's before_wait first, and serves each stop
// that the watch notes while it waits (serve_stop).
class FileHost {
 public:
  virtual ~FileHost() = default;

  // Opens an existing file for reading only. A directory is refused.
  virtual Opened open_for_reading(const std::string& path) = 0;
  // Opens an existing file for writing only; its content stays as it is. A
  // host may open a regular file beside its name (Opened::beside), so that
  // its content stays until the new one is whole.
  virtual Opened open_for_writing(const std::string& path) = 0;
  // Opens for writing a file of a name where there is none, created now or,
  // beside its name, at the close that keeps it.
  virtual Opened create(const std::string& path) = 0;
  // A handle of its own on the process's standard input, or output, for as
  // long as it is open: closing it leaves the stream open. A regular file is
  // read or written from where the stream stands (and must never be cut);
  // anything else behaves as a file of that kind opened by name. A host
  // without standard streams has none.
  virtual Opened open_standard_input() { return {-1, HostFailure::no_device}; }
  virtual Opened open_standard_output() { return {-1, HostFailure::no_device}; }
  // The file that a path names (after symbolic links), or that a standard
  // stream is open on; nothing when there is none or the host cannot tell.
  virtual std::optional<FileIdentity> identity_of(const std::string& /*path*/) { return {}; }
  virtual std::optional<FileIdentity> identity_of_standard_stream(bool /*output*/) { return {}; }
  // Reads up to into.size() bytes at the file's position: a count of 0 at
  // the end of the file.
  virtual Transferred read(Handle handle, std::span<std::uint8_t> into) = 0;
  // Writes all the bytes at the file's position, or reports a failure with
  // the number of bytes that reached the file before it.
  virtual Transferred write(Handle handle, std::span<const std::uint8_t> bytes) = 0;
  // The zero-length write at the start of a file: cuts the file to zero
  // length. Devices and pipes are left as they are.
  virtual HostFailure truncate(Handle handle) = 0;
  // Closes the handle; it is gone even when a failure is reported. A file
  // written beside its name takes the name's place when `closing` keeps it
  // and the close succeeds; else it goes, and a failure to put it in place
  // is reported with the name as it was.
  virtual HostFailure close(Handle handle, Closing closing) = 0;
  virtual bool is_character_device(Handle handle) = 0;
  // The current directory, absolute and "/"-separated, as the host names it;
  // nothing when the host cannot tell it.
  virtual std::optional<std::string> current_directory() = 0;
};

// The host that the channels use: the POSIX host unless a ScopedFileHost
// has put another in its place.
FileHost& file_host();

// The watch that the hosts obey; null while none is in place.
const TerminationWatch* termination_watch();
// The terminating signal that the watch in place has noted; 0 for none, and
// without a watch.
int noted_termination();

// Puts a watch in place for its lifetime.
class ScopedTerminationWatch {
 public:
  explicit ScopedTerminationWatch(const TerminationWatch& watch);
  ~ScopedTerminationWatch();
  ScopedTerminationWatch(const ScopedTerminationWatch&) = delete;
  ScopedTerminationWatch& operator=(const ScopedTerminationWatch&) = delete;

 private:
  const TerminationWatch* previous_;
};

// Puts a host in place of the current one for its lifetime. Channels must be
// closed with the host that opened them.
class ScopedFileHost {
 public:
  explicit ScopedFileHost(FileHost& host);
  ~ScopedFileHost();
  ScopedFileHost(const ScopedFileHost&) = delete;
  ScopedFileHost& operator=(const ScopedFileHost&) = delete;

 private:
  FileHost* previous_;
};

}  // namespace files
