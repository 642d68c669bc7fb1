// Full paths from file names as typed.
//
// The rules work on the name character by character and give the full path:
// drive letter, ":", "\", the directories from the root and the file name,
// letters upper-cased, a "." put in front of the ninth character of a name
// part, "." and ".." components resolved. The full path is what a channel
// stores and what tells whether a file is open on two channels; the host is
// handed the same components as typed, "/"-separated and in UTF-8.
//
// This host has one drive, C:, which is the current one. A relative name
// starts from the current directory as the host reports it ("/" shown as
// "\", case unchanged). Host directories are deeper than directories used to
// be, so the current directory counts with at most
// counted_directory_length characters against max_full_path_length; the full
// path then holds "..." and the directory's last characters in its place
// ("..." cannot come out of the rules, so such a path never equals one
// written out in full).
//
// Device names (KYBD:, SCRN:, CONS:, COM1:, LPT1:, PIPE: and the like) are
// file names like any other here; their ":" makes the rules refuse them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace files {

inline constexpr int max_full_path_length = 129;
inline constexpr int counted_directory_length = 64;
inline constexpr std::uint8_t current_drive = 'C';

struct FullPath {
  std::array<std::uint8_t, max_full_path_length + 1> bytes{};  // closed by a NUL byte
  std::uint8_t length = 0;
  std::span<const std::uint8_t> view() const { return {bytes.data(), length}; }
};

struct ResolvedName {
  FullPath full_path;
  // The absolute path that the host opens; empty for a name on a drive
  // that this host does not have (opening it fails with 53 or 67).
  std::string host_path;
};

// The full path of a name. current_directory is the host's ("/"-separated,
// absolute), nothing when the host cannot tell it. Raises 52 for an empty
// name, 68 for a relative name on another drive or without a current
// directory, 64 for a name that the rules refuse (a refused character, a
// full path over max_full_path_length, ".." above the root, "...", ".."
// followed by more, a second "." in a component, "*" or "?" in the last
// component).
ResolvedName full_path_of(std::span<const std::uint8_t> name,
                          std::optional<std::string_view> current_directory);

// Whether two full paths name the same file: equal but for the case of
// ASCII letters and "/" against "\" (the current directory keeps the host's
// case, a typed directory is upper-cased).
bool same_full_path(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

}  // namespace files
