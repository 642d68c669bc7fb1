#include "files/channels.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <optional>
#include <type_traits>

#include "base/error.h"
#include "files/file_host.h"
#include "files/full_path.h"
#include "files/host_errors.h"
#include "files/item_reader.h"
#include "text/short_copy.h"
#include "text/text_space.h"

namespace files {
namespace {

namespace error = base::error;

constexpr int first_channel = 1;
constexpr int last_channel = 255;
constexpr std::uint8_t carriage_return = 0x0D;
constexpr std::uint8_t line_feed = 0x0A;

enum Flag : std::uint8_t {
  truncate_pending = 2,  // set at opening a disk file for writing; the first write-out cuts it
  // The host writes a new file beside the name (Opened::beside): close_file
  // puts it in place, a failure or the closing steps throw it away.
  written_beside = 4,
  host_named = 8,  // opened by a host's name (ScopedHostNames)
};

// The fixed fields at the start of a channel block. The buffer
// (disk_buffer_size bytes, of which buffer_size are used) follows them, then
// the full path with its closing NUL byte.
struct RecordFields {
  std::uint8_t channel = 0;
  Mode mode = Mode::reading;
  std::uint8_t flags = 0;
  std::uint8_t full_path_length = 0;
  Handle handle = -1;
  std::uint16_t buffer_size = disk_buffer_size;
  // Reading: how far the buffer has been read, worked on in place. Writing:
  // its position counts the bytes waiting. Both: whether a device.
  ReadState state;
};
static_assert(std::is_trivially_copyable_v<RecordFields>);
// The record's size counts in the text space, which must not change.
static_assert(sizeof(RecordFields) == 16);

constexpr std::size_t buffer_offset = sizeof(RecordFields);
constexpr std::size_t full_path_offset = buffer_offset + disk_buffer_size;

std::uint16_t record_size(std::size_t full_path_length) {
  return static_cast<std::uint16_t>(full_path_offset + full_path_length + 1);
}

// An open channel's block and its bytes, which stay put while it is open.
struct OpenBlock {
  text::ChannelBlock block;
  std::span<std::uint8_t> bytes;
};

// The block of each open channel, by channel number.
std::array<std::optional<OpenBlock>, last_channel + 1> open_blocks{};

// The numbers of the open channels, one bit each: a pass over the open
// channels walks these, in the order of their numbers.
class OpenChannels {
 public:
  void add(int channel) { words_[word(channel)] |= bit(channel); }
  void remove(int channel) { words_[word(channel)] &= ~bit(channel); }
  // The lowest open channel above `channel` (0 or a channel number), or 0
  // when there is none.
  int next_after(int channel) const {
    for (int at = channel + 1; at <= last_channel;) {
      const std::uint64_t above = words_[word(at)] >> (static_cast<unsigned>(at) % 64);
      if (above != 0) return at + std::countr_zero(above);
      at = (word(at) + 1) * 64;
    }
    return 0;
  }

 private:
  // Channel numbers here are not negative.
  static std::size_t word(int channel) { return static_cast<unsigned>(channel) / 64; }
  static std::uint64_t bit(int channel) { return std::uint64_t{1} << (static_cast<unsigned>(channel) % 64); }

  std::array<std::uint64_t, (last_channel + 64) / 64> words_{};
};

OpenChannels open_channels;

// Bytes of one item as it is collected, before it becomes a temporary.
std::array<std::uint8_t, max_item_length> collected_bytes{};

bool in_range(int channel) { return channel >= first_channel && channel <= last_channel; }

bool is_open(int channel) { return in_range(channel) && open_blocks[channel].has_value(); }

// The block of an open channel; raises 52 when the channel is not open.
const OpenBlock& open_block(int channel) {
  if (!is_open(channel)) base::raise_error(error::bad_file_name_or_number);
  return *open_blocks[channel];
}

// A channel's record, reached where it lies in the channel's block: its
// fields, then its buffer, then its full path. The fields lie unaligned
// there, so each is read and written by copying its bytes; a change is made
// in the block at once. A Record names the record, and its copies name the
// same one; after release() none of them is used again.
class Record {
 public:
  // The record of an open channel (52 when it is not open).
  explicit Record(int channel) : channel_(channel), bytes_(open_block(channel).bytes.data()) {}
  // The record of a channel open in `mode`: raises 52 when the channel is
  // not open, `wrong_mode_error` when it is open in the other mode.
  Record(int channel, Mode mode, std::uint16_t wrong_mode_error) : Record(channel) {
    if (this->mode() != mode) base::raise_error(wrong_mode_error);
  }
  // The fields of a channel being opened, written into its new block.
  static void write_new(std::span<std::uint8_t> block, const RecordFields& fields) {
    std::memcpy(block.data(), &fields, sizeof fields);
  }

