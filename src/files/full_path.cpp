#include "files/full_path.h"

#include <algorithm>
#include <vector>

#include "base/error.h"
#include "text/cp437.h"

namespace files {
namespace {

namespace error = base::error;

constexpr std::array<std::uint8_t, 11> refused_characters = {'"', '+', ',', ':', ';', '<',
                                                             '=', '>', '[', ']', '|'};
constexpr int name_part_length = 8;
constexpr std::string_view shortened_mark = "...";
// Room for the components of most full paths, so that their list is
// allocated once.
constexpr std::size_t typical_component_count = 8;

bool is_separator(std::uint8_t c) { return c == '\\' || c == '/'; }

std::uint8_t upper(std::uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 0x20) : c; }

bool is_refused(std::uint8_t c) {
  return c < 0x20 ||
         std::find(refused_characters.begin(), refused_characters.end(), c) != refused_characters.end();
}

// Whether a component is "." or "..", tested by its size first (a
// comparison with a literal counts the literal and calls memcmp).
bool is_dot(const std::string& component) { return component.size() == 1 && component[0] == '.'; }
bool is_dots(const std::string& component) {
  return component.size() == 2 && component[0] == '.' && component[1] == '.';
}

[[noreturn]] void refuse() { base::raise_error(error::bad_file_name); }

struct Component {
  std::string full;  // as it enters the full path
  std::string host;  // as the host names it
  char separator = '\\';
  bool from_directory = false;
};

// Appends the bytes of a full path; a path over max_full_path_length is
// refused as soon as it grows past it.
class FullPathWriter {
 public:
  void put(char c) {
    if (path_.length >= max_full_path_length) refuse();
    path_.bytes[path_.length++] = static_cast<std::uint8_t>(c);
  }
  void put(std::uint8_t c) { put(static_cast<char>(c)); }
  FullPath result() const { return path_; }

 private:
  FullPath path_;
};

// The full path under construction: the components that a separator has
// ended, and the one being typed.
class PathRules {
 public:
  PathRules(std::uint8_t drive, std::uint8_t root_separator)
      : drive_(drive), root_separator_(root_separator) {
    complete_.reserve(typical_component_count);
  }

  void enter_directory(std::string_view directory) {
    std::size_t start = 0;
    while (start < directory.size()) {
      std::size_t end = directory.find('/', start);
      if (end == std::string_view::npos) end = directory.size();
      if (end > start) {
        const std::string_view part = directory.substr(start, end - start);
        if (!complete_.empty()) ++directory_length_;
        directory_length_ += part.size();
        length_ += part.size() + 1;
        complete_.push_back({std::string(part), std::string(part), '\\', true});
      }
      start = end + 1;
    }
  }

  void add(std::uint8_t c) {
    if (is_separator(c)) {
      add_separator(static_cast<char>(c));
    } else {
      add_character(c);
    }
  }

  ResolvedName finish(bool on_this_host) {
    if (is_dot(current_.full)) {
      current_ = take_last_or_root();
    } else if (is_dots(current_.full)) {
      drop_component_before();
      current_ = take_last_or_root();
    }
    if (pattern_) refuse();
    complete_.push_back(std::move(current_));
    return {full_path(), on_this_host ? host_path() : std::string()};
  }

 private:
  // Characters of the full path that count against its limit: those of the
  // current directory only up to counted_directory_length.
  std::size_t counted_length() const {
    const std::size_t excess =
        directory_length_ > counted_directory_length ? directory_length_ - counted_directory_length : 0;
    return length_ - excess;
  }

  void check_length() const {
    if (counted_length() > max_full_path_length) refuse();
  }

  void add_character(std::uint8_t c) {
    const bool after_dot = is_dot(current_.full);
    const bool after_dots = is_dots(current_.full);
    current_.full.push_back(static_cast<char>(upper(c)));
    current_.host += text::utf8_of_cp437(c);
    ++length_;
    check_length();
    if (is_refused(c)) refuse();
    if (c == '.') {
      if (after_dots) refuse();
      if (after_dot) return;
      if (in_extension_) refuse();
      in_extension_ = true;
      return;
    }
    if (after_dots) refuse();
    if (c == '*' || c == '?') pattern_ = true;
    if (!in_extension_ && ++name_length_ > name_part_length) {
      // The ninth character of a name part begins its extension. The "."
      // counts against the limit like a typed one.
      current_.full.insert(current_.full.size() - 1, 1, '.');
      ++length_;
      check_length();
      in_extension_ = true;
    }
  }

