// The file-name rules over arbitrary names: either error 52, 64 or 68, or a
// full path of at most 129 characters in the shape that the rules give,
// which the rules take back unchanged: the full path without its drive,
// given as an absolute name, makes the same full path again. The one full
// path they refuse again is one whose last component holds "*" or "?",
// which only a name ending in "." or ".." gives (dir\?x\. is DIR\?X).
//
// Input: one byte that picks the current directory, then the name.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "files/full_path.h"
#include "fuzz_check.h"

namespace {

namespace error = base::error;

struct Directory {
  std::optional<std::string_view> path;
  // Whether its components are short names in upper case, as the rules
  // would make them; only then does the whole full path follow the rules.
  bool in_short_form;
};

// The current directory as the host reports it. A longer one than
// counted_directory_length shows shortened behind "...", which no typed
// name can give back; one in mixed case only matches with same_full_path.
constexpr std::array<Directory, 6> directories = {{
    {std::nullopt, true},
    {"/", true},
    {"/WORK", true},
    {"/WORK/SUB.DIR/A", true},
    {"/home/User/Data", false},
    {"/AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFFFF/GGGGGGGG/HHHHHHHH/IIIIIIII", true},
}};

constexpr std::string_view refused = "\"+,:;<=>[]|";

bool is_separator(std::uint8_t c) { return c == '\\' || c == '/'; }

// Whether the name ends in a "." or ".." component: the pattern mark is
// cleared at the separator before it, so a "*" or "?" in the component
// that then becomes the last one is not refused.
bool ends_in_dot_component(std::span<const std::uint8_t> name) {
  std::size_t start = name.size();
  while (start > 0 && !is_separator(name[start - 1])) --start;
  const std::string_view last(reinterpret_cast<const char*>(name.data()) + start, name.size() - start);
  return last == "." || last == ".." ||
         (start == 0 && name.size() >= 3 && name[1] == ':' &&
          (last.substr(2) == "." || last.substr(2) == ".."));
}

bool last_holds_pattern(std::span<const std::uint8_t> path) {
  std::size_t start = path.size();
  while (start > 0 && !is_separator(path[start - 1])) --start;
  return std::any_of(path.begin() + static_cast<std::ptrdiff_t>(start), path.end(),
                     [](std::uint8_t c) { return c == '*' || c == '?'; });
}

std::uint8_t upper(std::uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 0x20) : c; }

std::optional<files::ResolvedName> resolved(std::span<const std::uint8_t> name,
                                            std::optional<std::string_view> directory,
                                            std::optional<std::uint16_t>& failure) {
  std::optional<files::ResolvedName> result;
  failure = fuzz::error_of([&] { result = files::full_path_of(name, directory); });
  return result;
}

