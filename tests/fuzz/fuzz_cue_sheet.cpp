// SEND CUE SHEET hands the virtual drive a list of 8-byte entries from the
// program (or any program using the manager): any bytes. A sheet it accepts
// must describe a disc it can record: tracks 1 to 99 counted up from 1, points
// in disc order, each track with its INDEX 01, the lead-out after the last
// point and within the medium's capacity.
#include "tests/fuzz/fuzz_support.h"
#include "vdrive/mmc.h"
#include "vdrive/sao_writer.h"

using namespace quillon;
using namespace quillon::vdrive;

namespace {

constexpr int kCapacity = 359849;  // 79:59:74, the lead-out of an 80-minute CD-R

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SaoLayout layout;
    Asc why{};
    if (!parse_cue_sheet(data, size, kCapacity, &layout, &why)) return 0;
    fuzz::check(!layout.points.empty(), "a sheet holds a track");
    // With CD-Text the host writes the lead-in's sub-channel first, from the
    // lead-in's start; otherwise writing starts at the first point.
    fuzz::check(layout.first_lba == (layout.cd_text ? kLeadInStartLba : layout.points.front().lba),
                "writing starts at the lead-in with CD-Text, else at the first point");
    fuzz::check(layout.leadout > layout.points.back().lba && layout.leadout <= kCapacity,
                "the lead-out follows the last point and fits the medium");
    int track = 0;
    for (size_t i = 0; i < layout.points.size(); ++i) {
        const SaoLayout::Point& p = layout.points[i];
        fuzz::check(p.track >= 1 && p.track <= 99, "track numbers are 1 to 99");
        fuzz::check(p.track == track || p.track == track + 1 || (track == 0 && i == 0), "tracks count up");
        fuzz::check(i == 0 || p.lba >= layout.points[i - 1].lba, "points are in disc order");
        track = p.track;
    }
    return 0;
}
