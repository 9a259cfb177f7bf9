// A look at an MP3 file's ID3v2 tag before a tag library reads it: frames
// may be stored zlib-compressed, and a few hundred bytes of such a frame can
// inflate to hundreds of megabytes. A tag library inflates every frame whole
// as it parses the tag; this scan inflates each compressed frame itself, a
// block at a time, and gives up as soon as a frame or the whole tag would
// inflate past a cap, so a hostile file costs a bounded amount of memory and
// time.
#pragma once

#include <cstddef>
#include <string>

namespace quillon {

// What one frame, and all the frames of one tag together, may inflate to.
inline constexpr size_t kMaxInflatedId3v2Frame = size_t{16} << 20;
inline constexpr size_t kMaxInflatedId3v2Tag = size_t{32} << 20;

enum class Id3v2Scan {
    none,       // no ID3v2 tag in front of the file (or it cannot be read)
    safe,       // a tag whose compressed frames inflate within the caps
    too_large,  // a compressed frame would inflate past a cap
};

Id3v2Scan scan_id3v2_tag(const std::string& path, size_t frame_cap = kMaxInflatedId3v2Frame,
                         size_t tag_cap = kMaxInflatedId3v2Tag);

}  // namespace quillon
