// A whole conversion run in-process: the scripted console host as screen and
// keyboard, the real files in a temporary directory that is the current one
// while the run lives, and the ending that the program's entry runs.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "conversion/conversion_run.h"
#include "runtime/program_end.h"
#include "support/screen_rows.h"
#include "support/scripted_console_host.h"
#include "text/text_space.h"

namespace conversion_test {

using namespace std::chrono_literals;

// The gap between one thing typed and the next.
inline constexpr std::chrono::milliseconds typing_gap = 100ms;

inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// An expected file of tests/data/conversion.
inline std::string expected_file(std::string_view name) {
  return read_bytes(std::filesystem::path(SPUR7_TEST_DATA) / "conversion" / name);
}

// The row of an error report with this message (UTF-8).
inline auto report_of(const std::string& message) {
  return testing::MatchesRegex(message + " in Modul SPUR_7   an Adresse [0-9A-F]{4}:[0-9A-F]{4}");
}

// A temporary directory, the current one while it lives.
class WorkingDirectory {
 public:
  WorkingDirectory() : previous_(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "spur7-conv-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    std::filesystem::current_path(path_);
  }
  ~WorkingDirectory() {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::vector<std::string> file_names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

class ConversionRun : public testing::Test {
 protected:
  // The whole dialogue typed: the key that ends the title pause, the rest of
  // the input name, the output name, then the two choice keys.
  void type_dialogue(std::string_view title_key, std::string_view rest_of_input, std::string_view output,
                     std::string_view choices) {
    host.type(title_key, typing_gap);
    if (!rest_of_input.empty()) host.type(rest_of_input, typing_gap);
    host.type(output, typing_gap);
    host.type(choices, typing_gap);
  }
  // log.txt converted into log.ovl with the two choice keys.
  void type_conversion(std::string_view width_key, std::string_view colour_key) {
    type_dialogue("l", "og.txt\r", "log.ovl\r", std::string(width_key) + std::string(colour_key));
  }
  // A key for the continue prompt, well after its pause.
  void type_prompt_key() { host.type("x", 500ms); }

  // Runs the conversion to its end as the program's entry does; gives the
  // exit status.
  int run(console::Redirection redirection = {}) {
    scoped_console.emplace(host, redirection);
    runtime::Closing closing;
    closing.console_ready = true;
    return runtime::run_to_end(conversion::run_conversion, closing);
  }

  const console::Screen& screen() const { return console::current_console().screen(); }
  std::string row(int r) const { return support::screen_row(screen(), r); }
  // The location that a report row ends with (SSSS:OOOO).
  std::string location_in(int r) const {
    const std::string text = row(r);
    return text.size() >= 9 ? text.substr(text.size() - 9) : text;
  }

  std::optional<std::string> file(std::string_view name) const {
    const std::filesystem::path path = directory.path() / name;
    if (!std::filesystem::exists(path)) return std::nullopt;
    return read_bytes(path);
  }
  void put_file(std::string_view name, std::string_view bytes) const {
    write_bytes(directory.path() / name, bytes);
  }

  text::ScopedTextSpace text_space;
  support::ScriptedConsoleHost host;
  WorkingDirectory directory;
  std::optional<console::ScopedConsole> scoped_console;  // the run's, from run() on
};

// 116 characters that stand before the coordinates of an entry.
inline std::string filler() { return std::string(116, '-'); }

// A log: the lines given, each ended by CR LF.
inline std::string log_of(const std::vector<std::string>& lines) {
  std::string log;
  for (const std::string& line : lines) log += line + "\r\n";
  return log;
}

}  // namespace conversion_test
