#include "conversion/command_line_run.h"

#include <cerrno>
#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

#include "base/error.h"
#include "base/message_table.h"
#include "conversion/conversion_settings.h"
#include "conversion/line_table.h"
#include "conversion/log_reading.h"
#include "conversion/log_summary.h"
#include "conversion/overlay_file.h"
#include "files/channels.h"
#include "files/file_host.h"
#include "runtime/program_end.h"
#include "runtime/start_up.h"
#include "text/cp437.h"
#include "text/number_conversions.h"
#include "text/text_space.h"

namespace conversion {
namespace {

using runtime::ConversionRequest;

enum class Phase : std::uint8_t { reading, writing };

// The file host of a conversion that is watched (-v, --check): every byte
// read from the log is kept for its summary, and with --check the overlay
// is written nowhere (a disk file that takes every byte).
class WatchingHost final : public files::FileHost {
 public:
  WatchingHost(files::FileHost& host, bool write_nothing) : host_(host), write_nothing_(write_nothing) {}

  const std::vector<std::uint8_t>& log_bytes() const { return log_bytes_; }
  bool log_is_device() const { return log_is_device_; }

  files::Opened open_for_reading(const std::string& path) override {
    return reading(host_.open_for_reading(path));
  }
  files::Opened open_standard_input() override { return reading(host_.open_standard_input()); }
  files::Opened open_for_writing(const std::string& path) override {
    return write_nothing_ ? nowhere() : host_.open_for_writing(path);
  }
  files::Opened create(const std::string& path) override {
    return write_nothing_ ? nowhere() : host_.create(path);
  }
  files::Opened open_standard_output() override {
    return write_nothing_ ? nowhere() : host_.open_standard_output();
  }
  files::Transferred read(files::Handle handle, std::span<std::uint8_t> into) override {
    const files::Transferred read = host_.read(handle, into);
    if (handle == log_handle_) log_bytes_.insert(log_bytes_.end(), into.begin(), into.begin() + read.count);
    return read;
  }
  files::Transferred write(files::Handle handle, std::span<const std::uint8_t> bytes) override {
    if (handle == nowhere_handle) return {bytes.size(), files::HostFailure::none};
    return host_.write(handle, bytes);
  }
  files::HostFailure truncate(files::Handle handle) override {
    return handle == nowhere_handle ? files::HostFailure::none : host_.truncate(handle);
  }
  files::HostFailure close(files::Handle handle, files::Closing closing) override {
    if (handle == log_handle_) log_handle_ = no_handle;
    return handle == nowhere_handle ? files::HostFailure::none : host_.close(handle, closing);
  }
  bool is_character_device(files::Handle handle) override {
    if (handle == nowhere_handle) return false;
    const bool device = host_.is_character_device(handle);
    if (handle == log_handle_) log_is_device_ = device;
    return device;
  }
  std::optional<std::string> current_directory() override { return host_.current_directory(); }

 private:
  static constexpr files::Handle no_handle = -1;
  static constexpr files::Handle nowhere_handle = std::numeric_limits<files::Handle>::max();

  files::Opened reading(files::Opened opened) {
    if (opened.failure == files::HostFailure::none) log_handle_ = opened.handle;
    return opened;
  }
  static files::Opened nowhere() { return {nowhere_handle, files::HostFailure::none}; }

