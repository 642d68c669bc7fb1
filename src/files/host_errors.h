// The error code that a host failure raises, by the file step that met it.
#pragma once

#include <cstdint>

#include "files/file_host.h"

namespace files {

enum class FileStep : std::uint8_t {
  open_for_reading,
  open_for_writing,
  create,
  disk_transfer,    // read, write, truncate or close on a disk file (or pipe)
  device_transfer,  // read, write or close on a character device
};

// The error code for a failure of the step; 0 for HostFailure::none and
// HostFailure::interrupted, which raise no error (the run ends by its signal).
std::uint16_t error_for(HostFailure failure, FileStep step);

}  // namespace files