  void add_separator(char separator) {
    ++length_;
    check_length();
    if (is_dot(current_.full)) {
      length_ -= 2;
    } else if (is_dots(current_.full)) {
      length_ -= 3;
      drop_component_before();
    } else {
      current_.separator = separator;
      complete_.push_back(std::move(current_));
    }
    current_ = Component{};
    name_length_ = 0;
    in_extension_ = false;
    pattern_ = false;
  }

  // ".." takes the component before it away; in the root there is none.
  void drop_component_before() {
    if (complete_.empty()) refuse();
    const Component& last = complete_.back();
    length_ -= last.full.size() + 1;
    if (last.from_directory) {
      const bool first = complete_.size() == 1 || !complete_[complete_.size() - 2].from_directory;
      directory_length_ -= last.full.size() + (first ? 0 : 1);
    }
    complete_.pop_back();
  }

  // A "." or ".." at the very end goes with the separator before it; the
  // root stays.
  Component take_last_or_root() {
    if (complete_.empty()) return {};
    Component last = std::move(complete_.back());
    complete_.pop_back();
    return last;
  }

  // The full path: drive, ":", root, the current directory's part (its
  // last characters behind "..." when it is longer than it counts), then
  // the typed components with their separators. Written in place, since
  // every byte it may hold has room in a FullPath.
  FullPath full_path() const {
    FullPathWriter out;
    out.put(drive_);
    out.put(':');
    out.put(root_separator_);
    std::size_t i = 0;
    std::size_t directory_length = 0;
    for (; i < complete_.size() && complete_[i].from_directory; ++i) {
      directory_length += (i > 0 ? 1 : 0) + complete_[i].full.size();
    }
    std::size_t skipped = 0;
    if (directory_length > counted_directory_length) {
      for (const char c : shortened_mark) out.put(c);
      skipped = directory_length - (counted_directory_length - shortened_mark.size());
    }
    std::size_t position = 0;  // in the current directory's part written in full
    const auto put_directory_byte = [&](char c) {
      if (position++ >= skipped) out.put(c);
    };
    for (std::size_t d = 0; d < i; ++d) {
      if (d > 0) put_directory_byte('\\');
      for (const char c : complete_[d].full) put_directory_byte(c);
    }
    if (i > 0 && i < complete_.size()) out.put('\\');
    for (; i < complete_.size(); ++i) {
      for (const char c : complete_[i].full) out.put(c);
      if (i + 1 < complete_.size()) out.put(complete_[i].separator);
    }
    return out.result();
  }

  // The host's absolute path: "/" and the components as the host names
  // them, "/"-separated; its length is counted first so that it is
  // allocated once.
  std::string host_path() const {
    std::size_t length = 1;
    for (const Component& component : complete_) length += component.host.size() + 1;
    std::string path;
    path.reserve(length);
    path += '/';
    for (std::size_t i = 0; i < complete_.size(); ++i) {
      if (i > 0) path += '/';
      path += complete_[i].host;
    }
    return path;
  }

  std::uint8_t drive_;
  std::uint8_t root_separator_;
  std::vector<Component> complete_;
  Component current_;
  std::size_t length_ = 3;            // of the full path so far: drive, ":", root
  std::size_t directory_length_ = 0;  // of the current directory's part in it
  int name_length_ = 0;               // characters of the current name part
  bool in_extension_ = false;
  bool pattern_ = false;
};

}  // namespace

ResolvedName full_path_of(std::span<const std::uint8_t> name,
                          std::optional<std::string_view> current_directory) {
  if (name.empty()) base::raise_error(error::bad_file_name_or_number);
  std::uint8_t drive = current_drive;
  std::span<const std::uint8_t> rest = name;
  if (name.size() >= 2 && name[1] == ':') {
    drive = upper(name[0]);
    rest = name.subspan(2);
  }
  const bool absolute = !rest.empty() && is_separator(rest[0]);
  PathRules rules(drive, absolute ? rest[0] : '\\');
  if (absolute) {
    rest = rest.subspan(1);
  } else {
    // Only the current drive has a current directory that the host can tell.
    if (drive != current_drive || !current_directory || !current_directory->starts_with('/')) {
      base::raise_error(error::device_unavailable);
    }
    rules.enter_directory(*current_directory);
  }
  for (const std::uint8_t c : rest) rules.add(c);
  return rules.finish(drive == current_drive);
}

ResolvedName full_path_of(text::Text name, std::optional<std::string_view> current_directory) {
  return full_path_of(text::bytes_of(name), current_directory);
}

bool same_full_path(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  const auto fold = [](std::uint8_t c) { return c == '/' ? std::uint8_t{'\\'} : upper(c); };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [&](std::uint8_t x, std::uint8_t y) { return fold(x) == fold(y); });
}

}  // namespace files