  files::FileHost& host_;
  bool write_nothing_;
  files::Handle log_handle_ = no_handle;
  bool log_is_device_ = false;
  std::vector<std::uint8_t> log_bytes_;
};

// How the phases of one log ended: nothing for a written overlay.
struct PhasesEnd {
  std::optional<base::ProgramEnd> end;
  Phase phase = Phase::reading;
};

// A text of the bytes of a name, as the line entry gives a typed one. A
// name longer than a text can be is error 5, as for any such text.
text::Text text_of(std::string_view bytes) {
  if (bytes.size() > text::max_text_length) base::raise_error(base::error::illegal_function_call);
  return text::current_text_space().copy_of(
      {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// Closes what a failure left open, as the closing steps do; a terminating
// signal met meanwhile decides how the call ends.
void close_left_open(PhasesEnd& ended) {
  for (int round = 0; round <= 255; ++round) {
    try {
      files::close_all_files();
      return;
    } catch (const base::ProgramEnd& again) {
      if (again.cause == base::EndCause::signal) ended.end = again;
    } catch (...) {
      return;
    }
  }
}

// The reading and writing phases of one log, in a text space of their own.
PhasesEnd run_phases(const std::string& log, const std::string& overlay, const ConversionRequest& request) {
  const text::ScopedTextSpace space;
  PhasesEnd ended;
  try {
    const files::ScopedHostNames host_names;
    ConversionSettings settings;
    LineTable table;
    text::assign_text(settings.input_name, text_of(log));
    text::assign_text(settings.output_name, text_of(overlay));
    text::assign_text(settings.width_key,
                      text_of(std::string(1, static_cast<char>('0' + request.line_width))));
    text::assign_text(settings.colour_key, text_of(std::string(1, static_cast<char>('0' + request.colour))));
    settings.line_width = text::to_number(text::text_value_of(settings.width_key));
    const text::Number point_count = read_log(settings, table);
    ended.phase = Phase::writing;
    write_overlay(settings, table, point_count);
  } catch (...) {
    ended.end = runtime::end_of_current_exception();
  }
  close_left_open(ended);
  return ended;
}

// The message of an error value in UTF-8.
std::string message_of(std::uint16_t error_value) {
  std::string message;
  for (const std::uint8_t byte : base::message_text(base::message_number_of(error_value))) {
    message += text::utf8_of_cp437(byte);
  }
  return message + " (error " + std::to_string(error_value) + ")";
}

std::string shown_name(const std::string& name, bool output) {
  if (name != files::standard_stream_name) return name;
  return output ? "standard output" : "standard input";
}

// The errors that say that the log does not fit, whichever phase met them.
bool is_text_space_error(std::uint16_t error_value) {
  return error_value == base::error::out_of_memory || error_value == base::error::out_of_string_space ||
         error_value == base::error::string_formula_too_complex ||
         error_value == base::error::subscript_out_of_range;
}

// The error number of the first write into standard output that failed; 0
// for none.
int standard_output_failure = 0;

void write_line(std::FILE* stream, const std::string& line) {
  errno = 0;
  const bool written = std::fwrite(line.data(), 1, line.size(), stream) == line.size() &&
                       std::fputc('\n', stream) != EOF && std::fflush(stream) == 0;
  if (!written && stream == stdout && standard_output_failure == 0) {
    standard_output_failure = errno != 0 ? errno : EIO;
  }
}

std::string point_text(const std::optional<PointFields>& point) {
  if (!point) return "none";
  return "X=" + point->x + " Y=" + point->y;
}

// The summary of a log whose phases ran (or failed at the writing), with
// how it ends: `verdict`.
std::string summary_line(const std::string& log, const LogSummary& summary, const std::string& verdict) {
  const std::string centre =
      summary.last_point ? "CenterLat=" + summary.last_point->y + " CenterLong=" + summary.last_point->x
                         : "empty";
  const int points = summary.points();
  return shown_name(log, false) + ": " + std::to_string(points) + (points == 1 ? " point, " : " points, ") +
         line_ends_name(summary.line_ends) + " line ends, first point " + point_text(summary.first_point) +
         ", last point " + point_text(summary.last_point) + ", centre " + centre + ", " + verdict;
}

std::string warning_line(const std::string& log, const FieldWarning& warning) {
  std::string fields;
  if (!warning.x_plain) fields = "X \"" + warning.fields.x + "\"";
  if (!warning.y_plain)
    fields += std::string(fields.empty() ? "" : " and ") + "Y \"" + warning.fields.y + "\"";
  const bool both = !warning.x_plain && !warning.y_plain;
  return shown_name(log, false) + ":" + std::to_string(warning.line) + ": warning: point " +
         std::to_string(warning.point) + ": " + fields +
         (both ? " are not plain decimal numbers" : " is not a plain decimal number");
}

// One log: checked, or converted; false when it failed (or, checked, would
// fail or warns). A terminating signal that ends the call is left in
// `signal`.
bool convert_log(const std::string& log, const ConversionRequest& request, int& signal) {
  const std::string overlay = request.output ? *request.output : default_overlay_name(log);
  if (!request.check && files::same_host_file(log, overlay)) {
    write_line(stderr, "spur7: " + shown_name(log, false) + ": the overlay " + shown_name(overlay, true) +
                           " is the log itself; nothing written");
    return false;
  }
  const bool watched = request.check || request.verbose;
  std::optional<WatchingHost> watching;
  std::optional<files::ScopedFileHost> hosted;
  if (watched) {
    watching.emplace(files::file_host(), request.check);
    hosted.emplace(*watching);
  }
  const PhasesEnd ended = run_phases(log, overlay, request);
  hosted.reset();

  if (ended.end && ended.end->cause == base::EndCause::signal) {
    signal = ended.end->signal_number;
    return false;
  }
  const bool failed = ended.end.has_value();
  std::string failure;
  if (failed) {
    failure = ended.end->cause == base::EndCause::failure ? message_of(ended.end->error_value) : "ended";
  }
  // Standard output carries the overlay with -o -: the summaries then go
  // to standard error.
  std::FILE* const report = request.check || overlay != files::standard_stream_name ? stdout : stderr;
  if (request.check) {
    if (failed && ended.phase == Phase::reading) {
      write_line(report, shown_name(log, false) + ": would fail: " + failure);
      return false;
    }
    const LogSummary summary = summarize_log(watching->log_bytes(), watching->log_is_device());
    write_line(report, summary_line(log, summary, failed ? "would fail: " + failure : "converts"));
    for (const FieldWarning& warning : summary.warnings) write_line(report, warning_line(log, warning));
    return !failed && summary.warnings.empty();
  }
  if (failed) {
    const bool names_log = ended.phase == Phase::reading || (ended.end->cause == base::EndCause::failure &&
                                                             is_text_space_error(ended.end->error_value));
    write_line(stderr,
               "spur7: " + (names_log ? shown_name(log, false) : shown_name(overlay, true)) + ": " + failure);
    return false;
  }
  if (request.verbose) {
    const LogSummary summary = summarize_log(watching->log_bytes(), watching->log_is_device());
    write_line(report, summary_line(log, summary, "written to " + shown_name(overlay, true)));
  }
  return true;
}

}  // namespace

std::string default_overlay_name(std::string_view log_name) {
  const std::size_t part = log_name.rfind('/') == std::string_view::npos ? 0 : log_name.rfind('/') + 1;
  const std::size_t dot = log_name.rfind('.');
  const bool has_extension = dot != std::string_view::npos && dot > part;
  return std::string(log_name.substr(0, has_extension ? dot : log_name.size())) + ".ovl";
}

int convert_logs(const ConversionRequest& request) {
  bool all_well = true;
  for (const std::string& log : request.logs) {
    int signal = files::noted_termination();
    if (signal == 0 && !convert_log(log, request, signal)) all_well = false;
    if (signal == 0) signal = files::noted_termination();
    if (signal != 0) return runtime::exit_status_signal_base + signal;
  }
  // Summaries that did not reach standard output are no success.
  if (standard_output_failure != 0) {
    runtime::report_standard_output_failure(standard_output_failure);
    all_well = false;
  }
  return all_well ? runtime::exit_status_normal : runtime::exit_status_failure;
}

}  // namespace conversion