  Mode mode() const { return get<Mode>(offsetof(RecordFields, mode)); }
  std::uint8_t flags() const { return get<std::uint8_t>(offsetof(RecordFields, flags)); }
  void set_flags(std::uint8_t flags) const { set(offsetof(RecordFields, flags), flags); }
  Handle handle() const { return get<Handle>(offsetof(RecordFields, handle)); }
  ReadState state() const {
    return {get<std::uint16_t>(in_state(offsetof(ReadState, filled))),
            get<std::uint16_t>(in_state(offsetof(ReadState, position))),
            get<bool>(in_state(offsetof(ReadState, data_remains))),
            get<bool>(in_state(offsetof(ReadState, character_device)))};
  }
  void set_state(const ReadState& state) const { set(offsetof(RecordFields, state), state); }
  // The state's position alone.
  std::uint16_t position() const { return get<std::uint16_t>(in_state(offsetof(ReadState, position))); }
  void set_position(std::size_t position) const {
    set(in_state(offsetof(ReadState, position)), static_cast<std::uint16_t>(position));
  }
  bool is_device() const { return get<bool>(in_state(offsetof(ReadState, character_device))); }
  FileStep transfer_step() const { return is_device() ? FileStep::device_transfer : FileStep::disk_transfer; }

  // The buffer_size bytes of the buffer that are used.
  std::span<std::uint8_t> buffer() const {
    return {bytes_ + buffer_offset, get<std::uint16_t>(offsetof(RecordFields, buffer_size))};
  }
  std::span<const std::uint8_t> full_path() const {
    return {bytes_ + full_path_offset, get<std::uint8_t>(offsetof(RecordFields, full_path_length))};
  }

  // The channel number is free again; its block goes back to the text space.
  void release() const {
    const text::ChannelBlock block = open_blocks[channel_]->block;
    open_blocks[channel_].reset();
    open_channels.remove(channel_);
    text::give_back_channel_block(block);
  }
  bool released() const { return !open_blocks[channel_].has_value(); }

 private:
  // The offset in the block of the reading state's field at `offset`.
  static constexpr std::size_t in_state(std::size_t offset) { return offsetof(RecordFields, state) + offset; }

  // The field of type Field at `offset` in the block.
  template <typename Field>
  Field get(std::size_t offset) const {
    Field field;
    std::memcpy(&field, bytes_ + offset, sizeof field);
    return field;
  }
  template <typename Field>
  void set(std::size_t offset, const Field& field) const {
    std::memcpy(bytes_ + offset, &field, sizeof field);
  }

  int channel_;
  std::uint8_t* bytes_;
};
static_assert(std::is_trivially_copyable_v<Record>);

bool open_on_another_channel(const FullPath& full_path) {
  for (int channel = open_channels.next_after(0); channel != 0; channel = open_channels.next_after(channel)) {
    const Record record(channel);
    if ((record.flags() & host_named) != 0) continue;
    if (!record.is_device() && same_full_path(record.full_path(), full_path.view())) return true;
  }
  return false;
}

// What write_out and close_file give for a step that a terminating signal
// cut short: no error of its own, the run ends by the signal.
constexpr std::uint16_t interrupted_code = 0xFFFF;

// Raises the error `code` (0: none), or ends the run by the terminating
// signal that interrupted the step.
void raise_code(std::uint16_t code) {
  if (code == interrupted_code) base::end_on_signal(noted_termination());
  if (code != 0) base::raise_error(code);
}

std::uint16_t code_of(HostFailure failure, FileStep step) {
  return failure == HostFailure::interrupted ? interrupted_code : error_for(failure, step);
}

void raise_on(HostFailure failure, FileStep step) { raise_code(code_of(failure, step)); }

Handle open_for_reading(const std::string& host_path) {
  const Opened opened = file_host().open_for_reading(host_path);
  raise_on(opened.failure, FileStep::open_for_reading);
  return opened.handle;
}

// A missing file is created.
Opened open_for_writing(const std::string& host_path) {
  FileHost& host = file_host();
  const Opened opened = host.open_for_writing(host_path);
  if (opened.failure != HostFailure::file_not_found) {
    raise_on(opened.failure, FileStep::open_for_writing);
    return opened;
  }
  const Opened created = host.create(host_path);
  raise_on(created.failure, FileStep::create);
  return created;
}

class HostRefill final : public Refill {
 public:
  HostRefill(Handle handle, FileStep step) : handle_(handle), step_(step) {}

