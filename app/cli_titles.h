// The titles of the command line: the lookup command's sources in the
// window's order (MusicBrainz, its cache then the server, the CDDB server,
// the disc's CD-Text) and the titles a rip takes, said on standard error
// and printed on standard output.
#pragma once

#include <atomic>
#include <memory>

#include "app/cli_terminal.h"
#include "app/command_line.h"

namespace quillon {

// What the disc load showed (a stored CDDB record or MusicBrainz release),
// else the sources in the window's order; --release N chooses among the
// MusicBrainz releases. The titles on standard output, then the releases.
// `cancel` is the lookup's cancel flag (Ctrl+C). False after a message.
bool lookup_titles(const CommandLine& line, TerminalDisc& disc, int drive,
                   const std::shared_ptr<std::atomic<bool>>& cancel);

// The titles of a rip, asking no server (see cli_titles.cpp). False after a
// message.
bool prepare_rip_titles(const CommandLine& line, TerminalDisc& disc, int drive,
                        const std::shared_ptr<std::atomic<bool>>& cancel);

}  // namespace quillon
