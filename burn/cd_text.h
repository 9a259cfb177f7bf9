// CD-Text as a burner writes it: the 18-byte packs of block 0 (English,
// ISO-8859-1) built from the texts of a cue file, and the lead-in's R-W
// sub-channel that carries them over and over in session-at-once recording.
// Plain functions over bytes: no device I/O here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quillon::burn {

inline constexpr size_t kCdTextPackBytes = 18;
// Bytes of R-W sub-channel per lead-in sector: four packs, each as 24 six-bit
// symbols in the low bits of a byte.
inline constexpr size_t kLeadInSubChannelBytes = 96;

// The texts to write, UTF-8: element 0 the album, element n track n (for
// tracks 1 to `tracks`); missing elements are empty.
struct CdTextSource {
    std::vector<std::string> title, performer, songwriter;
    int tracks = 0;
    bool empty() const;
};

// The packs of block 0, 18 bytes each: for each of TITLE (80h), PERFORMER
// (81h) and SONGWRITER (82h) that holds any text, the album's and every
// track's text (ISO-8859-1, a character outside it becoming "?", each ended
// by a zero byte) cut into 12-byte pieces; then the three size information
// packs (8Fh). Each pack carries its track number, sequence number, block
// number 0 and character position, and its CRC (polynomial 1021h, inverted).
// Empty when there is no text or it needs more than 256 packs (a block's
// limit).
std::vector<uint8_t> build_cd_text_packs(const CdTextSource& text);

// Texts that need more packs than a block holds, shortened until they fit:
// the longest texts first, each track keeping its own, so that every text is
// cut to at most `limit` characters (the largest limit that fits) and the
// rest is written whole.
struct CdTextFit {
    CdTextSource text;   // what to write
    int shortened = 0;   // how many texts were cut (0: the text fitted as it was)
    size_t limit = 0;    // the characters each text now has at most (when any was cut)
};
CdTextFit fit_cd_text(const CdTextSource& text);

// The lead-in's R-W sub-channel for `sectors` sectors: 96 bytes per sector,
// four packs each, the packs of `packs` repeated from the first in turn. Each
// pack's 144 bits become 24 six-bit symbols, most significant bit first, in
// bits 5 to 0 of a byte (the packed form; the drive interleaves them).
std::vector<uint8_t> cd_text_lead_in(std::span<const uint8_t> packs, int sectors);

// The packs back from lead-in sub-channel bytes (96 per sector): every pack
// whose CRC is right, in the order found.
std::vector<uint8_t> packs_from_lead_in(std::span<const uint8_t> sub_channel);

}  // namespace quillon::burn