  std::size_t refill(std::span<std::uint8_t> buffer) override {
    const Transferred read = file_host().read(handle_, buffer);
    raise_on(read.failure, step_);
    return std::min(read.count, buffer.size());
  }

 private:
  Handle handle_;
  FileStep step_;
};

// The bytes of a channel open for reading for the length of one operation.
// They are read through a copy of the reading state in the channel's
// record, which is put back when the operation ends, also when it ends by a
// failure; meanwhile nothing else reads or changes that state.
class ReadingChannel {
 public:
  explicit ReadingChannel(Record record)
      : record_(record),
        state_(record.state()),
        refill_(record.handle(), record.transfer_step()),
        bytes_(record.buffer(), state_, refill_) {}
  ~ReadingChannel() { record_.set_state(state_); }
  ReadingChannel(const ReadingChannel&) = delete;
  ReadingChannel& operator=(const ReadingChannel&) = delete;

  ChannelBytes& bytes() { return bytes_; }

 private:
  const Record record_;
  ReadState state_;
  HostRefill refill_;
  ChannelBytes bytes_;
};

// Hands the waiting bytes to the host, cutting the file first if it has not
// been cut yet. Gives 0, or the code for raise_code: the bytes are then
// lost, and after a short write the channel is closed and released already.
std::uint16_t write_out(Record record) {
  FileHost& host = file_host();
  const std::size_t waiting = record.position();
  record.set_position(0);
  if ((record.flags() & truncate_pending) != 0) {
    record.set_flags(static_cast<std::uint8_t>(record.flags() & ~truncate_pending));
    const HostFailure failure = host.truncate(record.handle());
    if (failure != HostFailure::none) return code_of(failure, FileStep::disk_transfer);
  }
  if (waiting == 0) return 0;
  const Transferred written = host.write(record.handle(), record.buffer().first(waiting));
  if (written.count >= waiting) return 0;
  if (written.failure == HostFailure::interrupted) return interrupted_code;
  // A full disk that takes none of the bytes is a short write as well.
  if (written.failure != HostFailure::none && written.failure != HostFailure::no_space) {
    return error_for(written.failure, record.transfer_step());
  }
  host.close(record.handle(), Closing::discard);
  const bool device = record.is_device();
  record.release();
  return device ? error::device_io_error : error::disk_full;
}

// Puts the bytes into the buffer, writing it out whenever it is full and
// another byte is to follow: the same write-outs as byte by byte.
void put_bytes(Record record, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    if (record.position() == record.buffer().size()) raise_code(write_out(record));
    const std::span<std::uint8_t> room = record.buffer().subspan(record.position());
    const std::size_t count = std::min(room.size(), bytes.size());
    std::copy_n(bytes.begin(), count, room.begin());
    record.set_position(record.position() + count);
    bytes = bytes.subspan(count);
  }
}

constexpr std::array<std::uint8_t, 2> line_end_bytes{carriage_return, line_feed};

// Puts the bytes, then CR LF if line_end asks for it, as put_bytes does:
// the way of a line that put_line_in_room does not take.
[[gnu::noinline]] void put_line_by_parts(Record record, std::span<const std::uint8_t> bytes, bool line_end) {
  put_bytes(record, bytes);
  if (line_end) put_bytes(record, line_end_bytes);
}

// Puts the bytes, then CR LF if line_end asks for it, in one copy when they
// fit into the room left and copy_short_bytes takes the bytes; says whether
// they were put. No write-out is due then, and the buffer ends as put_bytes
// would leave it.
bool put_line_in_room(Record record, std::span<const std::uint8_t> bytes, bool line_end) {
  const std::size_t position = record.position();
  const std::span<std::uint8_t> buffer = record.buffer();
  const std::size_t total = bytes.size() + (line_end ? line_end_bytes.size() : 0);
  if (position + total > buffer.size() || bytes.size() > text::short_copy_limit) return false;
  std::uint8_t* const room = buffer.data() + position;
  text::copy_short_bytes(room, bytes.data(), bytes.size());
  if (line_end) std::copy_n(line_end_bytes.begin(), line_end_bytes.size(), room + bytes.size());
  record.set_position(position + total);
  return true;
}

// Whether open_file takes names as the host's (ScopedHostNames).
bool host_names_in_place = false;

// The new channel's record in a channel block of the text space: the
// opened handle, the full path, whether a file written in place is cut at
// the first write-out, and further flags.
void install_record(int channel, Mode mode, const Opened& opened, std::span<const std::uint8_t> full_path,
                    bool cut, std::uint8_t flags) {
  FileHost& host = file_host();
  const Handle handle = opened.handle;
  const std::optional<text::ChannelBlock> block = text::take_channel_block(record_size(full_path.size()));
  if (!block) {
    host.close(handle, Closing::discard);
    base::raise_error(error::out_of_memory);
  }

  RecordFields fields;
  fields.channel = static_cast<std::uint8_t>(channel);
  fields.mode = mode;
  fields.flags = flags;
  fields.full_path_length = static_cast<std::uint8_t>(full_path.size());
  fields.handle = handle;
  // A device is read and written byte by byte and never cut; its transfer
  // is raw on this host already.
  if (host.is_character_device(handle)) {
    fields.state.character_device = true;
    fields.buffer_size = 1;
  } else if (opened.beside) {
    // A new file has nothing to cut.
    fields.flags |= written_beside;
  } else if (mode == Mode::writing && cut) {
    fields.flags |= truncate_pending;
  }
  const std::span<std::uint8_t> bytes = text::channel_block_bytes(*block);
  std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
  Record::write_new(bytes, fields);
  std::copy(full_path.begin(), full_path.end(), bytes.begin() + full_path_offset);
  open_blocks[channel] = OpenBlock{*block, bytes};
  open_channels.add(channel);
}

// The full path of a name in the host's current directory (full_path_of).
ResolvedName full_path_in_current_directory(std::span<const std::uint8_t> name) {
  const std::optional<std::string> directory = file_host().current_directory();
  return full_path_of(name, directory ? std::optional<std::string_view>(*directory) : std::nullopt);
}

// The full path that a channel on a host's name keeps, so that it takes as
// much of the text space as the channel of the same name opened by the
// name rules: the full path of those rules, or, for a name that they
// refuse, the host's name cut to the longest full path.
FullPath stored_full_path(std::span<const std::uint8_t> name) {
  try {
    return full_path_in_current_directory(name).full_path;
  } catch (const base::ProgramEnd&) {
  }
  FullPath stored;
  stored.length = static_cast<std::uint8_t>(std::min<std::size_t>(name.size(), max_full_path_length));
  std::copy_n(name.begin(), stored.length, stored.bytes.begin());
  return stored;
}

// open_file of a host's name (ScopedHostNames).
void open_host_named(text::Text name, int channel, Mode mode) {
  const std::span<const std::uint8_t> name_bytes = text::bytes_of(name);
  const std::string path(name_bytes.begin(), name_bytes.end());
  text::release_text(name);
  const FullPath full_path =
      stored_full_path({reinterpret_cast<const std::uint8_t*>(path.data()), path.size()});
  if (path.empty() || !in_range(channel)) base::raise_error(error::bad_file_name_or_number);
  if (is_open(channel)) base::raise_error(error::file_already_open);
  FileHost& host = file_host();
  const bool standard_stream = path == standard_stream_name;
  Opened opened;
  if (standard_stream) {
    opened = mode == Mode::reading ? host.open_standard_input() : host.open_standard_output();
    raise_on(opened.failure, mode == Mode::reading ? FileStep::open_for_reading : FileStep::open_for_writing);
  } else {
    opened = mode == Mode::reading ? Opened{open_for_reading(path)} : open_for_writing(path);
  }
  install_record(channel, mode, opened, full_path.view(), !standard_stream, host_named);
}

}  // namespace

