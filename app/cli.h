// The commands of the command line (drives, toc, lookup, rip, image, burn,
// erase): each runs the job the window runs, through the same interfaces
// (DriveWindow, RipWindow, CddbWindow, ImageWindow, BurnerWindow), with a
// terminal in the window's place: results on standard output, progress and
// messages on standard error, questions answered with their default. No
// window system is touched, so they run without a display.
#pragma once

#include "app/command_line.h"

namespace quillon {

// Runs the command of `line` (Action::command) and returns the exit status:
// 0 success, kFailureExitStatus with a message naming the cause.
int run_command(const CommandLine& line);

}  // namespace quillon
