/*
 * Checks the turning of a file name and a current directory into two paths: the full path, which
 * carries a drive letter and shows the name in capitals, and the host path, which keeps the name's
 * own case. Accepted names go through resolve, which copies both paths into strings for
 * comparison; refused names go straight to full_path_of inside EXPECT_RAISES with the expected
 * error number. After the tables of single names come the 129-character limit, the shortening of a
 * deep current directory and the comparison of two full paths.
 */
#include "files/full_path.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "support/expect_error.h"

namespace {

namespace error = base::error;
using files::full_path_of;

constexpr std::string_view home = "/home/user";

// Borrows the characters without copying them, so a string built in the argument must last until
// the call that uses the span has returned; a temporary within the same full expression does.
std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string text_of(std::span<const std::uint8_t> b) { return {b.begin(), b.end()}; }

std::string repeat(std::string_view s, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += s;
  return result;
}

struct Resolved {
  std::string full_path;
  std::string host_path;
};

// Passing std::nullopt means that there is no current directory, unlike leaving the argument out,
// which gives home. The byte just after the reported length must be NUL.
Resolved resolve(std::string_view name, std::optional<std::string_view> directory = home) {
  const files::ResolvedName resolved = full_path_of(bytes(name), directory);
  EXPECT_EQ(resolved.full_path.bytes[resolved.full_path.length], 0) << "closing NUL";
  return {text_of(resolved.full_path.view()), resolved.host_path};
}

struct PathCase {
  std::string_view name;
  std::optional<std::string_view> directory;
  std::string_view full_path;
  std::string_view host_path;
};

TEST(FullPath, NamesBecomeFullAndHostPaths) {
  const PathCase cases[] = {
      {"log.txt", home, "C:\\home\\user\\LOG.TXT", "/home/user/log.txt"},
      {"LOG.TXT", home, "C:\\home\\user\\LOG.TXT", "/home/user/LOG.TXT"},
      {"c:log.txt", home, "C:\\home\\user\\LOG.TXT", "/home/user/log.txt"},
      {"datenlog12", home, "C:\\home\\user\\DATENLOG.12", "/home/user/datenlog12"},
      {"datenlog.longextension", home, "C:\\home\\user\\DATENLOG.LONGEXTENSION",
       "/home/user/datenlog.longextension"},
      {".profile", home, "C:\\home\\user\\.PROFILE", "/home/user/.profile"},
      {"sub\\..\\log.txt", home, "C:\\home\\user\\LOG.TXT", "/home/user/log.txt"},
      {".\\log.txt", home, "C:\\home\\user\\LOG.TXT", "/home/user/log.txt"},
      {"..\\log.txt", home, "C:\\home\\LOG.TXT", "/home/log.txt"},
      {"..\\..\\log.txt", home, "C:\\LOG.TXT", "/log.txt"},
      {"gps/Log.txt", home, "C:\\home\\user\\GPS/LOG.TXT", "/home/user/gps/Log.txt"},
      {"c:\\gps\\log.txt", home, "C:\\GPS\\LOG.TXT", "/gps/log.txt"},
      {"/gps/log.txt", std::nullopt, "C:/GPS/LOG.TXT", "/gps/log.txt"},
      {"d:\\log.txt", home, "D:\\LOG.TXT", ""},
      {"*\\log.txt", home, "C:\\home\\user\\*\\LOG.TXT", "/home/user/*/log.txt"},
      {".", home, "C:\\home\\user", "/home/user"},
      {"gps\\.", home, "C:\\home\\user\\GPS", "/home/user/gps"},
      {"gps\\..", home, "C:\\home\\user", "/home/user"},
      {"\\.", home, "C:\\", "/"},
      {"gps\\", home, "C:\\home\\user\\GPS\\", "/home/user/gps/"},
      {"log", "/", "C:\\LOG", "/log"},
      {"m\x81ll.txt", home, "C:\\home\\user\\M\x81LL.TXT", "/home/user/m\xC3\xBCll.txt"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    const Resolved resolved = resolve(c.name, c.directory);
    EXPECT_EQ(resolved.full_path, c.full_path);
    EXPECT_EQ(resolved.host_path, c.host_path);
  }
}

struct RefusalCase {
  std::string_view name;
  std::optional<std::string_view> directory;
  std::uint16_t error;
};

// d:log.txt is relative to a current directory on D, which the given directory does not supply, so
// the device is unavailable, although d:\log.txt resolves. Going up past the root is a bad name:
// from /home/user two steps reach C:\, and the third in ..\..\..\x has nowhere to go.
TEST(FullPath, BadNamesAreRefused) {
  const RefusalCase cases[] = {
      {"", home, error::bad_file_name_or_number},
      {"datenlog1.txt", home, error::bad_file_name},
      {"a.b.c", home, error::bad_file_name},
      {"a..", home, error::bad_file_name},
      {"...", home, error::bad_file_name},
      {"..x", home, error::bad_file_name},
      {"a:\\..\\x", home, error::bad_file_name},
      {"..", "/", error::bad_file_name},
      {"..\\..\\..\\x", home, error::bad_file_name},
      {"\\..", home, error::bad_file_name},
      {"log*.txt", home, error::bad_file_name},
      {"gps\\lo?", home, error::bad_file_name},
      {"KYBD:", home, error::bad_file_name},
      {"d:log.txt", home, error::device_unavailable},
      {"log.txt", std::nullopt, error::device_unavailable},
      {"log.txt", "(unreachable)/x", error::device_unavailable},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_RAISES(full_path_of(bytes(c.name), c.directory), c.error);
  }
}

TEST(FullPath, RefusedCharactersAnywhere) {
  for (const char c : std::string_view("\x01\x1F\"+,:;<=>[]|")) {
    SCOPED_TRACE(static_cast<int>(c));
    EXPECT_RAISES(full_path_of(bytes(std::string("lo") + c + "g.txt"), home), error::bad_file_name);
    EXPECT_RAISES(full_path_of(bytes(std::string("di") + c + "r\\log.txt"), home), error::bad_file_name);
  }
  // The first two components have exactly eight characters each, so the accepted characters are
  // tried without meeting the rule for a ninth.
  EXPECT_NO_RAISE(full_path_of(bytes("~!#$%&'(\\)-@^_`{}\\\x7F\xE1.txt"), home));
}

TEST(FullPath, LimitOf129Characters) {
  // "C:\" and 13 components of 9 characters: 120 characters before the file name.
  const std::string directories = repeat("abcdefgh\\", 13);
  // 120 + 9 = 129 just fits; the tenth character on the next line makes 130.
  EXPECT_EQ(resolve(directories + "abcd.xyzw", "/").full_path.size(), 129u);
  EXPECT_RAISES(full_path_of(bytes(directories + "abcd.xyzwv"), "/"), error::bad_file_name);
  // The "." put in front of a ninth name character counts too.
  EXPECT_EQ(resolve(directories + "abcdefgh", "/").full_path.size(), 128u);
  EXPECT_RAISES(full_path_of(bytes(directories + "abcdefghi"), "/"), error::bad_file_name);
  // A "." and the separator after it count until the separator takes them away.
  EXPECT_EQ(resolve(directories + "abcd.xy\\.", "/").full_path.size(), 127u);
  EXPECT_EQ(resolve(directories + "abcd.x\\.\\y", "/").full_path.size(), 128u);
  // One character more makes 130 on the way, which is refused although the finished path would
  // have only 129.
  EXPECT_RAISES(full_path_of(bytes(directories + "abcd.xy\\.\\y"), "/"), error::bad_file_name);
  EXPECT_RAISES(full_path_of(bytes(directories + "abcd.xyz\\..\\y"), "/"), error::bad_file_name);
}

TEST(FullPath, DeepCurrentDirectoryCountsWith64Characters) {
  std::string directory;
  // The remainder keeps the tenth number to one digit, so each component takes 10 characters with
  // its slash and the directory 100.
  for (int i = 1; i <= 10; ++i) directory += "/dir00000" + std::to_string(i % 10);
  const std::string shown = directory.substr(1);  // 99 characters, "\" for "/" below
  std::string shown_with_backslashes = shown;
  for (char& c : shown_with_backslashes) c = c == '/' ? '\\' : c;
  // The 64 characters allowed for the directory are "..." and its last 61.
  const std::string tail = shown_with_backslashes.substr(shown.size() - 61);

  const std::string name = repeat("abcdefgh\\", 6) + "abc.def";  // 61 characters
  const Resolved resolved = resolve(name, directory);
  EXPECT_EQ(resolved.full_path,
            "C:\\..." + tail + "\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABC.DEF");
  EXPECT_EQ(resolved.full_path.size(), 129u);
  EXPECT_EQ(resolved.host_path, directory + "/abcdefgh/abcdefgh/abcdefgh/abcdefgh/abcdefgh/abcdefgh/abc.def");
  EXPECT_RAISES(full_path_of(bytes(name + "g"), directory), error::bad_file_name);

  // ".." leaves a shorter directory in place; its last characters are kept.
  const std::string parent = shown_with_backslashes.substr(0, shown.size() - 10);
  // The shortening comes after the "..": the parent has 89 characters, still more than 64, and its
  // own last 61 are shown.
  EXPECT_EQ(resolve("..\\x", directory).full_path, "C:\\..." + parent.substr(parent.size() - 61) + "\\X");
  EXPECT_EQ(resolve("..\\x", directory).host_path, directory.substr(0, directory.size() - 10) + "/x");
  EXPECT_NE(resolve("..\\x", directory).full_path, resolve("x", directory).full_path);

  // 64 characters show in full, 65 behind "..."; ".." can bring a directory back to full.
  const std::string a = repeat("a", 32);
  const std::string b = repeat("b", 32);
  const std::string a31 = repeat("a", 31);
  EXPECT_EQ(resolve("x", "/" + a31 + "/" + b).full_path, "C:\\" + a31 + "\\" + b + "\\X");
  // 32 + 1 + 32 = 65 characters are one too many, so 61 stay: the last 28 of a, the separator and
  // the 32 of b.
  EXPECT_EQ(resolve("x", "/" + a + "/" + b).full_path, "C:\\..." + a.substr(4) + "\\" + b + "\\X");
  EXPECT_EQ(resolve("..\\x", "/" + a + "/" + b).full_path, "C:\\" + a + "\\X");
}

TEST(FullPath, SameFileHoweverWritten) {
  const auto same = [](std::string_view a, std::string_view b) {
    const auto path_a = full_path_of(bytes(a), home).full_path;
    const auto path_b = full_path_of(bytes(b), home).full_path;
    return files::same_full_path(path_a.view(), path_b.view());
  };
  EXPECT_TRUE(same("log.txt", "LOG.TXT"));
  EXPECT_TRUE(same("log.txt", "\\home\\user\\log.txt"));
  // The full path keeps a slash written in the name, so the comparison must also take both
  // separators as equal.
  EXPECT_TRUE(same("gps/log.txt", "gps\\log.txt"));
  EXPECT_TRUE(same("sub\\..\\log.txt", "log.txt"));
  EXPECT_FALSE(same("log.txt", "log.ovl"));
  EXPECT_FALSE(same("log.txt", "d:\\home\\user\\log.txt"));
}

}  // namespace
