/*
 * Drives the channel functions through an in-memory host that logs the calls it gets, holds its
 * files as strings and can be told to fail a chosen call. Tests open channels by number, pass
 * texts through them and then compare the host's log, its files and the errors raised. The log
 * shows both how much moved and when, since a channel gathers bytes in a buffer before the host
 * sees them. Host handles count up from 3 and a closed one is not given out again, so the numbers
 * in expected log lines depend on the openings before them.
 */
#include "files/channels.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "memory_file_host.h"
#include "support/expect_error.h"
#include "support/texts.h"
#include "text/text_space.h"

namespace {

namespace error = base::error;
using files::Mode;
using files_test::Call;
using files_test::HostFailure;
using files_test::MemoryFileHost;

class Channels : public ::testing::Test {
 protected:
  // Runs while the fixture's members still exist, so channels a test left open can still be closed
  // through the host and their room in the text space given back.
  void TearDown() override {
    // Each failing close releases its channel, so this ends.
    while (support::error_of([] { files::close_all_files(); })) {
    }
    // A test that fails to hand back a handle or a temporary text is caught here, even if its own
    // checks passed. This is why items read are passed to consume.
    EXPECT_EQ(host.open_handles(), 0u);
    EXPECT_EQ(space.space().held_temporaries(), 0);
  }

  // Whether the channel is open (writing an empty text to it fails with 52 only when it is not).
  static bool is_open(int channel) {
    // An empty text without a line end adds no bytes, so asking does not disturb the file. A
    // channel open for reading answers with bad_file_mode, which counts as open too.
    return support::error_of([&] { files::write_text(channel, text::Text{}, false); }) !=
           error::bad_file_name_or_number;
  }

  // The start is a log size noted earlier in the same test, and must not be beyond the present
  // end. Assigning a new host empties the log and makes older marks useless.
  std::vector<std::string> log_since(std::size_t start) const {
    return {host.log.begin() + static_cast<std::ptrdiff_t>(start), host.log.end()};
  }

