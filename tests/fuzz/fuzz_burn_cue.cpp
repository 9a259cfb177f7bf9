// A cue file chosen for burning comes from anywhere: any bytes. The input's
// first line is the image's sector count, the rest the cue text; the first
// line also goes through the naming of the two image files. A cue file the
// burner accepts, checked against its image, must give a cue sheet that a
// drive accepts for the same disc.
#include <charconv>

#include "burn/cue_file.h"
#include "tests/fuzz/fuzz_support.h"
#include "vdrive/mmc.h"
#include "vdrive/sao_writer.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input input(data, size);
    const std::string first = input.line();
    int64_t sectors = 0;
    std::from_chars(first.data(), first.data() + first.size(), sectors);

    const burn::ImageNames names = burn::image_names(first);
    fuzz::check(names.image_path == names.folder + names.image_name, "the image lies in the chosen folder");
    fuzz::check(names.image_name.size() >= 3 && names.image_name.compare(names.image_name.size() - 3, 3, "bin") == 0 &&
                    names.cue_path.size() >= 3 && names.cue_path.compare(names.cue_path.size() - 3, 3, "cue") == 0,
                "the image ends in bin, the cue file in cue");

    burn::CueError error;
    const auto reading = burn::read_cue_text(input.rest(), &error);
    if (!reading) {
        fuzz::check(error.language_entry != 0 || !error.text.empty(), "a refused cue file says why");
        return 0;
    }
    fuzz::check(!reading->tracks.empty() && reading->tracks.size() <= 99, "a cue file holds 1 to 99 tracks");
    // Any cue text, laid over files of the given length: the problems say
    // why, or the segments cover the disc.
    const burn::CueDocument document = burn::parse_cue(input.rest());
    if (document.problems.empty() && sectors > 0 && sectors < 400000) {
        std::vector<burn::CueProblem> problems;
        burn::CueReading laid;
        std::vector<burn::CueSegment> segments;
        const std::vector<int64_t> lengths(document.files.size(), sectors);
        if (burn::lay_out_cue(document, lengths, &laid, &segments, &problems)) {
            int64_t total = 0;
            for (const auto& s : segments) {
                fuzz::check(s.sectors > 0 && (s.silence || s.first + s.sectors <= sectors), "a segment lies in its file");
                total += s.sectors;
            }
            fuzz::check(!laid.index1_frames.empty() && laid.index1_frames.back() < total,
                        "the last track starts on the disc");
        } else {
            fuzz::check(!problems.empty(), "a refused layout says why");
        }
    }
    if (!burn::check_against_image(*reading, sectors, &error)) return 0;

    const std::vector<uint8_t> sheet = burn::build_cue_sheet(reading->tracks, sectors, reading->catalog);
    size_t entries = 2 + (reading->catalog.empty() ? 0 : 2);
    for (const auto& t : reading->tracks) {
        entries += 1 + (t.index0_time.empty() ? 0 : 1) + t.more_times.size() + (t.isrc.empty() ? 0 : 2);
    }
    fuzz::check(sheet.size() == 8 * entries, "a cue sheet has its length");
    vdrive::SaoLayout layout;
    vdrive::Asc why{};
    const int capacity = vdrive::msf_to_lba(99, 59, 74);
    fuzz::check(vdrive::parse_cue_sheet(sheet.data(), sheet.size(), capacity, &layout, &why),
                "a drive accepts the cue sheet of an accepted cue file");
    fuzz::check(layout.leadout == sectors, "the lead-out follows the image's last sector");
    return 0;
}
