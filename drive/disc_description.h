// What an audio disc says about itself beyond its table of contents: the
// index points of its tracks (from the Q sub-channel, searched around each
// track's start), its catalogue number and ISRCs (READ SUB-CHANNEL) and its
// CD-Text (READ TOC format 5). Used to make an image that describes the disc.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "drive/disc_model.h"

namespace quillon {

// The position a formatted Q sub-channel (mode 1) gives: track number (0xAA
// the lead-out), index and the sector's LBA from its absolute time.
struct QPosition {
    int track = 0;
    int index = 0;
    int lba = 0;
};

// Reads 16 bytes of formatted Q. nullopt when the CRC does not match, the
// mode is not 1 (catalogue number, ISRC) or a field is not BCD.
std::optional<QPosition> parse_formatted_q(std::span<const uint8_t> q);

// The index points of one track, as LBAs.
struct TrackIndexes {
    int index0 = -1;          // where INDEX 00 begins; -1: the track has none
    std::vector<int> more;    // INDEX 02, 03, … in order
};

struct IndexSearch {
    // False when the drive gives no usable Q sub-channel: then no track has
    // index points beyond INDEX 01.
    bool usable = false;
    std::vector<TrackIndexes> tracks;  // one per track
};

// The Q position of a sector as a drive reports it (nullopt: unreadable).
using QReader = std::function<std::optional<QPosition>(int lba)>;

// Finds the index points of the tracks whose INDEX 01 lie at `starts` (LBAs,
// tracks numbered from 1) before the lead-out at `leadout`: a track has an
// INDEX 00 when the sector before its start already carries its number, and
// a binary search between the previous track's start and its own finds the
// first such sector; INDEX 02 and later the same way from the track's last
// sector. A few dozen reads per track. A first track that starts after
// sector 0 has its INDEX 00 at 0 (hidden audio before it), whatever the Q says.
IndexSearch find_index_points(const QReader& read_q, const std::vector<int>& starts, int leadout);
// The same through READ CD with the formatted Q sub-channel.
IndexSearch find_index_points(const DriveAddress& address, const std::vector<int>& starts, int leadout);

// A disc's CD-Text, block 0, in UTF-8: element 0 the album, element n track n.
struct CdText {
    std::vector<std::string> title, performer, songwriter;
    bool empty() const;
};

// Reads a READ TOC format 5 answer (`answer` as filled; its length field is
// checked against it) for `tracks` tracks. Packs whose CRC does not match are
// left out, and with them the texts they carried part of; ISO-8859-1 becomes
// UTF-8; a text of one TAB repeats the previous track's.
CdText parse_cd_text(std::span<const uint8_t> answer, int tracks);

// READ SUB-CHANNEL format 2 and 3 answers: the 13 digits of the catalogue
// number, the 12 characters of an ISRC, or "" when the disc has none (an
// all-zero code is a placeholder, no code).
std::string parse_mcn(std::span<const uint8_t> answer);
std::string parse_isrc(std::span<const uint8_t> answer);

struct DiscIdentity {
    std::string catalog;
    std::vector<std::string> isrc;  // per track, "" where none
    CdText text;
};

// The catalogue number, each track's ISRC and the CD-Text; whatever a drive
// refuses stays empty.
DiscIdentity read_disc_identity(const DriveAddress& address, int tracks);

}  // namespace quillon