  // The order of these three matters: members are built from top to bottom and destroyed in
  // reverse, so the host exists before it is installed and outlives its installation.
  text::ScopedTextSpace space;
  MemoryFileHost host;
  files::ScopedFileHost installed{host};
};

// What the host sees for the relative names log.txt and log.ovl, once they are joined to its
// current directory.
const std::string log_path = "/home/user/log.txt";
const std::string overlay_path = "/home/user/log.ovl";

// An item ends at CR LF or at the byte 1A, and 1A also ends the file: ghi is never delivered. The
// 12 bytes fit one block, so the log has a single read.
TEST_F(Channels, ReadsItemsUntilTheEnd) {
  host.files[log_path] =
      "abc\r\ndef\x1A"
      "ghi";
  files::open_file(support::literal_of("log.txt"), 1, Mode::reading);
  const text::Text first = files::read_item(1);
  EXPECT_TRUE(first.is_temporary());
  EXPECT_EQ(support::consume(first), "abc");
  EXPECT_EQ(files::at_end(1), 0);
  EXPECT_EQ(support::consume(files::read_item(1)), "def");
  EXPECT_EQ(files::at_end(1), -1);
  // Reading at the end raises and changes nothing: at_end still gives -1 afterwards.
  EXPECT_RAISES(files::read_item(1), error::input_past_end);
  EXPECT_EQ(files::at_end(1), -1);
  files::close_file(1);
  EXPECT_EQ(host.log, (std::vector<std::string>{"open_for_reading " + log_path, "read 3 512", "close 3"}));
}

// at_end giving 0 does not promise another item. After abc one blank is left, so the end is not
// yet reached, but a read that finds only blanks raises input_past_end.
TEST_F(Channels, EndOfFileTestsOnRealisticEndings) {
  const std::pair<std::string, std::uint16_t> cases[] = {
      {"", error::input_past_end},
      {"     ", error::input_past_end},
      {"abc\r\n ", 0},
  };
  for (const auto& [content, first_error] : cases) {
    SCOPED_TRACE(testing::PrintToString(content));
    host.files[log_path] = content;
    files::open_file(support::literal_of("log.txt"), 1, Mode::reading);
    if (first_error == 0) {
      EXPECT_EQ(support::consume(files::read_item(1)), "abc");
      EXPECT_EQ(files::at_end(1), 0);
    }
    EXPECT_RAISES(files::read_item(1), error::input_past_end);
    files::close_file(1);
  }
}

// Each line is 300 characters plus CR LF, 302 bytes. Two make 604, of which 512 go out and 92
// stay. The third line, the empty line and the 1A bring that to 92 + 302 + 2 + 1 = 397, written at
// the close.
TEST_F(Channels, WritesOutInBlocksOf512AndOnceMoreAtClose) {
  const std::string line(300, 'x');
  files::open_file(support::literal_of("log.ovl"), 2, Mode::writing);
  // Opening for writing tries an existing file first and creates one only when there is none,
  // hence two host calls.
  EXPECT_EQ(host.log,
            (std::vector<std::string>{"open_for_writing " + overlay_path, "create " + overlay_path}));
  std::size_t mark = host.log.size();
  files::write_text(2, support::literal_of(line), true);
  EXPECT_TRUE(log_since(mark).empty()) << "nothing written at a line end";
  files::write_text(2, support::literal_of(line), true);
  EXPECT_EQ(log_since(mark), (std::vector<std::string>{"write 3 512"})) << "a new file is not cut";
  mark = host.log.size();
  files::write_text(2, support::literal_of(line), true);
  files::write_text(2, text::Text{}, true);
  files::write_text(2, support::literal_of("\x1A"), false);
  EXPECT_FALSE(host.files.contains(overlay_path)) << "the name waits for the whole file";
  files::close_file(2);
  EXPECT_EQ(log_since(mark), (std::vector<std::string>{"write 3 397", "close 3"}));
  const std::string expected = line + "\r\n" + line + "\r\n" + line + "\r\n\r\n\x1A";
  EXPECT_EQ(host.files[overlay_path], expected);
}

// In place, the old content goes at the first write-out; beside, the name keeps its old content
// until the close. The old 2000 bytes are longer than the new 605, so a missing cut would leave
// z's at the end.
TEST_F(Channels, AnExistingFileStaysUntilTheNewOneIsWholeOrInPlaceIsCutAtTheFirstWriteOut) {
  for (const bool in_place : {false, true}) {
    SCOPED_TRACE(in_place ? "in place" : "beside");
    host.in_place = in_place;
    host.files[overlay_path] = std::string(2000, 'z');
    files::open_file(support::literal_of("log.ovl"), 2, Mode::writing);
    files::write_text(2, support::literal_of("new"), true);
    // The 5 bytes of the first line are still in the buffer, so the host has had nothing to write
    // in either mode.
    EXPECT_EQ(host.files[overlay_path], std::string(2000, 'z')) << "not cut at opening";
    // 5 + 600 = 605 bytes: one block of 512 goes out now and 93 wait for the close. The temporary
    // string behind the view lives until the end of this statement, long enough for the call.
    files::write_text(2, support::literal_of(std::string_view(std::string(600, 'n'))), false);
    EXPECT_EQ(host.files[overlay_path].size(), in_place ? 512u : 2000u);
    files::close_file(2);
    EXPECT_EQ(host.files[overlay_path], "new\r\n" + std::string(600, 'n'));

    // Closing a channel that nothing was written to still empties the file.
    files::open_file(support::literal_of("log.ovl"), 2, Mode::writing);
    const std::size_t mark = host.log.size();
    files::close_file(2);
    std::vector<std::string> calls;
    // Only the first word of each entry is kept, because the handle numbers differ between the two
    // rounds.
    for (const std::string& call : log_since(mark)) calls.push_back(call.substr(0, call.find(' ')));
    EXPECT_EQ(calls,
              in_place ? (std::vector<std::string>{"truncate", "close"}) : std::vector<std::string>{"close"});
    EXPECT_EQ(host.files[overlay_path], "");
  }
}

// close_all_files treats unfinished files differently from close_file: what was written beside a
// name is discarded, so log.ovl stays old and new.ovl does not appear. A device has no such copy,
// so its waiting byte is written out.
TEST_F(Channels, TheClosingStepsThrowAwayWhatIsWrittenBesideAndWriteOutTheRest) {
  host.files[overlay_path] = "old";
  host.devices = {"/dev/printer"};
  host.files["/dev/printer"] = "";
  files::open_file(support::literal_of("log.ovl"), 2, Mode::writing);
  files::open_file(support::literal_of("new.ovl"), 3, Mode::writing);
  files::open_file(support::literal_of("\\dev\\printer"), 4, Mode::writing);
  for (const int channel : {2, 3}) {
    // 702 bytes: 512 have already reached the host when the closing starts, and the 190 left in
    // the buffer are dropped without a write.
    files::write_text(channel, support::literal_of(std::string_view(std::string(700, 'x'))), true);
  }
  files::write_text(4, support::literal_of("p"), false);
  const std::size_t mark = host.log.size();
  files::close_all_files();
  EXPECT_EQ(log_since(mark),
            (std::vector<std::string>{"close 3 discard", "close 4 discard", "write 5 1", "close 5"}));
  EXPECT_EQ(host.files[overlay_path], "old");
  EXPECT_FALSE(host.files.contains("/home/user/new.ovl"));
  EXPECT_EQ(host.files["/dev/printer"], "p");
}

// A terminating signal noted for the file host's steps.
class NotedTermination final : public files::TerminationWatch {
 public:
  // -1 is not a valid descriptor, so the signal number below is the only sign this watch gives.
  int termination_descriptor() const override { return -1; }
  int termination_signal() const override { return SIGTERM; }
};

// The signal is noticed at the close, before the new file takes the name. It surfaces as a
// ProgramEnd, not as an error code, and the channel is released all the same.
TEST_F(Channels, ASignalNotedWhileAFileIsWrittenBesideEndsTheRunAtItsCloseAndTheOldFileStays) {
  host.files[overlay_path] = "old";
  files::open_file(support::literal_of("log.ovl"), 2, Mode::writing);
  files::write_text(2, support::literal_of("new"), true);
  // Declared before the guard made from it, so that it outlives the guard.
  const NotedTermination watch;
  const files::ScopedTerminationWatch watching(watch);
  const std::optional<base::ProgramEnd> end = support::end_of([] { files::close_file(2); });
  ASSERT_TRUE(end);
  EXPECT_EQ(end->cause, base::EndCause::signal);
  EXPECT_EQ(end->signal_number, SIGTERM);
  EXPECT_EQ(host.log.back(), "close 3 discard");
  EXPECT_EQ(host.files[overlay_path], "old");
  EXPECT_FALSE(is_open(2));
}

TEST_F(Channels, ChannelNumbersModesAndNames) {
  host.files[log_path] = "abc\r\n";
  host.files["/home/user/LOG.TXT"] = "abc\r\n";
  EXPECT_RAISES(files::open_file(support::literal_of(""), 0, Mode::reading), error::bad_file_name_or_number);
  // Channel 0 is wrong here as well, but the name's error wins: the name is checked before the
  // number.
  EXPECT_RAISES(files::open_file(support::literal_of("log*.txt"), 0, Mode::reading), error::bad_file_name);
  EXPECT_RAISES(files::open_file(support::literal_of("log.txt"), 0, Mode::reading),
                error::bad_file_name_or_number);
  // 256 is just past the range; 255 is opened below.
  EXPECT_RAISES(files::open_file(support::literal_of("log.txt"), 256, Mode::reading),
                error::bad_file_name_or_number);
  // On drive d: a name without a leading backslash gives device_unavailable, as when there is no
  // current directory. With the backslash the error depends on the mode: file_not_found for
  // reading, too_many_files for writing.
  EXPECT_RAISES(files::open_file(support::literal_of("d:log.txt"), 1, Mode::reading),
                error::device_unavailable);
  EXPECT_RAISES(files::open_file(support::literal_of("d:\\log.txt"), 1, Mode::reading),
                error::file_not_found);
  EXPECT_RAISES(files::open_file(support::literal_of("d:\\log.ovl"), 2, Mode::writing),
                error::too_many_files);
  EXPECT_RAISES(files::open_file(support::literal_of("missing.txt"), 1, Mode::reading),
                error::file_not_found);
  // None of the refused openings may leave a host handle behind.
  EXPECT_EQ(host.open_handles(), 0u);

  files::open_file(support::literal_of("log.txt"), 255, Mode::reading);
  files::open_file(support::literal_of("LOG.TXT"), 1, Mode::reading);
  // Here the channel is what is taken, not the file: log.ovl is not open anywhere yet.
  EXPECT_RAISES(files::open_file(support::literal_of("log.ovl"), 1, Mode::writing), error::file_already_open);
  // A file being read may not be opened for writing on another channel, whether it is named
  // relatively or, as in the next check, by its full path.
  EXPECT_RAISES(files::open_file(support::literal_of("LOG.TXT"), 2, Mode::writing), error::file_already_open);
  EXPECT_RAISES(files::open_file(support::literal_of("\\home\\user\\log.txt"), 2, Mode::writing),
                error::file_already_open);
  files::open_file(support::literal_of("log.ovl"), 2, Mode::writing);
  // A name that differs only in case from a file being written is refused as well.
  EXPECT_RAISES(files::open_file(support::literal_of("LOG.OVL"), 3, Mode::writing), error::file_already_open);

  EXPECT_RAISES(files::write_text(1, support::literal_of("x"), true), error::bad_file_mode);
  // The two reading functions differ on a channel open for writing: read_item reports the end of
  // input, at_end the wrong mode.
  EXPECT_RAISES(files::read_item(2), error::input_past_end);
  EXPECT_RAISES(files::at_end(2), error::bad_file_mode);
  // 0 and 256 are out of range, 3 is in range but not open. Reading and writing treat them alike,
  // and closing them is no error.
  for (const int channel : {0, 3, 256}) {
    EXPECT_RAISES(files::read_item(channel), error::bad_file_name_or_number);
    EXPECT_RAISES(files::at_end(channel), error::bad_file_name_or_number);
    EXPECT_RAISES(files::write_text(channel, support::literal_of("x"), true), error::bad_file_name_or_number);
    EXPECT_NO_RAISE(files::close_file(channel));
  }
  files::close_all_files();
  EXPECT_FALSE(is_open(1) || is_open(2) || is_open(255));
}

TEST_F(Channels, RecordAndBufferLiveInTheTextSpace) {
  host.files[log_path] = "abc";
  // Texts that leave no room for a record: error 7, and the file is closed again.
  const text::Text big = text::new_temporary(32767);
  // The free size is taken after the first text is made, so the two together leave no more than
  // 100 bytes, too few for a channel's record and buffer.
  const text::Text rest = text::new_temporary(static_cast<std::uint16_t>(space.space().free_bytes() - 100));
  EXPECT_RAISES(files::open_file(support::literal_of("log.txt"), 1, Mode::reading), error::out_of_memory);
  EXPECT_EQ(host.open_handles(), 0u);
  // Without these releases the next opening would run out of room too, and TearDown would count
  // two held temporaries.
  text::release_text(rest);
  text::release_text(big);

  // Only the length is used: 20 characters, with one byte more expected besides the buffer.
  const std::size_t full_path_length = std::string_view("C:\\home\\user\\LOG.TXT").size();
  files::open_file(support::literal_of("log.txt"), 1, Mode::reading);
  EXPECT_GE(text::text_space_capacity - space.space().text_area_size(),
            files::disk_buffer_size + full_path_length + 1);
  files::close_file(1);
  // The closed channel's room is kept as free buffer bytes.
  EXPECT_GT(space.space().free_buffer_bytes(), 0u);
}

// A device has a block of one byte, so ab with its line end takes four writes. They follow the old
// content, as nothing is truncated.
TEST_F(Channels, CharacterDeviceGoesByteByByteAndIsNeverCut) {
  host.devices = {"/dev/printer", "/dev/keys"};
  host.files["/dev/printer"] = "old";
  // The literal is split because b is a hex digit and would otherwise be read as part of the
  // escape. On a device 1A is an ordinary character, so the item runs on past it.
  host.files["/dev/keys"] =
      "a\x1A"
      "b";
  files::open_file(support::literal_of("\\dev\\printer"), 2, Mode::writing);
  const std::size_t mark = host.log.size();
  files::write_text(2, support::literal_of("ab"), true);
  files::close_file(2);
  EXPECT_EQ(log_since(mark),
            (std::vector<std::string>{"write 3 1", "write 3 1", "write 3 1", "write 3 1", "close 3"}));
  EXPECT_EQ(host.files["/dev/printer"], "oldab\r\n");

  files::open_file(support::literal_of("\\dev\\keys"), 1, Mode::reading);
  EXPECT_EQ(support::consume(files::read_item(1)),
            "a\x1A"
            "b");
  EXPECT_EQ(host.log.back(), "read 4 1");
}

enum class Scenario { open_read, open_write_new, open_write_existing, read, write, close_after_write, close };
enum class On { disk, device, disk_in_place };

// One row of the table below: which host call fails, how, during what, and the error code
// expected. Rows that stop after the code run on a disk file written beside its name.
struct FaultCase {
  Call call;
  HostFailure failure;
  Scenario scenario;
  std::uint16_t error;
  On on = On::disk;
  int skip = 0;  // calls of the kind that succeed before the failing one
};

// Runs the scenario with one failing host step; gives the error it raised.
std::optional<std::uint16_t> run_with_fault(MemoryFileHost& host, const FaultCase& c) {
  using enum Scenario;
  const bool device = c.on == On::device;
  host.in_place = c.on == On::disk_in_place;
  const std::string path = device ? "/dev/thing" : log_path;
  const std::string_view file_name = device ? "\\dev\\thing" : "log.txt";
  if (device) host.devices.insert(path);
  if (c.scenario != open_write_new) host.files[path] = "abc\r\n";
  const Mode mode =
      c.scenario == open_read || c.scenario == read || c.scenario == close ? Mode::reading : Mode::writing;
  const bool fails_at_opening =
      c.scenario == open_read || c.scenario == open_write_new || c.scenario == open_write_existing;
  // For an opening scenario the failure must be set before open_file; for the others it is set
  // only once the channel is open, so that the opening itself succeeds.
  if (fails_at_opening) host.fail(c.call, c.failure, c.skip);
  return support::error_of([&] {
    files::open_file(support::literal_of(file_name), 1, mode);
    host.fail(c.call, c.failure, c.skip);
    switch (c.scenario) {
      case read: files::read_item(1); break;
      case write:
        // 600 bytes overflow the 512-byte buffer, so the host write happens inside write_text. The
        // single byte of close_after_write stays in the buffer until close_file, even on a device.
        files::write_text(1, support::literal_of(std::string_view(std::string(600, 'w'))), false);
        break;
      case close_after_write:
        files::write_text(1, support::literal_of("w"), false);
        files::close_file(1);
        break;
      case close: files::close_file(1); break;
      default: break;
    }
  });
}

TEST_F(Channels, EveryHostStepFailsWithItsCode) {
  using enum Call;
  using F = HostFailure;
  using S = Scenario;
  // clang-format off
  const FaultCase cases[] = {
      {open_for_reading, F::path_not_found, S::open_read, 76},
      {open_for_reading, F::access_denied,  S::open_read, 75},
      {open_for_reading, F::is_directory,   S::open_read, 75},
      {open_for_reading, F::locked,         S::open_read, 70},
      {open_for_reading, F::no_handle,      S::open_read, 53},
      {open_for_reading, F::io_error,       S::open_read, 57},
      {open_for_reading, F::no_medium,      S::open_read, 71},
      {open_for_reading, F::wrong_medium,   S::open_read, 72},
      {open_for_reading, F::no_device,      S::open_read, 68},
      {open_for_reading, F::other,          S::open_read, 53},
      {open_for_writing, F::no_handle,      S::open_write_existing, 67},
      {open_for_writing, F::read_only,      S::open_write_existing, 70},
      {open_for_writing, F::path_not_found, S::open_write_existing, 76},
      {open_for_writing, F::other,          S::open_write_existing, 67},
      {create,           F::access_denied,  S::open_write_new, 75},
      {create,           F::no_space,       S::open_write_new, 67},  // no directory entry
      {create,           F::read_only,      S::open_write_new, 70},
      {create,           F::other,          S::open_write_new, 67},
      {read,             F::io_error,       S::read, 57},
      {read,             F::access_denied,  S::read, 75},
      {read,             F::locked,         S::read, 70},
      {read,             F::other,          S::read, 57, On::device},
      {write,            F::io_error,       S::write, 57},
      {write,            F::locked,         S::write, 70},
      {write,            F::other,          S::write, 75},
      {write,            F::no_space,       S::write, 61},
      {write,            F::none,           S::write, 61},  // a short write
      {write,            F::none,           S::write, 57, On::device},
      {write,            F::broken_pipe,    S::write, 57, On::device},
      {write,            F::no_space,       S::write, 61, On::disk_in_place},
      {truncate,         F::read_only,      S::write, 70, On::disk_in_place},
      {truncate,         F::io_error,       S::close_after_write, 57, On::disk_in_place},
      {write,            F::io_error,       S::close_after_write, 57},
      {close,            F::io_error,       S::close_after_write, 57},  // the new file is not put in place
      {close,            F::other,          S::close_after_write, 75},
      {close,            F::io_error,       S::close, 57},
      {close,            F::other,          S::close, 75},
      {close,            F::other,          S::close_after_write, 57, On::device},
  };
  // clang-format on
  for (const FaultCase& c : cases) {
    // The enumerators are printed as numbers, counted from 0 in the order of their declaration.
    SCOPED_TRACE(testing::Message() << "host call " << static_cast<int>(c.call) << ", failure "
                                    << static_cast<int>(c.failure) << ", scenario "
                                    << static_cast<int>(c.scenario)
                                    << (c.on == On::device ? ", device" : ""));
    EXPECT_EQ(run_with_fault(host, c), c.error);
    // A failure while opening or closing leaves no channel; a short write
    // releases it; other transfer failures leave it open for the closing.
    const bool short_write =
        c.call == write && (c.failure == HostFailure::none || c.failure == HostFailure::no_space);
    // For example, a write failing with io_error leaves channel 1 open, while one failing with
    // no_space has already released it.
    const bool stays_open = (c.scenario == S::read || c.scenario == S::write) && !short_write;
    EXPECT_EQ(is_open(1), stays_open);
    // Must come before the host is replaced, since the channel's handle belongs to the old one.
    files::close_all_files();
    EXPECT_EQ(host.open_handles(), 0u);
    // Written beside its name, a file that failed stays as it was, or absent.
    if (c.on == On::disk && c.scenario != S::open_read && c.scenario != S::read && c.scenario != S::close) {
      if (c.scenario == S::open_write_new) {
        EXPECT_FALSE(host.files.contains(log_path));
      } else {
        EXPECT_EQ(host.files[log_path], "abc\r\n");
      }
    }
    // Assigned into the same object, so the installed host stays the one under test. Files,
    // devices, log and handle numbers start afresh for the next row.
    host = MemoryFileHost{};
  }
}

// 513 is one byte more than a block, so the text forces one write, which fails. The buffer is then
// empty and usable: b is all that the close writes.
TEST_F(Channels, FailedWriteOutLosesItsBytesButTheChannelGoesOn) {
  files::open_file(support::literal_of("log.ovl"), 2, Mode::writing);
  host.fail(Call::write, HostFailure::io_error);
  EXPECT_RAISES(files::write_text(2, support::literal_of(std::string_view(std::string(513, 'a'))), false),
                error::device_io_error);
  files::write_text(2, support::literal_of("b"), false);
  files::close_file(2);
  EXPECT_EQ(host.files[overlay_path], "b") << "the failed block and the rest of its text are lost";
}

// With in_place set, the closing writes the buffers out instead of discarding them. The error at
// channel 2 ends the first call while 3 is still open; a second call finishes the work, which
// TearDown's loop relies on.
TEST_F(Channels, CloseAllFilesGoesOnAfterAFailingClose) {
  host.in_place = true;
  host.files[log_path] = "abc";
  files::open_file(support::literal_of("log.txt"), 1, Mode::reading);
  files::open_file(support::literal_of("a.ovl"), 2, Mode::writing);
  files::open_file(support::literal_of("b.ovl"), 3, Mode::writing);
  files::write_text(2, support::literal_of("two"), true);
  files::write_text(3, support::literal_of("three"), true);
  // A short write that takes one byte: only the t of two reaches a.ovl, and this is reported as
  // disk_full.
  host.fail(Call::write, HostFailure::none, 0, 1);
  EXPECT_RAISES(files::close_all_files(), error::disk_full);
  EXPECT_FALSE(is_open(1) || is_open(2));
  EXPECT_TRUE(is_open(3));
  EXPECT_EQ(host.files["/home/user/a.ovl"], "t");
  files::close_all_files();
  EXPECT_FALSE(is_open(3));
  EXPECT_EQ(host.files["/home/user/b.ovl"], "three\r\n");
  EXPECT_EQ(host.open_handles(), 0u);
}

// A name from the root needs no current directory and still opens. The channel opened last is left
// for TearDown to close.
TEST_F(Channels, NoCurrentDirectoryOnlyHurtsRelativeNames) {
  host.directory.reset();
  host.files["/gps/log.txt"] = "x";
  EXPECT_RAISES(files::open_file(support::literal_of("log.txt"), 1, Mode::reading),
                error::device_unavailable);
  EXPECT_NO_RAISE(files::open_file(support::literal_of("\\gps\\log.txt"), 1, Mode::reading));
}

}  // namespace
