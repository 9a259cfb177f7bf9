/*
 * Finds a drive's read offset by comparing the sums of each audio track's sector 450, read
 * uncorrected with a margin of sectors on each side, against the frame450 sums in the disc's dBAR
 * records at every shift within ±kMaxReadOffset samples. find_offset_with_database downloads the
 * records into a temporary file beside the offset list cache, parses them, removes the file and
 * passes them to find_read_offset. Each checked track adds one vote to every shift whose window
 * sum is among that track's database sums. The shift with the most votes wins only when no other
 * shift ties it and it has at least two votes, or one vote when only one track was checked.
 */
#include "rip/offset_finder.h"

#include <map>
#include <set>
#include <vector>

#include "core/read_offset.h"
#include "core/settings.h"
#include "platform/net/download.h"
#include "rip/drive_offset_list.h"
#include <filesystem>
#include <fstream>

namespace quillon {

namespace {

// Samples per sector: four bytes per stereo 16-bit sample, so 2352 bytes per frame give 588.
constexpr int kSamples = kBytesPerFrame / 4;
// Sectors read on each side of sector 450: five reach ±2940 samples.
constexpr int kMarginSectors = (kMaxReadOffset + kSamples - 1) / kSamples;

}  // namespace

OffsetFinding find_read_offset(const DriveAddress& address, const DiscLayout& disc,
                               std::span<const DbarRecord> records, const std::atomic<bool>* cancel) {
    OffsetFinding finding;
    if (records.empty()) {
        finding.status = OffsetFinderStatus::no_records;
        return finding;
    }
    // Ordered by shift, so the tie check below sees shifts from most negative to most positive.
    std::map<int, int> matches;  // shift -> tracks it matched
    std::vector<uint8_t> window;
    for (size_t i = 0; i < disc.tracks.size(); ++i) {
        const DiscLayout::Track& track = disc.tracks[i];
        // Data tracks are skipped, but the index still advances, so record track i stays paired
        // with disc track i.
        if (track.data) continue;
        // The track ends where the next one starts, or at the lead-out for the last track.
        const int end = i + 1 < disc.tracks.size() ? disc.tracks[i + 1].start : disc.leadout;
        // The database's sums for this track (0 means none).
        std::set<uint32_t> sums;
        for (const DbarRecord& r : records)
            if (i < r.tracks.size() && r.tracks[i].frame450 != 0) sums.insert(r.tracks[i].frame450);
        // The read starts kMarginSectors before the track's sector kArFrame450 and covers that
        // sector plus the margin on both sides, 11 sectors when the margin is 5.
        const int first = track.start + kArFrame450 - kMarginSectors;
        const int count = 2 * kMarginSectors + 1;
        // Tracks with no database sum, tracks that end at or before sector 450, and tracks whose
        // read would pass the lead-out are not counted as checked.
        if (sums.empty() || end - track.start <= kArFrame450 || first + count > disc.leadout) continue;

        window.clear();
        RangeReadCallbacks cb;
        // A null `cancel` means the read is never asked to stop.
        cb.stop_requested = [cancel] { return cancel && cancel->load(); };
        // Each delivered chunk of audio is appended in order; returning true keeps the read going.
        cb.consume = [&](std::span<const uint8_t> audio, int, int) {
            window.insert(window.end(), audio.begin(), audio.end());
            return true;
        };
        const RangeReadResult read = read_sector_range(address, first, count, ReadFailureRule::end, cb);
        // A stop or a failed read ends the whole search, discarding the votes of tracks already
        // checked.
        if (read.outcome == ReadOutcome::stopped) {
            finding.status = OffsetFinderStatus::cancelled;
            return finding;
        }
        if (read.outcome == ReadOutcome::failed) {
            finding.status = OffsetFinderStatus::read_failed;
            return finding;
        }
        // Counted only after the read succeeded, so tracks_checked is the number of votes any
        // shift could reach.
        ++finding.tracks_checked;
        // The drive delivers the disc's sample t at t + offset: the window
        // of sector 450 starts `shift` samples after where it would with no
        // offset.
        const int origin = kMarginSectors * kSamples;
        for (int shift = -kMaxReadOffset; shift <= kMaxReadOffset; ++shift) {
            const size_t at = static_cast<size_t>(origin + shift) * 4;
            const uint32_t sum = frame450_sum(std::span<const uint8_t>(window).subspan(at, kBytesPerFrame));
            if (sums.count(sum)) ++matches[shift];
        }
    }
    // No track had both a database sum and a successful read.
    if (finding.tracks_checked == 0) {
        finding.status = OffsetFinderStatus::no_tracks;
        return finding;
    }
    // The shift that matched the most tracks, if it is the only one that did.
    int best = 0, best_count = 0, ties = 0;
    // A later shift with more votes takes over and clears the tie count; one with equal votes
    // counts as a tie. Votes {-6: 2, 0: 3, 6: 3} leave best 0 with one tie, so nothing is found.
    for (const auto& [shift, n] : matches) {
        if (n > best_count) {
            best = shift;
            best_count = n;
            ties = 0;
        } else if (n == best_count) {
            ++ties;
        }
    }
    // Two matching tracks are required, or one when only one track was checked.
    const int needed = std::min(2, finding.tracks_checked);
    // The finding keeps its default status, no_match.
    if (best_count < needed || ties > 0) return finding;
    finding.status = OffsetFinderStatus::found;
    finding.offset = best;
    finding.tracks_matched = best_count;
    return finding;
}

namespace {

// The disc's dBAR answer from the database folder of "AccurateRip"/"Server".
ArLookup fetch_records(const DiscIds& ids, const std::atomic<bool>* cancel) {
    std::string server = read_setting_raw("AccurateRip", "Server");
    // The server setting falls back to a built-in address when it is missing or empty.
    if (server == kMissingValue || server.empty()) server = "http://www.accuraterip.com/accuraterip/";
    const std::string cache = offset_list_cache_path();
    // With no cache path there is nowhere to download to, and the default lookup gives
    // find_read_offset no records.
    if (cache.empty()) return {};
    const std::string path = std::filesystem::path(cache).parent_path().string() + "/finder-dbar.bin";
    net::DownloadLimits limits;
    // The download is capped at 512 KiB.
    limits.max_bytes = 512 * 1024;
    const net::DownloadResult got = net::download_to_file(dbar_url(server, ids), path, cancel, limits);
    if (!got.ok()) return {};
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::error_code ec;
    // The temporary file is removed before parsing whatever was read; the error_code form keeps a
    // failed removal from throwing.
    std::filesystem::remove(path, ec);
    return read_dbar_answer(body, ids);
}

}  // namespace

OffsetFinding find_offset_with_database(const DriveAddress& address, const DiscLayout& disc,
                                        const std::atomic<bool>* cancel) {
    const ArLookup lookup = fetch_records(accuraterip_ids(disc), cancel);
    // Checked after the fetch, so a download cut short by cancellation reports cancelled, not
    // no_records.
    if (cancel && cancel->load()) {
        OffsetFinding cancelled;
        cancelled.status = OffsetFinderStatus::cancelled;
        return cancelled;
    }
    return find_read_offset(address, disc, lookup.records, cancel);
}

}  // namespace quillon
