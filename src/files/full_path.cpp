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
// The components of most full paths, which their list has room for from
// the start.
constexpr std::size_t typical_component_count = 8;

bool is_separator(std::uint8_t c) { return c == '\\' || c == '/'; }

std::uint8_t upper(std::uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 0x20) : c; }

bool is_refused(std::uint8_t c) {
  return c < 0x20 ||
         std::find(refused_characters.begin(), refused_characters.end(), c) != refused_characters.end();
}

[[noreturn]] void refuse() { base::raise_error(error::bad_file_name); }

// "X:" and the root separator.
constexpr std::size_t root_length = 3;

// The full path under construction, held as it is written, and the host's
// path beside it in the same shape: the root, each component that a
// separator has ended followed by its separator, then the component being
// typed. The full path's root is drive, ":" and the root separator, its
// components are upper-cased with a "." in front of a ninth name character,
// its separators as typed ("\" after the current directory's components);
// the host's root is "/", its components are the typed ones in UTF-8, its
// separators "/". Every length is that of what they hold.
class PathRules {
 public:
  PathRules(std::uint8_t drive, std::uint8_t root_separator)
      : full_{static_cast<char>(drive), ':', static_cast<char>(root_separator)}, host_("/") {
    ended_.reserve(typical_component_count);
  }

  void enter_directory(std::string_view directory) {
    std::size_t start = 0;
    while (start < directory.size()) {
      std::size_t end = directory.find('/', start);
      if (end == std::string_view::npos) end = directory.size();
      if (end > start) {
        const std::string_view part = directory.substr(start, end - start);
        full_ += part;
        full_ += '\\';
        host_ += part;
        host_ += '/';
        end_component(true);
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
    // A "." or ".." at the very end goes with the separator before it; the
    // root stays.
    const bool dot = typed() == ".";
    const bool dots = typed() == "..";
    if (dot || dots) {
      drop_typed();
      if (dots) drop_component_before();
      if (!ended_.empty()) {
        full_.pop_back();
        host_.pop_back();
      }
    }
    if (pattern_) refuse();
    return {full_path(), on_this_host ? std::move(host_) : std::string()};
  }

 private:
  // Where a component starts in each of the two paths.
  struct Start {
    std::size_t full = root_length;
    std::size_t host = 1;
  };
  struct EndedComponent {
    Start start;
    bool from_directory = false;
  };

  // The component being typed, as it stands in the full path.
  std::string_view typed() const { return std::string_view(full_).substr(typed_.full); }

  // The current directory's part of the full path: its components come
  // first, and the part ends before the separator in front of the first
  // component after them.
  std::size_t directory_length() const {
    const auto after = std::partition_point(ended_.begin(), ended_.end(),
                                            [](const EndedComponent& c) { return c.from_directory; });
    if (after == ended_.begin()) return 0;
    const std::size_t next_start = after == ended_.end() ? typed_.full : after->start.full;
    return next_start - 1 - root_length;
  }

  // The characters of the current directory's part beyond
  // counted_directory_length, which do not count against the limit.
  std::size_t uncounted_length() const {
    const std::size_t directory = directory_length();
    return directory > counted_directory_length ? directory - counted_directory_length : 0;
  }

  void check_length() const {
    if (full_.size() - uncounted_length() > max_full_path_length) refuse();
  }

  void add_character(std::uint8_t c) {
    const bool after_dot = typed() == ".";
    const bool after_dots = typed() == "..";
    full_ += static_cast<char>(upper(c));
    host_ += text::utf8_of_cp437(c);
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
      full_.insert(full_.size() - 1, 1, '.');
      check_length();
      in_extension_ = true;
    }
  }

  void add_separator(char separator) {
    // The separator counts against the limit before a "." or ".." in front
    // of it goes.
    const bool dot = typed() == ".";
    const bool dots = typed() == "..";
    full_ += separator;
    check_length();
    if (dot || dots) {
      drop_typed();
      if (dots) drop_component_before();
    } else {
      host_ += '/';
      end_component(false);
    }
    name_length_ = 0;
    in_extension_ = false;
    pattern_ = false;
  }

  // The component in front of the separators just written is ended; the
  // next one starts after them.
  void end_component(bool from_directory) {
    ended_.push_back({typed_, from_directory});
    typed_ = {full_.size(), host_.size()};
  }

  // The component being typed goes, and a separator written after it.
  void drop_typed() {
    full_.resize(typed_.full);
    host_.resize(typed_.host);
  }

  // ".." takes the component before it away; in the root there is none.
  void drop_component_before() {
    if (ended_.empty()) refuse();
    typed_ = ended_.back().start;
    ended_.pop_back();
    drop_typed();
  }

  // The full path: the root, then the current directory's last characters
  // behind "..." when its part is longer than it counts, then the rest.
  FullPath full_path() const {
    const std::string_view whole = full_;
    const std::size_t uncounted = uncounted_length();
    FullPath path;
    const auto put = [&path](std::string_view part) {
      std::copy(part.begin(), part.end(), path.bytes.begin() + path.length);
      path.length = static_cast<std::uint8_t>(path.length + part.size());
    };
    if (whole.size() - uncounted > max_full_path_length) refuse();
    if (uncounted == 0) {
      put(whole);
    } else {
      put(whole.substr(0, root_length));
      put(shortened_mark);
      put(whole.substr(root_length + uncounted + shortened_mark.size()));
    }
    return path;
  }

  std::string full_;
  std::string host_;
  std::vector<EndedComponent> ended_;
  Start typed_;
  int name_length_ = 0;  // characters of the typed component's name part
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

bool same_full_path(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  const auto fold = [](std::uint8_t c) { return c == '/' ? std::uint8_t{'\\'} : upper(c); };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [&](std::uint8_t x, std::uint8_t y) { return fold(x) == fold(y); });
}

}  // namespace files
