#include "files/host_errors.h"

#include <array>

#include "base/error.h"

namespace files {
namespace {

namespace error = base::error;

constexpr int step_count = 5;
using Row = std::array<std::uint16_t, step_count>;

constexpr std::uint16_t not_found = error::file_not_found;       // 53
constexpr std::uint16_t too_many = error::too_many_files;        // 67
constexpr std::uint16_t no_path = error::path_not_found;         // 76
constexpr std::uint16_t access = error::path_file_access_error;  // 75
constexpr std::uint16_t denied = error::permission_denied;       // 70
constexpr std::uint16_t full = error::disk_full;                 // 61
constexpr std::uint16_t device = error::device_io_error;         // 57
constexpr std::uint16_t not_ready = error::disk_not_ready;       // 71
constexpr std::uint16_t media = error::disk_media_error;         // 72
constexpr std::uint16_t no_unit = error::device_unavailable;     // 68

// A directory given as a file name is refused as access is: the name exists
// but cannot be opened as a file. A full disk on the create step is a
// directory entry that cannot be made (no inode, a full directory, a quota):
// too many files, like every create failure without a row of its own; on
// the other steps it is a full disk. Every failure on a character device is its input/output
// error, except the hardware conditions, which are what they are on every
// step.
// clang-format off
constexpr std::array<Row, host_failure_count> error_table = {{
    //                   open for    open for    create      disk        device
    //                   reading     writing                 transfer    transfer
    /* none           */ {0,          0,          0,          0,          0},
    /* file_not_found */ {not_found,  not_found,  not_found,  access,     device},
    /* path_not_found */ {no_path,    no_path,    no_path,    access,     device},
    /* access_denied  */ {access,     access,     access,     access,     device},
    /* is_directory   */ {access,     access,     access,     access,     device},
    /* read_only      */ {denied,     denied,     denied,     denied,     denied},
    /* locked         */ {denied,     denied,     denied,     denied,     device},
    /* no_handle      */ {not_found,  too_many,   too_many,   access,     device},
    /* no_space       */ {full,       full,       too_many,       full,       device},
    /* io_error       */ {device,     device,     device,     device,     device},
    /* no_medium      */ {not_ready,  not_ready,  not_ready,  not_ready,  not_ready},
    /* wrong_medium   */ {media,      media,      media,      media,      media},
    /* no_device      */ {no_unit,    no_unit,    no_unit,    no_unit,    no_unit},
    /* broken_pipe    */ {device,     device,     device,     device,     device},
    /* interrupted    */ {0,          0,          0,          0,          0},
    /* other          */ {not_found,  too_many,   too_many,   access,     device},
}};
// clang-format on

}  // namespace

std::uint16_t error_for(HostFailure failure, FileStep step) {
  return error_table[static_cast<std::size_t>(failure)][static_cast<std::size_t>(step)];
}

}  // namespace files
