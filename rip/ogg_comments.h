// Rewriting the comment header of an Ogg Vorbis or Ogg Opus file without
// touching its audio: the header packets are read, the comment packet is
// rebuilt with the comments asked for (one that is there already keeps its
// place, a new one comes last, every other comment stays as and where it
// is), the header pages are made again, and every later page is copied as it
// is, with its sequence number and checksum fixed when the header takes
// another number of pages. The result goes into a new file (gain_tags.h puts
// it under the file's name once complete).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quillon {

// The comment packet with `fields` set (names compared without regard to
// case, the first comment of a name replaced and any later ones removed);
// an empty result when `packet` is no Vorbis ("\x03vorbis") or
// Opus ("OpusTags") comment packet or is cut short. An Opus packet's padding
// after the comments shrinks by what the comments grew, so the packet keeps
// its size where it can.
std::vector<unsigned char> rebuild_comment_packet(const std::vector<unsigned char>& packet,
                                                  const std::vector<std::pair<std::string, std::string>>& fields);

// Writes the single-stream Ogg Vorbis or Ogg Opus file read from `in` to
// `out` (both open descriptors, read and written from their positions) with
// `fields` set in its comment header. False when the input is no such
// stream, is damaged, or a read or write fails; `out` then holds a part.
bool copy_with_ogg_comments(int in, int out, const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace quillon
