// The bytes that the console writes to the terminal: for a complete
// interactive dialogue (title, both names typed key by key, the two
// choices, the conversion, "Fertig "), and for each character typed into a
// line entry. The run is the real conversion run in-process, on the
// scripted console host, in a temporary directory with a small log.
//
// It also tells where the terminal is cleared and every cell sent again:
// only the first paint should do that, and a repaint that the host asks for
// (a resize, a continue after a stop).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "conversion/conversion_run.h"
#include "runtime/program_end.h"
#include "support/scripted_console_host.h"
#include "text/text_space.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto typing_gap = 100ms;
constexpr std::string_view terminal_clear = "\x1b[2J";
constexpr double target_bytes_per_character = 24;

// What was typed in one arrival and what the console wrote until the next.
struct Arrival {
  std::string what;
  bool typed_into_line = false;
  std::string written;
};

// Passes everything on to the scripted host and files each terminal write
// under the arrival that it followed (the first entry: before any).
class CountingHost final : public console::ConsoleHost {
 public:
  CountingHost(support::ScriptedConsoleHost& inner, std::vector<Arrival> script)
      : inner_(inner), script_(std::move(script)) {
    arrivals_.push_back({"(start)", false, {}});
  }

  const std::vector<Arrival>& arrivals() const { return arrivals_; }

  bool has_terminal() const override { return inner_.has_terminal(); }
  console::TerminalSize terminal_size() override { return inner_.terminal_size(); }
  std::uint8_t erase_byte() const override { return inner_.erase_byte(); }
  void write_terminal(std::string_view bytes) override {
    arrivals_.back().written.append(bytes);
    inner_.write_terminal(bytes);
  }
  console::HostEvents wait_events(std::optional<std::chrono::milliseconds> timeout) override {
    const std::size_t steps_before = inner_.steps_left();
    console::HostEvents events = inner_.wait_events(timeout);
    if (inner_.steps_left() < steps_before) {
      const std::size_t index = arrivals_.size() - 1;
      arrivals_.push_back(index < script_.size() ? script_[index] : Arrival{"?", false, {}});
    }
    return events;
  }
  std::chrono::steady_clock::time_point now() override { return inner_.now(); }
  void write_standard_output(std::span<const std::uint8_t> bytes) override {
    inner_.write_standard_output(bytes);
  }
  std::optional<std::uint8_t> read_standard_input() override { return inner_.read_standard_input(); }
  void write_printer(std::span<const std::uint8_t> bytes) override { inner_.write_printer(bytes); }

 private:
  support::ScriptedConsoleHost& inner_;
  std::vector<Arrival> script_;
  std::vector<Arrival> arrivals_;
};

