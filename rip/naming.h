// Output file names of a rip: the naming pattern and the sub-folders.
#pragma once

#include <set>
#include <string>

#include "rip/rip_window.h"

namespace quillon {

// Replaces each of / \ : * ? < > | and . by "_", in place.
void make_name_file_safe(std::string& text);

struct NamingOptions {
    std::string pattern = "%N - %T";  // "Output"/"Nom"
    bool subfolders = true;           // "Output"/"Rep"
};

// The path of the output file of one track:
//   output folder, "/" unless it ends in one;
//   with sub-folders: the file-safe artist, created as a folder when missing,
//   "/", the file-safe album, created likewise, "/" (one folder level per
//   step; a folder that cannot be made shows up later as a file that cannot
//   be opened);
//   the pattern walked character by character: after a "%" the letters N
//   (number, two digits at least), T (title), A (album), C (artist: the
//   track's own on a compilation, window.track_artist) and Y
//   (year) are tried in this order, each consuming one more character on a
//   match, so "%NT" gives number and title but "%TN" title and "N"; a "%"
//   matching none of them produces nothing;
//   "." and the extension.
// Artist, album and year are read from the window at the moment of the call.
// Zero bytes, which no path can hold, are dropped from the pattern and every
// value. Values are made file-safe here, where they become names: each of
// / \ : * ? < > | becomes "_" (titles and tags keep them). A field or title
// value can name no other folder: its "/" become "_",
// and a name between two "/" that a value made "." or ".." is written with
// "_" instead. Each name in the path is cut, between two characters, to the 255
// bytes a file system takes (the file name with its extension), so that a
// long title still gives a file.
std::string build_output_path(int track_number, const std::string& title,
                              const std::string& extension, const std::string& output_folder,
                              const NamingOptions& options, RipWindow& window);

// The file name of a job's rip log: "<album>.log", the album made file-safe
// as for its sub-folder (zero bytes dropped, "/" and the characters
// make_name_file_safe replaces become "_", cut to the 255 bytes a name takes);
// "Unknown album.log" for an empty album.
std::string log_file_name(const std::string& album);

// The names one job has written so far. A path that an earlier track of the
// same job already got (two tracks with one title and a pattern without the
// number, say) becomes "name (2).ext", "name (3).ext", ..., so that no track
// overwrites another; the name stays within the 255 bytes a file system takes.
class JobPaths {
public:
    std::string claim(const std::string& path);

private:
    std::set<std::string> used_;
};

}  // namespace quillon
