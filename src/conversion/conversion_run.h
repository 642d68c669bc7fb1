// The conversion run: title screen, the two file names, the line width and
// colour, the reading and writing phases, the closing message.
#pragma once

namespace conversion {

// The program's own procedure, started once by the start-up; returns after
// "Fertig " (the normal end), or ends earlier through raise_error or
// break_program.
void run_conversion();

}  // namespace conversion