// A temporary directory with a small log, the current one while it lives.
class WorkDirectory {
 public:
  WorkDirectory() : previous_(fs::current_path()) {
    std::string pattern = (fs::temp_directory_path() / "spur7-terminal-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    fs::current_path(path_);
    std::ofstream log(path_ / "log.txt", std::ios::binary);
    log << "header one\r\nheader two\r\n";
    for (int i = 0; i < 20; ++i)
      log << std::string(116, '-') << "11.85" << 1000 + i << "  48.18" << 2000 + i << "\r\n";
  }
  ~WorkDirectory() {
    fs::current_path(previous_);
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }

 private:
  fs::path previous_;
  fs::path path_;
};

// The dialogue key by key: the l that ends the title pause is the first
// character of the input name; with `repaint_at`, the host asks for a
// repaint before that many keys of the output name.
std::vector<Arrival> dialogue(int repaint_at) {
  std::vector<Arrival> script;
  script.push_back({"l (ends the title pause)", false, {}});
  for (char c : std::string_view("og.txt")) script.push_back({std::string(1, c), true, {}});
  script.push_back({"Enter", false, {}});
  int typed = 0;
  for (char c : std::string_view("log.ovl")) {
    if (typed++ == repaint_at) script.push_back({"(repaint request)", false, {}});
    script.push_back({std::string(1, c), true, {}});
  }
  script.push_back({"Enter", false, {}});
  script.push_back({"2 (width)", false, {}});
  script.push_back({"1 (colour)", false, {}});
  return script;
}

std::vector<Arrival> run_dialogue(int repaint_at) {
  WorkDirectory directory;
  text::ScopedTextSpace text_space;
  support::ScriptedConsoleHost scripted;
  const std::vector<Arrival> script = dialogue(repaint_at);
  for (const Arrival& arrival : script) {
    if (arrival.what == "(repaint request)") {
      scripted.request_repaint(typing_gap);
    } else if (arrival.what == "Enter") {
      scripted.type("\r", typing_gap);
    } else {
      scripted.type(arrival.what.substr(0, 1), typing_gap);
    }
  }
  CountingHost host(scripted, script);
  const console::ScopedConsole scoped(host, {});
  runtime::Closing closing;
  closing.console_ready = true;
  const int status = runtime::run_to_end(conversion::run_conversion, closing);
  if (status != 0) throw std::runtime_error("the dialogue ended with status " + std::to_string(status));
  if (!scripted.script_done()) throw std::runtime_error("the dialogue ended before its last key");
  return host.arrivals();
}

std::size_t total_bytes(const std::vector<Arrival>& arrivals) {
  return std::accumulate(arrivals.begin(), arrivals.end(), std::size_t{0},
                         [](std::size_t sum, const Arrival& a) { return sum + a.written.size(); });
}

std::string clears_of(const std::vector<Arrival>& arrivals) {
  std::string where;
  for (const Arrival& arrival : arrivals) {
    if (arrival.written.find(terminal_clear) == std::string::npos) continue;
    if (!where.empty()) where += ", ";
    where += "after " + arrival.what;
  }
  return where.empty() ? "none" : where;
}

// Every clear follows the start or a repaint request.
bool clears_only_where_due(const std::vector<Arrival>& arrivals) {
  return std::all_of(arrivals.begin(), arrivals.end(), [](const Arrival& a) {
    return a.written.find(terminal_clear) == std::string::npos || a.what == "(start)" ||
           a.what == "(repaint request)";
  });
}

}  // namespace

int main() {
  try {
    const std::vector<Arrival> plain = run_dialogue(-1);
    std::printf("complete dialogue: %zu bytes to the terminal\n", total_bytes(plain));
    std::printf("  %-26s %6s\n", "after", "bytes");
    std::vector<std::size_t> per_character;
    for (const Arrival& arrival : plain) {
      std::printf("  %-26s %6zu\n", arrival.what.c_str(), arrival.written.size());
      if (arrival.typed_into_line) per_character.push_back(arrival.written.size());
    }
    const double average =
        static_cast<double>(std::accumulate(per_character.begin(), per_character.end(), std::size_t{0})) /
        static_cast<double>(per_character.size());
    std::printf("typed characters in the line entries: %zu, bytes each: %.1f on average, %zu at most\n",
                per_character.size(), average, *std::max_element(per_character.begin(), per_character.end()));
    std::printf("  target at most %.0f bytes a character on average: %s\n", target_bytes_per_character,
                average <= target_bytes_per_character ? "met" : "MISSED");
    std::printf("terminal cleared and repainted whole: %s\n", clears_of(plain).c_str());

    const std::vector<Arrival> repainted = run_dialogue(3);
    std::printf("the same with a repaint request in the second entry: %zu bytes; cleared %s\n",
                total_bytes(repainted), clears_of(repainted).c_str());
    const bool due = clears_only_where_due(plain) && clears_only_where_due(repainted);
    std::printf("  target no full repaint but the first paint and a requested one: %s\n",
                due ? "met" : "MISSED");
    return 0;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "spur7_terminal_bench: %s\n", failure.what());
    return 1;
  }
}
