// The console: the screen model, the keyboard buffer and its hook, the
// painter and the host, with the operations that the conversion run, the
// line entry and the error report use.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "console/console_host.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "text/text.h"

namespace console {

// Fixed at start-up: which standard streams are not the console.
struct Redirection {
  bool input = false;
  bool output = false;
};

class Console;

// The console of the run (set up by init_console) or one installed by a test.
Console& current_console();

// Sets up the console on the host (the screen part and the keyboard part of
// start-up) and makes it the current one.
void init_console(ConsoleHost& host, Redirection redirection);
// Hands the screen back: labels off and key row blank, the visible cursor
// shown again where the next text would go, the terminal's own modes back.
// Only if a screen operation has happened.
void release_console();

// The operations of the conversion run, on the current console.
void clear_screen();
// Raises 5 for a value outside 0..255, a row outside 1..H-1 (H only while
// the labels are off), a column outside 1..W.
void set_cursor(std::optional<int> row, std::optional<int> column);
// The screen side of write_text: fit rule, then the bytes, then the line end.
void write_text(text::Text t, bool line_end);
// Waits for the next key press without taking the key.
void wait_key();
// The next waiting key as a temporary text (empty, one or two bytes); never waits.
text::Text poll_key();

}  // namespace console