ScopedHostNames::ScopedHostNames() : previous_(host_names_in_place) { host_names_in_place = true; }

ScopedHostNames::~ScopedHostNames() { host_names_in_place = previous_; }

bool same_host_file(std::string_view reading_name, std::string_view writing_name) {
  FileHost& host = file_host();
  const auto identity = [&host](std::string_view name, bool output) {
    return name == standard_stream_name ? host.identity_of_standard_stream(output)
                                        : host.identity_of(std::string(name));
  };
  const std::optional<FileIdentity> reading = identity(reading_name, false);
  if (!reading) return false;
  const std::optional<FileIdentity> writing = identity(writing_name, true);
  return writing && *writing == *reading;
}

void open_file(text::Text name, int channel, Mode mode, base::CallPlace where) {
  const base::CallSite site(where);
  if (host_names_in_place) {
    open_host_named(name, channel, mode);
    return;
  }
  const ResolvedName resolved = full_path_in_current_directory(text::bytes_of(name));
  text::release_text(name);
  if (!in_range(channel)) base::raise_error(error::bad_file_name_or_number);
  if (is_open(channel)) base::raise_error(error::file_already_open);
  if (mode == Mode::writing && open_on_another_channel(resolved.full_path)) {
    base::raise_error(error::file_already_open);
  }
  // A drive that this host does not have is one more failure of the open.
  if (resolved.host_path.empty()) {
    base::raise_error(mode == Mode::reading ? error::file_not_found : error::too_many_files);
  }

  const Opened opened = mode == Mode::reading ? Opened{open_for_reading(resolved.host_path)}
                                              : open_for_writing(resolved.host_path);
  install_record(channel, mode, opened, resolved.full_path.view(), true, 0);
}

