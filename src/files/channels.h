// Sequential files on numbered channels: opening by full path, reading text
// items with the end-of-data test, writing lines through 512-byte buffers,
// closing. Records and buffers live in the text space. Every failure raises
// its error; nothing is handed back to the caller. A host step that a
// terminating signal cuts short (see TerminationWatch) ends the run by that
// signal instead (base::end_on_signal); a channel being closed is
// released first, as after a failure. Each operation but close_all_files
// takes the place of its call last, under which its failures are reported
// (defaulted to the caller's place).
#pragma once

#include <string_view>

#include "base/error.h"
#include "text/text.h"

namespace files {

enum class Mode : std::uint8_t { reading = 1, writing = 2 };

inline constexpr int disk_buffer_size = 512;

// Opens the file of `name` (a temporary is released) on the channel. A
// regular file opened for writing, or a missing one, is written beside its
// name where the host can (see FileHost): it keeps its content, or stays
// missing, until close_file puts the new one in its place. Any other file
// is written in place: it keeps its content until the channel's first
// write-out cuts it. Raises 52, 64, 68
// (name), 52 (channel outside 1..255), 55 (channel open, or writing a full
// path open on another channel), 53 (reading) or 67 (writing) for an
// absolute name on a drive other than C:, 53, 57, 61, 67, 68, 70, 71, 72,
// 75, 76 (host refusal), 7 (no room for the record).
void open_file(text::Text name, int channel, Mode mode, base::CallPlace where = base::CallPlace::here());
// The next text item as a temporary. Raises 52, 62, 5, 14, 16 and host errors.
text::Text read_item(int channel, base::CallPlace where = base::CallPlace::here());
// -1 when the channel has reached the end of its data, else 0. Raises 52, 54.
text::Whole at_end(int channel, base::CallPlace where = base::CallPlace::here());
// Puts the bytes of t (a temporary is released), then CR LF if line_end
// asks for it, into the channel's buffer, writing out each full buffer when
// the next byte comes. Raises 52, 54, 61 (short write: the channel is closed
// and released) and host errors.
void write_text(int channel, text::Text t, bool line_end, base::CallPlace where = base::CallPlace::here());
// Writes out the waiting bytes and closes, putting a file written beside
// its name in its place; a channel that is not open is passed over. A
// failure closes and releases the channel before it is raised, and the file
// beside its name goes; so it does when a terminating signal has been noted,
// and the run ends by that signal.
void close_file(int channel, base::CallPlace where = base::CallPlace::here());
// The closing steps' close of every open channel: a file written beside its
// name goes and its name stays as it was; every other channel is closed as
// close_file does, and the first failure is raised after its channel is
// released, so calling again closes the rest.
void close_all_files();

// While one is in place, open_file takes a name as a name of the host, as
// it is: its bytes are the path that the host opens (relative to the
// current directory), with no name rules, no drive and no case change, and
// no check for a name open on another channel is made. The channel takes as
// much of the text space as one opened by the name rules for the same name. The name "-" is standard input
// for reading and standard output for writing (a file of that name is "./-"); such a channel reads or writes
// the stream from where it stands and never cuts it. An empty name is still 52, and every failure of the host
// keeps its code.
class ScopedHostNames {
 public:
  ScopedHostNames();
  ~ScopedHostNames();
  ScopedHostNames(const ScopedHostNames&) = delete;
  ScopedHostNames& operator=(const ScopedHostNames&) = delete;

 private:
  bool previous_;
};

// The name of the standard streams among the host's names.
inline constexpr std::string_view standard_stream_name = "-";

// Whether two host names ("-" as above: standard input for the first,
// standard output for the second) name one file that exists, as the host
// tells files apart (after symbolic links, so hard links count too).
bool same_host_file(std::string_view reading_name, std::string_view writing_name);

}  // namespace files
