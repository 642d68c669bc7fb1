// The line entry driven by arbitrary keys on the screen model: the line
// never grows beyond 255 bytes, the insertion point stays inside it, the
// screen shows the line with the cursor at the insertion point whenever no
// batch waits, and no cell outside the cells that the line may cover
// changes (the text window may scroll, the key row may show the labels).
//
// Input: the start cell and the prompt, whether keys come from the
// keyboard or as bytes of redirected standard input, then one step after
// another: a flags byte (bit 0: no key waiting, so the batch goes into the
// line first), the character code and, for an extended key, the scan code.
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "console/line_editor.h"
#include "console/line_item.h"
#include "fuzz_check.h"

namespace {

using console::Cell;
using console::EditResult;
using console::LineEditor;
using console::Screen;
using console::screen_height;
using console::screen_width;

constexpr int text_window_rows = screen_height - 1;
constexpr int longest_prompt = 200;
// Keys between two checks of every cell outside the line.
constexpr int outside_check_period = 8;

// A screen whose every cell of the text window differs from its neighbours,
// so that a stray write or a wrong scroll shows.
void fill_background(Screen& screen) {
  for (int row = 1; row <= text_window_rows; ++row) {
    for (int column = 1; column <= screen_width; ++column) {
      screen.place_cursor(row, column);
      screen.write_character(static_cast<std::uint8_t>(0x21 + (row * 7 + column * 13) % 0xDE));
    }
  }
}

class Harness {
 public:
  Harness(const Screen& before, LineEditor& editor, Screen& screen, int scrolled_at_start)
      : before_(before),
        editor_(editor),
        screen_(screen),
        scrolled_at_start_(scrolled_at_start),
        first_start_row_(editor.state().start_row) {}

  // Checks the line and, on every `period`-th call or when the text window
  // scrolled, every cell outside it (a stray write stays until it is seen).
  void check(int period = 1) {
    const console::EditState& state = editor_.state();
    FUZZ_CHECK(state.length >= 0 && state.length <= console::max_line_length, "line longer than 255 bytes");
    FUZZ_CHECK(state.point >= 0 && state.point <= state.length, "insertion point outside the line");
    FUZZ_CHECK(state.line[static_cast<std::size_t>(state.length)] == 0, "no NUL behind the line");
    FUZZ_CHECK(state.batch_count >= 0 && state.batch_count <= console::batch_capacity, "batch overfull");
    FUZZ_CHECK(state.start_row >= 1 && state.start_row <= text_window_rows, "line start off the text window");
    FUZZ_CHECK(state.start_column >= 1 && state.start_column <= screen_width, "line start column");
    longest_ = std::max(longest_, state.length);
    // A waiting batch may go into the line and out again within one key.
    reach_ = std::max(reach_, std::min(console::max_line_length, state.length + state.batch_count));
    const int scrolled = scrolled_at_start_ + (first_start_row_ - state.start_row);
    FUZZ_CHECK(scrolled >= 0, "the text window scrolled down");
    if (state.batch_count == 0) check_line_shown(state);
    // Switching the labels redraws the key row; until then it stays as it
    // was. One key switches them once at most.
    if (screen_.labels_on() != labels_on_) labels_switched_ = true;
    labels_on_ = screen_.labels_on();
    if (++calls_ % period != 0 && scrolled == scrolled_seen_) return;
    scrolled_seen_ = scrolled;

    // Offsets up to the longest line there may have been, and one more for
    // the cursor cell behind a line that ends in the last column.
    const int covered_end = state.start_column - 1 + reach_ + 1;
    for (int row = 1; row <= text_window_rows; ++row) {
      for (int column = 1; column <= screen_width; ++column) {
        const int offset = (row - state.start_row) * screen_width + (column - 1);
        if (offset >= state.start_column - 1 && offset < covered_end) continue;
        const int source = row + scrolled;
        const Cell expected = source <= text_window_rows ? before_.cell(source, column) : Cell{};
        if (screen_.cell(row, column) != expected) {
          std::fprintf(stderr, "cell %d,%d: %02X expected %02X; line from %d,%d, %d rows scrolled\n", row,
                       column, screen_.cell(row, column).byte, expected.byte, state.start_row,
                       state.start_column, scrolled);
        }
        FUZZ_CHECK(screen_.cell(row, column) == expected, "a cell outside the line changed");
      }
    }
    Screen key_row;
    key_row.set_labels(labels_on_);
    for (int column = 1; column <= screen_width; ++column) {
      const Cell expected =
          labels_switched_ ? key_row.cell(screen_height, column) : before_.cell(screen_height, column);
      FUZZ_CHECK(screen_.cell(screen_height, column) == expected, "the key row changed");
    }
  }