// The components after "X:\" follow the rules: no refused character, no
// lower-case letter, no "." or ".." left, a name part of at most 8
// characters and at most one "."; no "*" or "?" in the last one, unless a
// "." or ".." at the end of the name made a directory the last one.
void check_components(std::span<const std::uint8_t> path, bool pattern_allowed_last) {
  std::vector<std::span<const std::uint8_t>> components;
  std::size_t start = 3;
  for (std::size_t i = 3; i <= path.size(); ++i) {
    if (i == path.size() || is_separator(path[i])) {
      components.push_back(path.subspan(start, i - start));
      start = i + 1;
    }
  }
  for (const auto component : components) {
    const std::string_view text(reinterpret_cast<const char*>(component.data()), component.size());
    FUZZ_CHECK(text != "." && text != "..", "a dot component left in the full path");
    const std::size_t dot = text.find('.');
    FUZZ_CHECK(std::min(dot, text.size()) <= 8, "a name part of more than 8 characters");
    if (dot != std::string_view::npos)
      FUZZ_CHECK(text.find('.', dot + 1) == std::string_view::npos, "two dots");
    for (const std::uint8_t c : component) {
      FUZZ_CHECK(c >= 0x20 && refused.find(static_cast<char>(c)) == std::string_view::npos,
                 "refused character");
      FUZZ_CHECK(c == upper(c), "lower-case letter in the full path");
    }
  }
  const auto last = components.back();
  if (pattern_allowed_last) return;
  FUZZ_CHECK(std::find(last.begin(), last.end(), '*') == last.end() &&
                 std::find(last.begin(), last.end(), '?') == last.end(),
             "pattern in the last component");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Directory& directory = directories[data[0] % directories.size()];
  const std::span<const std::uint8_t> name(data + 1, size - 1);

  std::optional<std::uint16_t> failure;
  const std::optional<files::ResolvedName> result = resolved(name, directory.path, failure);
  const bool has_drive = name.size() >= 2 && name[1] == ':';
  const std::uint8_t drive = has_drive ? upper(name[0]) : files::current_drive;
  if (failure) {
    FUZZ_CHECK(*failure == error::bad_file_name_or_number || *failure == error::bad_file_name ||
                   *failure == error::device_unavailable,
               "an error other than 52, 64 or 68");
    FUZZ_CHECK((*failure == error::bad_file_name_or_number) == name.empty(),
               "52 is for the empty name alone");
    if (*failure == error::device_unavailable) {
      const std::size_t rest = has_drive ? 2 : 0;
      FUZZ_CHECK(name.size() == rest || !is_separator(name[rest]), "68 for an absolute name");
      FUZZ_CHECK(drive != files::current_drive || !directory.path, "68 with a current directory at hand");
    }
    return 0;
  }

  const std::span<const std::uint8_t> path = result->full_path.view();
  FUZZ_CHECK(path.size() <= files::max_full_path_length, "full path longer than 129 characters");
  FUZZ_CHECK(result->full_path.bytes[path.size()] == 0, "full path not closed by NUL");
  FUZZ_CHECK(path.size() >= 3 && path[0] == drive && path[1] == ':' && is_separator(path[2]),
             "no drive and root");
  FUZZ_CHECK(result->host_path.empty() == (drive != files::current_drive), "host path for another drive");

  const std::string_view path_text(reinterpret_cast<const char*>(path.data()), path.size());
  if (path_text.find("\\...") != std::string_view::npos) {
    // The current directory shortened: "..." stands for its first
    // characters, and no typed name gives that back.
    FUZZ_CHECK(directory.path && directory.path->size() > files::counted_directory_length,
               "... in a full path");
    return 0;
  }
  const bool pattern_last = last_holds_pattern(path);
  if (pattern_last) FUZZ_CHECK(ends_in_dot_component(name), "pattern in the last component");
  if (directory.in_short_form) check_components(path, pattern_last);
  if (pattern_last) {
    std::optional<std::uint16_t> refused_again;
    resolved(path.subspan(2), directory.path, refused_again);
    FUZZ_CHECK(refused_again == error::bad_file_name, "a pattern in the last component accepted");
    return 0;
  }

  std::optional<std::uint16_t> again_failure;
  const auto again = resolved(path.subspan(2), directory.path, again_failure);
  FUZZ_CHECK(!again_failure, "the full path without its drive was refused");
  const std::span<const std::uint8_t> again_path = again->full_path.view();
  FUZZ_CHECK(again_path.size() == path.size() && again_path[0] == files::current_drive,
             "drive or length changed");
  if (directory.in_short_form) {
    FUZZ_CHECK(std::equal(path.begin() + 2, path.end(), again_path.begin() + 2), "the full path changed");
  } else {
    FUZZ_CHECK(files::same_full_path(path.subspan(2), again_path.subspan(2)), "the full path changed");
  }

  const auto with_drive = resolved(path, directory.path, again_failure);
  FUZZ_CHECK(!again_failure, "the full path was refused");
  const std::span<const std::uint8_t> with_drive_path = with_drive->full_path.view();
  if (directory.in_short_form) {
    FUZZ_CHECK(std::ranges::equal(with_drive_path, path), "the full path changed with its drive");
  } else {
    FUZZ_CHECK(files::same_full_path(with_drive_path, path), "the full path changed with its drive");
  }
  return 0;
}
