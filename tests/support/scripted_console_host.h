// A console host for in-process tests: the keys typed on the terminal come
// from a script (each arrival after a gap of simulated time, optionally with
// signal events), and everything written to the terminal, standard output
// and the printer is recorded.
//
//   support::ScriptedConsoleHost host;
//   host.type("log.txt\r").interrupt(std::chrono::milliseconds(100));
//   console::ScopedConsole scoped(host, {});
//
// Time is simulated: a wait with a timeout advances the clock by the
// timeout (or up to the next arrival), so gaps and the Esc timeout run
// without sleeping. After the last arrival, a wait without a timeout, and
// any wait once idle_limit of simulated time has passed, reports that the
// keyboard has gone (as a terminal whose input ended), so that no test
// hangs, not even one that polls for keys in a loop; keyboard_gone_reports
// counts those reports. A console that waits stall_limit times in a row
// without any time passing and without anything to report waits for ever
// (a wait for a deadline that never comes): the host then ends the test
// program with a message on standard error instead of waiting with it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/console_host.h"

namespace support {

class ScriptedConsoleHost final : public console::ConsoleHost {
 public:
  using milliseconds = std::chrono::milliseconds;

  static constexpr milliseconds idle_limit{60'000};
  static constexpr int stall_limit = 100'000;

  // One arrival on the terminal, `gap` after the previous one.
  struct Step {
    milliseconds gap{0};
    console::HostEvents events;
  };

  ScriptedConsoleHost() = default;
  explicit ScriptedConsoleHost(console::TerminalSize size) : size_(size) {}

  // --- The script -----------------------------------------------------
  // Terminal bytes typed `gap` after the previous arrival, delivered as one read.
  ScriptedConsoleHost& type(std::string_view bytes, milliseconds gap = milliseconds(0)) {
    console::HostEvents events;
    events.input = std::string(bytes);
    return add(events, gap);
  }
  // The host's interrupt (Ctrl+Break on this keyboard).
  ScriptedConsoleHost& interrupt(milliseconds gap = milliseconds(0)) {
    console::HostEvents events;
    events.interrupt = true;
    return add(events, gap);
  }
  // Resize or continue after a stop: everything is to be painted again.
  ScriptedConsoleHost& request_repaint(milliseconds gap = milliseconds(0)) {
    console::HostEvents events;
    events.repaint = true;
    return add(events, gap);
  }
  // SIGTERM, SIGHUP or SIGQUIT noted by the host.
  ScriptedConsoleHost& terminate(int signal_number, milliseconds gap = milliseconds(0)) {
    console::HostEvents events;
    events.terminate_signal = signal_number;
    return add(events, gap);
  }
  // The terminal's input ends.
  ScriptedConsoleHost& hang_up(milliseconds gap = milliseconds(0)) {
    console::HostEvents events;
    events.keyboard_gone = true;
    return add(events, gap);
  }
  // Any combination of events in one arrival.
  ScriptedConsoleHost& add(console::HostEvents events, milliseconds gap = milliseconds(0)) {
    steps_.push_back(Step{gap, std::move(events)});
    return *this;
  }

  // --- The setting ----------------------------------------------------
  // Without a terminal the screen is shown nowhere and nothing is typed.
  void set_has_terminal(bool has) { has_terminal_ = has; }
  void set_terminal_size(console::TerminalSize size) { size_ = size; }
  void set_erase_byte(std::uint8_t byte) { erase_byte_ = byte; }
  // The bytes of redirected standard input; read_standard_input gives them
  // one by one and then reports the end.
  void set_standard_input(std::string_view bytes) { standard_input_.assign(bytes.begin(), bytes.end()); }

  // --- What happened --------------------------------------------------
  std::string terminal_output;               // every terminal write, concatenated
  std::vector<std::string> terminal_writes;  // each terminal write on its own
  std::string standard_output;
  std::string printer_output;
  std::vector<std::optional<milliseconds>> wait_timeouts;  // of each wait_events call
  int keyboard_gone_reports = 0;                           // waits without timeout after the script's end
  std::size_t standard_input_reads = 0;                    // read_standard_input calls

  bool script_done() const { return steps_.empty(); }
  std::size_t steps_left() const { return steps_.size(); }
  milliseconds elapsed() const { return clock_; }
  // Forgets what was recorded (the script and the setting stay).
  void clear_records() {
    terminal_output.clear();
    terminal_writes.clear();
    standard_output.clear();
    printer_output.clear();
    wait_timeouts.clear();
  }

  // --- ConsoleHost ----------------------------------------------------
  bool has_terminal() const override { return has_terminal_; }
  console::TerminalSize terminal_size() override { return size_; }
  std::uint8_t erase_byte() const override { return erase_byte_; }

  void write_terminal(std::string_view bytes) override {
    terminal_output.append(bytes);
    terminal_writes.emplace_back(bytes);
  }

  console::HostEvents wait_events(std::optional<milliseconds> timeout) override {
    wait_timeouts.push_back(timeout);
    if (!has_terminal_) return {};
    if (steps_.empty()) {
      if (timeout && idle_ < idle_limit) {
        note_wait(*timeout);
        clock_ += *timeout;
        idle_ += *timeout;
        return {};
      }
      ++keyboard_gone_reports;
      stalled_waits_ = 0;
      console::HostEvents gone;
      gone.keyboard_gone = true;
      return gone;
    }
    Step& next = steps_.front();
    if (!timeout || next.gap <= *timeout) {
      clock_ += next.gap;
      idle_ = milliseconds(0);
      stalled_waits_ = 0;
      console::HostEvents events = std::move(next.events);
      steps_.pop_front();
      return events;
    }
    note_wait(*timeout);
    next.gap -= *timeout;
    clock_ += *timeout;
    return {};
  }

  std::chrono::steady_clock::time_point now() override {
    return std::chrono::steady_clock::time_point(clock_);
  }

  void write_standard_output(std::span<const std::uint8_t> bytes) override {
    standard_output.append(bytes.begin(), bytes.end());
  }
  std::optional<std::uint8_t> read_standard_input() override {
    ++standard_input_reads;
    if (standard_input_.empty()) return std::nullopt;
    const std::uint8_t byte = standard_input_.front();
    standard_input_.pop_front();
    return byte;
  }
  void write_printer(std::span<const std::uint8_t> bytes) override {
    printer_output.append(bytes.begin(), bytes.end());
  }

 private:
  bool has_terminal_ = true;
  console::TerminalSize size_{};
  std::uint8_t erase_byte_ = 0x7F;
  std::deque<Step> steps_;
  std::deque<std::uint8_t> standard_input_;
  milliseconds clock_{0};
  milliseconds idle_{0};   // since the last arrival
  int stalled_waits_ = 0;  // in a row: nothing reported and no time passed

  // A wait of `timeout` that reports nothing.
  void note_wait(milliseconds timeout) {
    if (timeout > milliseconds(0)) {
      stalled_waits_ = 0;
      return;
    }
    if (++stalled_waits_ < stall_limit) return;
    std::fprintf(stderr,
                 "scripted console host: %d waits in a row with nothing to report and no time passing "
                 "(%zu arrivals left): the console's wait would never end\n",
                 stall_limit, steps_.size());
    std::abort();
  }
};

}  // namespace support