 private:
  // The line's bytes in its cells, blanks where a longer line stood, and the
  // cursor at the insertion point.
  void check_line_shown(const console::EditState& state) {
    const auto cell_of = [&](int offset) {
      const int cells = state.start_column - 1 + offset;
      return std::pair{state.start_row + cells / screen_width, cells % screen_width + 1};
    };
    for (int offset = 0; offset < longest_; ++offset) {
      const auto [row, column] = cell_of(offset);
      const std::uint8_t expected =
          offset < state.length ? state.line[static_cast<std::size_t>(offset)] : 0x20;
      FUZZ_CHECK(screen_.cell(row, column).byte == expected, "the screen does not show the line");
    }
    const auto [row, column] = cell_of(state.point);
    FUZZ_CHECK(screen_.row() == row && screen_.column() == column,
               "the cursor is not at the insertion point");
  }

  const Screen& before_;
  LineEditor& editor_;
  Screen& screen_;
  int scrolled_at_start_;
  int first_start_row_;
  int calls_ = 0;
  int scrolled_seen_ = 0;
  int longest_ = 0;  // the longest line seen between keys
  int reach_ = 0;    // the longest line there may have been
  bool labels_on_ = before_.labels_on();
  bool labels_switched_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::InputBytes input(data, size);
  Screen screen;
  fill_background(screen);
  if (input.next() % 2 != 0) screen.set_labels(true);
  const int row = input.next_in(1, screen_height);
  const int column = input.next_in(1, screen_width);
  screen.place_cursor(row, column);
  const int prompt_length = input.next_in(0, longest_prompt);
  for (int i = 0; i < prompt_length; ++i) screen.write_character(static_cast<std::uint8_t>('A' + i % 26));
  const bool redirected_input = input.next() % 2 != 0;

  const Screen before = screen;
  // A line that cannot start where the prompt ended starts on the next row,
  // which scrolls the text window from its bottom row.
  const bool moves_down = screen.pending_wrap() || screen.row() == screen_height;
  const int scrolled_at_start = moves_down && screen.row() >= text_window_rows ? 1 : 0;
  LineEditor editor(screen);
  Harness harness(before, editor, screen, scrolled_at_start);
  harness.check();

  while (input.remaining() > 0) {
    const std::uint8_t flags = input.next();
    const std::uint8_t character = input.next();
    if ((flags & 1) != 0 && editor.has_batch()) {
      editor.put_batch();
      harness.check(outside_check_period);
    }
    EditResult result = EditResult::editing;
    if (redirected_input) {
      result = editor.feed_byte(character);
    } else {
      console::KeyEntry key{character, 0};
      if (character == 0 || console::marks_extended_key(character)) key.scan = input.next();
      result = editor.feed(key);
    }
    harness.check(outside_check_period);
    if (result != EditResult::editing) break;
  }
  editor.put_batch();
  harness.check();

  const auto line = editor.line();
  if (const auto item = console::item_of_line(line)) {
    FUZZ_CHECK(item->empty() ||
                   (item->data() >= line.data() && item->data() + item->size() <= line.data() + line.size()),
               "the item lies outside the line");
  }
  return 0;
}
