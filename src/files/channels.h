// Sequential files on numbered channels: opening by full path, reading text
// items with the end-of-data test, writing lines through 512-byte buffers,
// closing. Records and buffers live in the text space. Every failure raises
// its error; nothing is handed back to the caller.
#pragma once

#include "text/text.h"

namespace files {

enum class Mode : std::uint8_t { reading = 1, writing = 2 };

inline constexpr int disk_buffer_size = 512;

// Raises 52, 64, 68 (name), 52 (channel outside 1..255), 55 (channel open, or
// writing a full path open elsewhere), 53, 67, 70, 75, 76 (host refusal), 7
// (no room for the record), 57 (device).
void open_file(text::Text name, int channel, Mode mode);
// The next text item as a temporary. Raises 52, 62, 5, 14, 16 and host errors.
text::Text read_item(int channel);
// -1 when the channel has reached the end of its data, else 0. Raises 52, 54.
text::Whole at_end(int channel);
// Raises 52, 54, 61 and host errors.
void write_text(int channel, text::Text t, bool line_end);
// Writes out and closes; a channel that is not open is passed over.
void close_file(int channel);
void close_all_files();

}  // namespace files
