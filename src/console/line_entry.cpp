#include "console/line_entry.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/error.h"
#include "base/message_table.h"
#include "console/console.h"
#include "console/line_editor.h"
#include "console/line_item.h"

namespace console {
namespace {

std::span<const std::uint8_t> message_bytes(std::uint16_t number) { return base::message_text(number); }

// A line end as write_text writes it: on the screen (and the printer echo),
// or as CR LF into redirected standard output.
void write_line_end(Console& console) { console.write_text(std::span<const std::uint8_t>{}, true); }

// The prompt goes out as write_text writes, but without the fit rule: a
// prompt too long for the rest of the row wraps at the last column. Each
// piece fits into the room left on its row, so the fit rule never acts; a
// piece that starts in the pending-wrap state begins on the next row, as
// the wrap would begin it.
void write_prompt(Console& console, std::span<const std::uint8_t> prompt) {
  while (!prompt.empty()) {
    const Screen& screen = console.screen();
    const int room = screen.pending_wrap() ? screen_width : screen_width - (screen.column() - 1);
    const std::size_t piece = std::min(prompt.size(), static_cast<std::size_t>(room));
    console.write_text(prompt.first(piece), false);
    prompt = prompt.subspan(piece);
  }
}

// Keys from the keyboard buffer. The batch goes into the line as soon as no
// further key is waiting.
void edit_from_keyboard(Console& console, LineEditor& editor) {
  for (;;) {
    if (editor.has_batch() && !console.key_waiting()) editor.put_batch();
    switch (editor.feed(console.take_key_showing_cursor(editor.cursor_shape()))) {
      case EditResult::editing: break;
      case EditResult::finished: return;
      case EditResult::broken: base::break_program();
    }
  }
}

// Keys as the bytes of redirected standard input; a byte read ahead counts
// as a waiting key. Raises 62 at the end of the input.
void edit_from_standard_input(Console& console, LineEditor& editor) {
  std::optional<std::uint8_t> next = console.read_standard_input();
  for (;;) {
    if (!next) {
      editor.move_to_end();
      console.flush();
      base::raise_error(base::error::input_past_end);
    }
    switch (editor.feed_byte(*next)) {
      case EditResult::editing: break;
      case EditResult::finished: console.flush(); return;
      case EditResult::broken: base::break_program();
    }
    next = console.read_standard_input();
  }
}

// Enter: the screen goes on at column 1 of the row below the insertion
// point. Standard output (or the printer echo) receives the bytes from the
// insertion point to the end, then the whole line, then CR LF.
void finish_line(Console& console, const LineEditor& editor) {
  console.screen().line_end();
  if (!console.redirection().output && !console.printer_echo()) return;
  const std::span<const std::uint8_t> line = editor.line();
  std::vector<std::uint8_t> transcript(line.begin() + editor.state().point, line.end());
  transcript.insert(transcript.end(), line.begin(), line.end());
  transcript.push_back(0x0D);
  transcript.push_back(0x0A);
  console.write_standard_output_or_printer(transcript);
}

text::Text text_of_item(std::span<const std::uint8_t> item) {
  if (item.empty()) return text::Text{};
  const text::Text result = text::new_temporary(static_cast<std::uint16_t>(item.size()));
  std::ranges::copy(item, text::temporary_bytes(result).begin());
  return result;
}

// The item as a temporary, or nothing after a failure while it was made
// (error 14 when the text space is full), whose message is then shown.
std::optional<text::Text> try_text_of_item(Console& console, std::span<const std::uint8_t> item) {
  try {
    return text_of_item(item);
  } catch (const base::ProgramEnd& end) {
    if (end.cause != base::EndCause::failure) throw;
    write_line_end(console);
    console.write_text(message_bytes(base::message_number_of(end.error_value)), false);
    return std::nullopt;
  }
}

void ask_again(Console& console) {
  write_line_end(console);
  console.write_text(message_bytes(base::message_correct_input), true);
}

}  // namespace

text::Text enter_line(text::Text prompt, base::CallPlace where) {
  const base::CallSite site(where);
  Console& console = current_console();
  const std::span<const std::uint8_t> prompt_view = text::bytes_of(prompt);
  const std::vector<std::uint8_t> prompt_bytes(prompt_view.begin(), prompt_view.end());
  text::release_text(prompt);
  for (;;) {
    write_prompt(console, prompt_bytes);
    LineEditor editor(console.screen());
    if (console.redirection().input) {
      edit_from_standard_input(console, editor);
    } else {
      edit_from_keyboard(console, editor);
    }
    finish_line(console, editor);
    if (const auto item = item_of_line(editor.line())) {
      if (const auto result = try_text_of_item(console, *item)) return *result;
    }
    ask_again(console);
  }
}

}  // namespace console
