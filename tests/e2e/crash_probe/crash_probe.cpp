// A test program that takes the terminal as the real program does (the
// terminal layer and the signal handlers, the keyboard protocol where the
// terminal speaks it), hides the cursor, changes its shape, and crashes on
// purpose at the first key: with a memory fault (argument "fault") or
// through abort() (argument "abort").
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

#include "console/terminal.h"
#include "runtime/signals.h"

int main(int argc, char** argv) {
  const bool fault = argc > 1 && std::strcmp(argv[1], "fault") == 0;
  runtime::SignalHandlers signals;
  console::Terminal terminal(&signals);
  terminal.request_full_keyboard();
  terminal.write_terminal("\x1b[?25l\x1b[4 q\x1b[H\x1b[2Jready");
  while (terminal.wait_events(std::nullopt).input.empty()) {
  }
  if (fault) {
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
  }
  std::abort();
}
