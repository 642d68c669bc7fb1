// The file host of a POSIX system: each step is a few system calls.
// Handles are file descriptors, opened close-on-exec and never as the
// controlling terminal; a name that runs into a missing file is told apart
// from one whose directory is missing by looking at the directory. A path
// longer than the system takes is named relative to the current directory.
// A regular file opened for writing is written as a new file beside it
// (see Opened::beside), which a rename puts in its place.
// Everything but a disk file is used without blocking: a transfer that
// would block waits in poll beside the termination watch's descriptor, so a
// terminating signal ends any wait at once (see TerminationWatch).
#pragma once

#include "files/file_host.h"

namespace files {

class PosixFileHost final : public FileHost {
 public:
  Opened open_for_reading(const std::string& path) override;
  Opened open_for_writing(const std::string& path) override;
  // New files get the permissions 0666 less the process's umask.
  Opened create(const std::string& path) override;
  // A regular file is a duplicate of the stream's descriptor, sharing its
  // position; anything else is opened anew through /proc/self/fd (a
  // description of its own, which may then be used without blocking), or,
  // where that cannot be, duplicated as it is.
  Opened open_standard_input() override;
  Opened open_standard_output() override;
  std::optional<FileIdentity> identity_of(const std::string& path) override;
  std::optional<FileIdentity> identity_of_standard_stream(bool output) override;
  Transferred read(Handle handle, std::span<std::uint8_t> into) override;
  // A write into a pipe whose reader has gone reports broken_pipe, one
  // beyond the file-size limit no_space after the bytes below it; the
  // SIGPIPE or SIGXFSZ that it raises is taken back, so it never ends the
  // process (when the termination watch in place says that both are
  // ignored, they are left to that).
  Transferred write(Handle handle, std::span<const std::uint8_t> bytes) override;
  HostFailure truncate(Handle handle) override;
  HostFailure close(Handle handle, Closing closing) override;
  bool is_character_device(Handle handle) override;
  std::optional<std::string> current_directory() override;
};

}  // namespace files
