#include "files/file_host.h"

#include "files/posix_file_host.h"

namespace files {
namespace {

FileHost* installed_host = nullptr;
// Initialised at compile time: file_host() needs no guard for it, and no
// other initialisation can find it unmade.
constinit PosixFileHost posix_host;
const TerminationWatch* installed_watch = nullptr;

}  // namespace

FileHost& file_host() { return installed_host != nullptr ? *installed_host : posix_host; }

const TerminationWatch* termination_watch() { return installed_watch; }

int noted_termination() { return installed_watch != nullptr ? installed_watch->termination_signal() : 0; }

ScopedTerminationWatch::ScopedTerminationWatch(const TerminationWatch& watch) : previous_(installed_watch) {
  installed_watch = &watch;
}

ScopedTerminationWatch::~ScopedTerminationWatch() { installed_watch = previous_; }

ScopedFileHost::ScopedFileHost(FileHost& host) : previous_(installed_host) { installed_host = &host; }

ScopedFileHost::~ScopedFileHost() { installed_host = previous_; }

}  // namespace files
