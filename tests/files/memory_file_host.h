// A file host in memory for the channel tests: files are byte strings by
// path, character devices are paths marked as such, every call is written
// to a log, and any step can be made to fail once. A file opened for
// writing that is no device is written beside its name, as the POSIX host
// writes a regular file: its bytes take the name's place at a close that
// keeps them, unless in_place says that no file can be made beside it.
#pragma once

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "files/file_host.h"

namespace files_test {

using files::Handle;
using files::HostFailure;

enum class Call { open_for_reading, open_for_writing, create, read, write, truncate, close };

class MemoryFileHost final : public files::FileHost {
 public:
  std::map<std::string, std::string> files;  // content by host path
  std::set<std::string> devices;             // paths that are character devices
  std::optional<std::string> directory = "/home/user";
  bool in_place = false;  // files are written in place, as in a directory that takes no new file
  // Every call: "open_for_writing /home/user/log.ovl", "write 3 512",
  // "close 3" (also the close that keeps a file), "close 3 discard", ...
  std::vector<std::string> log;

  // The call of this kind after `skip` more of them fails; a failing write
  // or read first moves `count` bytes.
  void fail(Call call, HostFailure failure, int skip = 0, std::size_t count = 0) {
    // One fault is pending at a time, and a new one replaces it. With `skip` 1 the next call of
    // that kind goes through and the one after it fails.
    fault_ = Fault{call, failure, skip, count};
  }
  // The next write moves only `count` bytes and reports no failure.
  void short_write(std::size_t count) { fail(Call::write, HostFailure::none, 0, count); }

  std::size_t open_handles() const { return handles_.size(); }

  files::Opened open_for_reading(const std::string& path) override {
    // Logged before the fault is looked up, so calls that fail appear in the log as well.
    log.push_back("open_for_reading " + path);
    if (const auto failure = fault_on(Call::open_for_reading)) return {-1, failure->failure};
    if (!files.contains(path)) return {-1, HostFailure::file_not_found};
    return {new_handle(path), HostFailure::none};
  }

  files::Opened open_for_writing(const std::string& path) override {
    log.push_back("open_for_writing " + path);
    if (const auto failure = fault_on(Call::open_for_writing)) return {-1, failure->failure};
    if (!files.contains(path)) return {-1, HostFailure::file_not_found};
    const bool beside = !in_place && !devices.contains(path);
    return {new_handle(path, beside), HostFailure::none, beside};
  }

  files::Opened create(const std::string& path) override {
    log.push_back("create " + path);
    if (const auto failure = fault_on(Call::create)) return {-1, failure->failure};
    if (in_place) files.try_emplace(path);
    return {new_handle(path, !in_place), HostFailure::none, !in_place};
  }

  files::Transferred read(Handle handle, std::span<std::uint8_t> into) override {
    log.push_back("read " + std::to_string(handle) + " " + std::to_string(into.size()));
    OpenFile& file = handles_.at(handle);
    const std::string& content = files.at(file.path);
    // Ten bytes of content read from position 8 into 512 give 2, and from position 10 give 0, the
    // end of the file.
    std::size_t count = std::min(into.size(), content.size() - std::min(file.position, content.size()));
    const auto fault = fault_on(Call::read);
    // A fault with the default `count` moves nothing. The position advances by what did move, even
    // when the call reports a failure.
    if (fault) count = std::min(count, fault->count);
    std::copy_n(content.begin() + static_cast<std::ptrdiff_t>(file.position), count, into.begin());
    file.position += count;
    return {count, fault ? fault->failure : HostFailure::none};
  }

  files::Transferred write(Handle handle, std::span<const std::uint8_t> bytes) override {
    log.push_back("write " + std::to_string(handle) + " " + std::to_string(bytes.size()));
    OpenFile& file = handles_.at(handle);
    std::size_t count = bytes.size();
    const auto fault = fault_on(Call::write);
    if (fault) count = std::min(count, fault->count);
    std::string& content = content_of(file);
    if (devices.contains(file.path)) file.position = content.size();
    content.resize(std::max(content.size(), file.position + count));
    std::copy_n(bytes.begin(), count, content.begin() + static_cast<std::ptrdiff_t>(file.position));
    file.position += count;
    return {count, fault ? fault->failure : HostFailure::none};
  }

  HostFailure truncate(Handle handle) override {
    log.push_back("truncate " + std::to_string(handle));
    if (const auto failure = fault_on(Call::truncate)) return failure->failure;
    OpenFile& file = handles_.at(handle);
    if (!devices.contains(file.path)) content_of(file).clear();
    return HostFailure::none;
  }

  HostFailure close(Handle handle, files::Closing closing) override {
    const bool keep = closing == files::Closing::keep;
    log.push_back("close " + std::to_string(handle) + (keep ? "" : " discard"));
    const OpenFile file = handles_.at(handle);
    handles_.erase(handle);
    if (const auto failure = fault_on(Call::close)) return failure->failure;
    if (file.beside && keep) files[file.path] = file.beside_content;
    return HostFailure::none;
  }

  bool is_character_device(Handle handle) override { return devices.contains(handles_.at(handle).path); }

  std::optional<std::string> current_directory() override { return directory; }

 private:
  struct OpenFile {
    std::string path;
    bool beside = false;         // written beside its name
    std::string beside_content;  // the bytes written beside it
    std::size_t position = 0;
  };
  struct Fault {
    Call call;
    HostFailure failure;
    int skip;
    std::size_t count;
  };

  Handle new_handle(const std::string& path, bool beside = false) {
    const Handle handle = next_handle_++;
    handles_[handle] = OpenFile{path, beside, {}, 0};
    return handle;
  }

  std::string& content_of(OpenFile& file) { return file.beside ? file.beside_content : files.at(file.path); }

  std::optional<Fault> fault_on(Call call) {
    if (!fault_ || fault_->call != call) return std::nullopt;
    // With `skip` 1, the first call finds 1, lowers it to 0 and passes; the second finds 0 and
    // takes the fault.
    if (fault_->skip-- > 0) return std::nullopt;
    const Fault fault = *fault_;
    // Cleared as it is handed out, so a repeated call succeeds. Callers test for a fault and not
    // for its failure value, which lets short_write use HostFailure::none.
    fault_.reset();
    return fault;
  }

  std::map<Handle, OpenFile> handles_;
  Handle next_handle_ = 3;
  std::optional<Fault> fault_;
};

}  // namespace files_test
