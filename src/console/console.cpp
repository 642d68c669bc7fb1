#include "console/console.h"

#include <csignal>
#include <stdexcept>
#include <vector>

#include "base/error.h"
#include "console/painter.h"
#include "console/printer_echo.h"

namespace console {
namespace {

// An empty poll waits this long for a key before it gives the empty text,
// so that the run's polling loop does not keep a processor busy.
constexpr std::chrono::milliseconds poll_idle_wait{10};
// Collecting the input that is there already takes at most this many
// reads, so that a terminal that keeps sending cannot hold the run.
constexpr int max_collect_reads = 16;
// A TAB in a text goes on to the next column of the form 8k + 1.
constexpr int tab_width = 8;

bool has_any(const HostEvents& events) {
  return !events.input.empty() || events.interrupt || events.repaint || events.terminate_signal != 0 ||
         events.keyboard_gone;
}

}  // namespace

struct Console::State {
  Painter painter;
  PrinterPosition printer;
  bool released = false;
  bool after_carriage_return = false;  // console output: a CR LF is one line end
};

Console::Console(ConsoleHost& host, Redirection redirection)
    : host_(host),
      redirection_(redirection),
      input_(host.erase_byte(), host.now()),
      state_(std::make_unique<State>()) {}

Console::~Console() = default;

// --- The operations of the conversion run --------------------------------

void Console::clear_screen() {
  screen_used_ = true;
  screen_.clear_screen();
}

void Console::set_cursor(std::optional<int> row, std::optional<int> column) {
  const auto refuse = [] { base::raise_error(base::error::illegal_function_call); };
  for (const std::optional<int>& value : {row, column}) {
    if (value && (*value < 0 || *value > 255)) refuse();
  }
  if (row && (*row < 1 || *row > screen_height || (*row == screen_height && screen_.labels_on()))) refuse();
  if (column && (*column < 1 || *column > screen_width)) refuse();
  screen_used_ = true;
  screen_.place_cursor(row.value_or(screen_.row()), column.value_or(screen_.column()));
}

void Console::write_text(text::Text t, bool line_end) {
  const std::span<const std::uint8_t> bytes = text::bytes_of(t);
  write_text(bytes, line_end);
  text::release_text(t);
}

void Console::write_text(std::span<const std::uint8_t> bytes, bool line_end) {
  take_noted_signals();
  if (redirection_.output) {
    host_.write_standard_output(bytes);
    if (line_end) {
      constexpr std::uint8_t crlf[] = {0x0D, 0x0A};
      host_.write_standard_output(crlf);
    }
    return;
  }
  screen_used_ = true;
  // Fit rule: a text longer than the room left on the row starts on the
  // next row, unless it starts at column 1 already.
  const int room = screen_.pending_wrap() ? 0 : screen_width - (screen_.column() - 1);
  if (bytes.size() > static_cast<std::size_t>(room) && screen_.column() != 1) put_line_end();
  for (const std::uint8_t byte : bytes) put_text_byte(byte);
  if (line_end) put_line_end();
}

void Console::pause_until_key_press() {
  if (!keyboard_present()) {
    flush();
    return;
  }
  collect_input();
  input_.start_pause();
  while (input_.paused() && !input_.gone()) wait_once(std::nullopt);
  input_.end_pause();
}

text::Text Console::poll_key() {
  const PolledKey key = poll_key_bytes();
  if (key.length == 0) return text::Text{};
  const text::Text result = text::new_temporary(key.length);
  const std::span<std::uint8_t> bytes = text::temporary_bytes(result);
  for (std::size_t i = 0; i < key.length; ++i) bytes[i] = key.bytes[i];
  return result;
}

PolledKey Console::poll_key_bytes() {
  if (redirection_.input) {
    const std::optional<std::uint8_t> byte = read_standard_input();
    if (!byte) base::end_on_input_exhausted();
    return PolledKey{{*byte, 0}, 1};
  }
  if (keyboard_present()) {
    collect_input();
    if (input_.buffer().empty()) wait_once(poll_idle_wait);
  }
  // Without a keyboard no key can ever come: the run ends as on a hang-up
  // instead of polling for ever.
  if (input_.buffer().empty() && !keyboard_present()) base::end_on_signal(SIGHUP);
  return take_polled_key(input_.buffer());
}

// --- For the line entry ------------------------------------------------

void Console::toggle_labels() {
  screen_used_ = true;
  screen_.set_labels(!screen_.labels_on());
}

bool Console::key_waiting() {
  collect_input();
  return !input_.buffer().empty();
}

KeyEntry Console::take_key_showing_cursor(CursorShape shape) {
  for (;;) {
    if (const std::optional<KeyEntry> entry = input_.buffer().pop()) {
      screen_.show_cursor(CursorShape::hidden);
      return *entry;
    }
    if (!keyboard_present()) {
      // A line entry cannot go on without a keyboard: the run ends as on a
      // hang-up of the terminal.
      screen_.show_cursor(CursorShape::hidden);
      flush();
      base::end_on_signal(SIGHUP);
    }
    screen_.show_cursor(shape);
    serve_requests(shape);
    if (input_.buffer().empty() && keyboard_present()) wait_once(std::nullopt);
  }
}

std::optional<std::uint8_t> Console::read_standard_input() {
  const std::optional<std::uint8_t> byte = host_.read_standard_input();
  // A terminating signal that cut the read short, or came while it waited
  // for the end, ends the run by it.
  if (!byte) take_noted_signals();
  return byte;
}

void Console::write_standard_output_or_printer(std::span<const std::uint8_t> bytes) {
  if (redirection_.output) {
    host_.write_standard_output(bytes);
  } else if (echoing()) {
    echo(state_->printer.text(bytes));
  }
}

// --- For the error report and the continue prompt -----------------------

void Console::write_standard_output_or_screen(std::span<const std::uint8_t> bytes) {
  // Redirected, the bytes go into standard output, and the screen's cursor
  // still follows each line end, so that both agree on where text goes next.
  if (redirection_.output) {
    host_.write_standard_output(bytes);
  } else {
    screen_used_ = true;
  }
  for (const std::uint8_t byte : bytes) {
    const bool after_carriage_return = state_->after_carriage_return;
    state_->after_carriage_return = byte == 0x0D;
    if (byte == 0x0D || (byte == 0x0A && !after_carriage_return)) {
      screen_.line_end();
    } else if (byte != 0x0A && !redirection_.output) {
      screen_.write_character(byte);
    }
  }
}

void Console::discard_typeahead() {
  collect_input();
  input_.discard();
}

void Console::drop_next_key() {
  while (input_.buffer().empty() && keyboard_present()) wait_once(std::nullopt);
  input_.buffer().pop();
}

void Console::take_key_press(const DecodedKey& key) { act_on(input_.press(key)); }

// --- Painting and the end ---------------------------------------------

void Console::flush() {
  if (!host_.has_terminal() || !screen_used_ || state_->released) return;
  const std::string bytes = state_->painter.paint(screen_, host_.terminal_size(), screen_.take_bells());
  if (!bytes.empty()) host_.write_terminal(bytes);
}

void Console::release() {
  if (state_->released) return;
  if (screen_used_ && host_.has_terminal()) {
    screen_.set_labels(false);
    screen_.show_cursor(CursorShape::hidden);
    // The terminal's cursor goes where the next text would go; from the
    // pending-wrap state that is the start of the next row.
    int row = screen_.row();
    int column = screen_.column();
    if (screen_.pending_wrap()) {
      if (row < screen_height) {
        ++row;
        column = 1;
      } else {
        column = screen_width;
      }
    }
    std::string bytes = state_->painter.release(screen_, host_.terminal_size(), row, column);
    bytes.append(screen_.take_bells(), '\a');
    host_.write_terminal(bytes);
  }
  state_->released = true;
}

// --- Waiting and the host's events --------------------------------------

bool Console::keyboard_present() const { return host_.has_terminal() && !input_.gone(); }

// The printer echo follows what goes onto the screen only while standard
// output is the console.
bool Console::echoing() const { return printer_echo_ && !redirection_.output; }

// Takes what the terminal has sent already, without waiting.
void Console::collect_input() {
  if (!keyboard_present()) return;
  for (int read = 0; read < max_collect_reads; ++read) {
    const HostEvents events = host_.wait_events(std::chrono::milliseconds(0));
    take_events(events);
    if (!has_any(events) || !keyboard_present()) return;
  }
}

// A terminating signal noted while the run was busy (reading or writing
// its files) ends the run at its next text instead of being lost; keys
// typed meanwhile go into the keyboard buffer as usual.
void Console::take_noted_signals() {
  if (keyboard_present()) {
    collect_input();
    return;
  }
  const HostEvents events = host_.wait_events(std::chrono::milliseconds(0));
  if (events.terminate_signal != 0) base::end_on_signal(events.terminate_signal);
}

// Paints, then waits at most `timeout` (and no longer than the decoder may
// keep its bytes undecided) and takes what happened.
void Console::wait_once(std::optional<std::chrono::milliseconds> timeout) {
  flush();
  take_events(host_.wait_events(input_.wait_limit(timeout)));
}

void Console::take_events(const HostEvents& events) { act_on(input_.take(events, host_.now())); }

// What the console does with what the keyboard input answered: the bells
// ring on the screen, a repaint paints everything again, a terminating
// signal ends the run.
void Console::act_on(const InputOutcome& outcome) {
  for (unsigned bell = 0; bell < outcome.bells; ++bell) screen_.ring_bell();
  if (outcome.repaint) state_->painter.request_full_repaint();
  if (outcome.terminate_signal != 0) base::end_on_signal(outcome.terminate_signal);
}

// Serves the keyboard hook's requests while a line entry waits with the
// buffer empty: the echo request switches the printer echo; the stop
// request holds the program until the key that ends the stop.
void Console::serve_requests(CursorShape shape) {
  if (!input_.buffer().empty()) return;
  if (input_.take_echo_request()) printer_echo_ = !printer_echo_;
  if (!input_.serve_stop_request()) return;
  screen_.show_cursor(shape);
  while (input_.stopped() && keyboard_present()) wait_once(std::nullopt);
}

// One byte of a text on the screen: TAB, LF and CR write blanks and line
// ends (echoed to the printer as those), the control bytes that act on the
// screen alone act there, and every other byte is one character.
void Console::put_text_byte(std::uint8_t byte) {
  if (byte == 0x09) {
    put_tab();
  } else if (byte == 0x0A || byte == 0x0D) {
    put_line_end();
  } else if (acts_on_screen_alone(byte)) {
    screen_.act_on_control(byte);
  } else {
    put_character(byte);
  }
}

// TAB: blanks up to the next tab stop (columns 1, 9, 17, ...), at least
// one, each written as a character; from the pending-wrap state the first
// blank goes to column 1 of the next row.
void Console::put_tab() {
  do {
    put_character(0x20);
  } while ((screen_.column() - 1) % tab_width != 0);
}

// One character and a line end of write_text on the screen, with the
// printer echo.
void Console::put_character(std::uint8_t byte) {
  screen_used_ = true;
  screen_.write_character(byte);
  if (echoing()) echo(state_->printer.character(byte));
}

void Console::put_line_end() {
  screen_used_ = true;
  screen_.line_end();
  if (echoing()) echo(state_->printer.line_end());
}

void Console::echo(std::string_view bytes) {
  host_.write_printer(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// --- The current console ---------------------------------------------

namespace {

std::unique_ptr<Console> owned_console;
Console* current = nullptr;

}  // namespace

Console& current_console() {
  if (current == nullptr) throw std::logic_error("no console has been set up");
  return *current;
}

void init_console(ConsoleHost& host, Redirection redirection) {
  current = nullptr;
  owned_console = std::make_unique<Console>(host, redirection);
  current = owned_console.get();
}

ScopedConsole::ScopedConsole(Console& console) : previous_(current), console_(&console) {
  current = console_;
}

ScopedConsole::ScopedConsole(ConsoleHost& host, Redirection redirection)
    : previous_(current), owned_(std::make_unique<Console>(host, redirection)), console_(owned_.get()) {
  current = console_;
}

ScopedConsole::~ScopedConsole() { current = previous_; }

void release_console() { current_console().release(); }

void clear_screen(base::CallPlace where) {
  const base::CallSite site(where);
  current_console().clear_screen();
}

void set_cursor(std::optional<int> row, std::optional<int> column, base::CallPlace where) {
  const base::CallSite site(where);
  current_console().set_cursor(row, column);
}

void write_text(text::Text t, bool line_end, base::CallPlace where) {
  const base::CallSite site(where);
  current_console().write_text(t, line_end);
}

void wait_key(base::CallPlace where) {
  const base::CallSite site(where);
  current_console().pause_until_key_press();
}

text::Text poll_key(base::CallPlace where) {
  const base::CallSite site(where);
  return current_console().poll_key();
}

}  // namespace console
