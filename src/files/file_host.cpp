#include "files/file_host.h"

#include "files/posix_file_host.h"

namespace files {
namespace {

FileHost* installed_host = nullptr;

}  // namespace

FileHost& file_host() {
  static PosixFileHost posix_host;
  return installed_host != nullptr ? *installed_host : posix_host;
}

ScopedFileHost::ScopedFileHost(FileHost& host) : previous_(installed_host) { installed_host = &host; }

ScopedFileHost::~ScopedFileHost() { installed_host = previous_; }

}  // namespace files
