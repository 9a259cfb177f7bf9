// READ TOC answers come from the drive (its firmware, or whatever sits behind
// the manager): any bytes up to the 804 the command asks for. An answer that
// parses must describe a disc: 1 to 99 tracks in order, each length the
// distance to the next start, the last one ending at the lead-out.
#include <span>

#include "drive/toc.h"
#include "tests/fuzz/fuzz_support.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kTocBufferBytes) return -1;  // the buffer of the command holds no more
    const auto toc = parse_toc(std::span<const uint8_t>(data, size));
    if (!toc) return 0;
    fuzz::check(!toc->tracks.empty() && toc->tracks.size() <= 99, "a disc holds 1 to 99 tracks");
    for (size_t i = 0; i < toc->tracks.size(); ++i) {
        const TocTrack& t = toc->tracks[i];
        const int next = i + 1 < toc->tracks.size() ? toc->tracks[i + 1].start : toc->leadout;
        fuzz::check(t.length >= 0 && t.start + t.length == next, "a track lasts until the next start");
        fuzz::check(frames_to_length_text(t.length).size() >= 8, "a track length has a text");
    }
    (void)frames_to_length_text(toc->leadout);
    return 0;
}