namespace {

// read_item of an item that find_buffered_item did not find: read through
// the refills.
[[gnu::noinline]] ItemBytes read_item_by_reading(Record record) {
  ReadingChannel reading(record);
  return read_item_value(reading.bytes(), collected_bytes);
}

}  // namespace

text::Text read_item(int channel, base::CallPlace where) {
  const base::CallSite site(where);
  const Record record(channel, Mode::reading, error::input_past_end);
  ItemBytes found;
  if (const std::optional<BufferedItem> in_buffer =
          find_buffered_item(buffered_bytes(record.buffer(), record.state()))) {
    record.set_position(record.position() + in_buffer->taken);
    found.value = in_buffer->value;
  } else {
    found = read_item_by_reading(record);
  }
  if (found.outcome == ItemOutcome::past_end) base::raise_error(error::input_past_end);
  if (found.outcome == ItemOutcome::too_long) base::raise_error(error::illegal_function_call);
  // The value lies in the collected bytes or in the channel's buffer, which
  // stays put while the space allocates; none give the empty text.
  return text::current_text_space().copy_of(found.value);
}

namespace {

// at_end of a channel whose next byte does not wait in its buffer: read
// through the refills.
[[gnu::noinline]] bool at_end_by_reading(Record record) {
  ReadingChannel reading(record);
  return at_end_of_data(reading.bytes());
}

}  // namespace

text::Whole at_end(int channel, base::CallPlace where) {
  const base::CallSite site(where);
  const Record record(channel, Mode::reading, error::bad_file_mode);
  // Mostly the next byte waits in the buffer, and more data follows.
  if (data_byte_waiting(record.buffer(), record.state())) return 0;
  return at_end_by_reading(record) ? text::Whole{-1} : text::Whole{0};
}

void write_text(int channel, text::Text t, bool line_end, base::CallPlace where) {
  const base::CallSite site(where);
  text::TextSpace& space = text::current_text_space();
  // The channel is checked before the text is looked up. No allocation
  // happens while the bytes are put, so they stay put.
  const Record record(channel, Mode::writing, error::bad_file_mode);
  const std::span<const std::uint8_t> bytes = space.bytes_of(t);
  if (!put_line_in_room(record, bytes, line_end)) put_line_by_parts(record, bytes, line_end);
  space.release(t);
}

void close_file(int channel, base::CallPlace where) {
  const base::CallSite site(where);
  if (!is_open(channel)) return;
  std::uint16_t code = 0;
  {
    const Record record(channel);
    // A device's last byte waits in its one-byte buffer like a file's block,
    // so every channel open for writing is written out.
    if (record.mode() == Mode::writing) code = write_out(record);
    if (!record.released()) {
      // A file written beside its name takes its place only whole, and not
      // when the run is to end by a signal that came while it was written.
      if (code == 0 && (record.flags() & written_beside) != 0 && noted_termination() != 0) {
        code = interrupted_code;
      }
      const HostFailure failure =
          file_host().close(record.handle(), code == 0 ? Closing::keep : Closing::discard);
      const FileStep step = record.transfer_step();
      record.release();
      if (code == 0 && failure != HostFailure::none) code = code_of(failure, step);
    }
  }
  raise_code(code);
}

namespace {

// Closes a channel whose file is written beside its name without putting it
// in place: the name stays as it was. Nothing of it can fail the run.
void discard_file(int channel) {
  const Record record(channel);
  file_host().close(record.handle(), Closing::discard);
  record.release();
}

}  // namespace

void close_all_files() {
  // A closing step, not a call of the run: its failures name no call.
  for (int channel = open_channels.next_after(0); channel != 0; channel = open_channels.next_after(channel)) {
    if ((Record(channel).flags() & written_beside) != 0) {
      discard_file(channel);
    } else {
      close_file(channel, base::CallPlace{});
    }
  }
}

}  // namespace files
