// The conversions that the command line asks for: each log read and its
// overlay written by the reading and writing phases of the dialogue, with
// the same text space, the same limits and the same errors, but without
// the dialogue and with the names as the host's.
#pragma once

#include <string>
#include <string_view>

#include "runtime/command_line.h"

namespace conversion {

// The overlay's name for a log: the log's name with the last extension of
// its last part replaced by ".ovl" ("tracks/ride.txt" gives
// "tracks/ride.ovl", "ride" gives "ride.ovl"); a leading "." of the last
// part starts no extension.
std::string default_overlay_name(std::string_view log_name);

// Converts, or with --check only reads, each log of the request in its
// order, each in a text space of its own and with channels of its own. A
// failure is one line on standard error naming the file; the other logs
// are still converted. Gives the exit status: 0 when every overlay was
// written (--check: every log would convert without a warning), 1
// otherwise, 128 + n when the signal n ends the call (the overlay being
// written is closed as after any failure, and no further log is begun).
int convert_logs(const runtime::ConversionRequest& request);

}  // namespace conversion
