// Cue sheets that a virtual drive loads (QUILLON_VIRTUAL_DRIVES "cue:...") come
// from anywhere: any bytes. The input is the cue file; beside it lie
// audio.bin (20 raw sectors) and data.bin (8 sectors of 2048 bytes) for its
// FILE lines to name. A disc that loads must be one a drive can serve: tracks
// in order with at least one sector each, sectors laid without gaps from LBA 0
// to the lead-out, every file sector inside its file, and every track's first
// and last sector readable.
#include <filesystem>
#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "vdrive/medium.h"
#include "vdrive/mmc.h"

using namespace quillon;
using namespace quillon::vdrive;

namespace {

const std::string& disc_folder() {
    static const std::string folder = [] {
        const std::string dir = fuzz::temp_folder() + "/disc";
        std::filesystem::create_directories(dir);
        std::string audio(20 * kRawSectorBytes, '\0');
        for (size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<char>(i * 7);
        fuzz::write_file(dir + "/audio.bin", audio);
        fuzz::write_file(dir + "/data.bin", std::string(8 * kUserDataBytes, 'd'));
        return dir;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = disc_folder() + "/fuzz.cue";
    fuzz::write_file(path, std::string_view(reinterpret_cast<const char*>(data), size));

    Medium disc;
    std::string error;
    if (!load_cue(path, &disc, &error)) {
        fuzz::check(!error.empty(), "a refused cue sheet says why");
        return 0;
    }
    fuzz::check(!disc.tracks.empty() && disc.tracks.size() <= 99, "a disc holds 1 to 99 tracks");
    fuzz::check(disc.leadout <= 100 * kFramesPerMinute, "a disc is at most 100 minutes long");
    int lba = 0;
    for (const Extent& e : disc.extents) {
        fuzz::check(e.first_lba == lba && e.count > 0, "extents follow one another without gaps");
        if (e.source == Extent::Source::File) {
            fuzz::check(e.file != nullptr, "a file extent has its file");
            fuzz::check(e.offset + static_cast<uint64_t>(e.count) * static_cast<uint64_t>(e.stored_bytes) <=
                            e.file->size(),
                        "a file extent lies inside its file");
        }
        lba += e.count;
    }
    fuzz::check(lba == disc.leadout, "the extents end at the lead-out");
    std::vector<uint8_t> sector(kRawSectorBytes);
    for (size_t i = 0; i < disc.tracks.size(); ++i) {
        const Track& t = disc.tracks[i];
        const int end = i + 1 < disc.tracks.size()
                            ? (disc.tracks[i + 1].index0 >= 0 ? disc.tracks[i + 1].index0 : disc.tracks[i + 1].start)
                            : disc.leadout;
        fuzz::check(t.start >= 0 && t.start < end, "every track has a sector");
        fuzz::check(t.index0 < 0 || t.index0 <= t.start, "a pre-gap comes before its track");
        fuzz::check(disc.read_raw(t.start, sector.data()) && disc.read_raw(end - 1, sector.data()),
                    "a track's first and last sectors read");
    }
    return 0;
}
