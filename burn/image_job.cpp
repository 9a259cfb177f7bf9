#include "burn/image_job.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "drive/commands.h"
#include "drive/disc_description.h"
#include "drive/toc.h"
#include "drive/track_reader.h"
#include "platform/files/files.h"
#include "rip/file_io.h"

namespace quillon::burn {

namespace {

// How much of the image is gathered before it is written.
constexpr size_t kWriteBytes = size_t{1} << 20;

std::string system_error(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

void remove_file(const std::string& path) { ::unlink(path.c_str()); }

// Writes `text` to `path` through a temporary file in the same folder that is
// renamed into place, so the file is either complete or absent.
bool write_file_atomically(const std::string& path, const std::string& text, std::string* error) {
    files::PendingFile temp;
    if (!temp.create(path)) {
        *error = system_error("The cue file could not be written:", path);
        return false;
    }
    {
        UniqueFd fd(open_retry(temp.path(), O_WRONLY | O_TRUNC));
        if (fd.get() < 0 || !write_full(fd.get(), text.data(), text.size())) {
            *error = system_error("The cue file could not be written:", path);
            return false;
        }
    }
    if (!temp.commit()) {
        *error = system_error("The cue file could not be written:", path);
        return false;
    }
    return true;
}

// The index points, catalogue number, ISRCs and CD-Text of the disc, added
// to the tracks of the table of contents.
ImageDisc describe_disc(const ImageJob& job, std::vector<ImageTrack>* tracks, int sector_total) {
    std::vector<int> starts;
    for (const ImageTrack& t : *tracks) starts.push_back(t.start - kLeadInFrames);
    const IndexSearch indexes = find_index_points(job.address, starts, sector_total);
    if (!indexes.usable && !tracks->empty()) {
        job.window->note("The drive gives no usable Q sub-channel: the pre-gaps (INDEX 00) of the tracks "
                         "cannot be found, and the cue file has none.");
    }
    const DiscIdentity id = read_disc_identity(job.address, static_cast<int>(tracks->size()));
    for (size_t i = 0; i < tracks->size(); ++i) {
        ImageTrack& t = (*tracks)[i];
        const TrackIndexes& found = indexes.tracks[i];
        if (found.index0 >= 0) t.index0 = found.index0 + kLeadInFrames;
        for (int lba : found.more) t.more_indexes.push_back(lba + kLeadInFrames);
        if (i < id.isrc.size()) t.isrc = id.isrc[i];
        if (i + 1 < id.text.title.size()) {
            t.title = id.text.title[i + 1];
            t.performer = id.text.performer[i + 1];
            t.songwriter = id.text.songwriter[i + 1];
        }
    }
    ImageDisc disc;
    disc.catalog = id.catalog;
    if (!id.text.title.empty()) {
        disc.title = id.text.title[0];
        disc.performer = id.text.performer[0];
        disc.songwriter = id.text.songwriter[0];
    }
    return disc;
}

// A CD-Extra (audio, then a later session opened by a data track): the
// image holds the audio session alone, since the lead-out and lead-in
// between the sessions cannot be read and the data track is no audio to burn.
// Cuts `tracks` and `sector_total` to the audio session; true when it did.
bool keep_audio_session(const DriveAddress& address, std::vector<ImageTrack>* tracks, int* sector_total) {
    ParsedToc toc;
    for (size_t i = 0; i < tracks->size(); ++i) {
        TocTrack t;
        t.start = (*tracks)[i].start;
        t.control = (*tracks)[i].control;
        const int next = i + 1 < tracks->size() ? (*tracks)[i + 1].start : *sector_total + kLeadInFrames;
        t.length = next - t.start;
        toc.tracks.push_back(t);
    }
    if (!audio_before_data(toc)) return false;
    std::array<uint8_t, mmc::kSessionInfoLength> sessions{};
    if (!mmc::read_session_info(address, sessions).ok()) return false;
    end_audio_session(toc, sessions);
    for (size_t i = 1; i < toc.tracks.size(); ++i) {
        const TocTrack& audio = toc.tracks[i - 1];
        if (audio.start + audio.length == toc.tracks[i].start) continue;
        // The audio session ends here, short of the data track.
        tracks->resize(i);
        *sector_total = audio.start + audio.length - kLeadInFrames;
        return true;
    }
    return false;
}

}  // namespace

int percent_of(int64_t done, int64_t total) {
    if (total <= 0) return 0;
    return static_cast<int>(static_cast<float>(done) / static_cast<float>(total) * 100.0f);
}

std::vector<ImageRun> image_runs(const std::vector<ImageTrack>& tracks, int sector_total) {
    std::vector<ImageRun> runs;
    for (size_t i = 0; i < tracks.size(); ++i) {
        const bool audio = (tracks[i].control & 0x04) == 0;
        // The first run starts at LBA 0, with the first track's pre-gap.
        const int first = i == 0 ? 0 : std::clamp(tracks[i].start - kLeadInFrames, 0, sector_total);
        if (!runs.empty() && runs.back().audio == audio) continue;
        if (!runs.empty()) runs.back().end_lba = first;
        runs.push_back({first, sector_total, audio});
    }
    if (runs.empty() && sector_total > 0) runs.push_back({0, sector_total, true});
    return runs;
}

std::vector<ImageTrack> image_tracks(const TrackTable& table) {
    std::vector<ImageTrack> tracks;
    for (int i = 0; i < table.count(); ++i) tracks.push_back({table.track(i).start, table.track(i).control});
    return tracks;
}

ImageOutcome run_image_job(const ImageJob& job) {
    ImageWindow& window = *job.window;
    const std::shared_ptr<std::atomic<uint8_t>> cancel = job.cancel;
    const bool flac = is_flac_image_path(job.chosen_path);
    const ImageNames names = flac ? flac_image_names(job.chosen_path) : image_names(job.chosen_path);
    remove_file(names.image_path);
    remove_file(names.cue_path);

    auto fail = [&](const std::string& error) {
        remove_file(names.image_path);
        remove_file(names.cue_path);
        window.finished(error);
        return ImageOutcome::failed;
    };

    // The image is written under a temporary name and renamed once whole,
    // so a stop, a failure or a killed process never leaves a bin file that
    // looks finished; leaving this function any other way removes it.
    files::PendingFile pending_image;
    if (!pending_image.create(names.image_path))
        return fail(system_error("The image file could not be created:", names.image_path));
    // A FLAC image is opened by its encoder once the disc's layout is known.
    UniqueFd image(flac ? -1 : open_retry(pending_image.path(), O_WRONLY | O_TRUNC));
    if (!flac && image.get() < 0)
        return fail(system_error("The image file could not be created:", names.image_path));

    std::vector<ImageTrack> tracks = job.tracks;
    int total = job.sector_total;
    if (keep_audio_session(job.address, &tracks, &total)) {
        window.note("The disc is a CD-Extra: the image holds its audio session (" + std::to_string(tracks.size()) +
                    (tracks.size() == 1 ? " track" : " tracks") +
                    "); the data session after it was left out.");
    }
    const ImageDisc disc = describe_disc(job, &tracks, total);
    FlacImageWriter encoder;
    if (flac) {
        // A FLAC file holds audio alone: the sectors of a data track are no
        // samples, and a reader of the cue file would play them as noise.
        for (const ImageTrack& t : tracks) {
            if ((t.control & 0x04) != 0)
                return fail("The disc has a data track: a FLAC image holds audio only. Choose a Bin/Cue image (.bin).");
        }
        if (!encoder.open(pending_image.path(), job.flac_level, job.flac_tags, tracks, disc, total))
            return fail(system_error("The image file could not be created:", names.image_path));
    }

    const std::string total_text = std::to_string(total);
    int failed_lba = -1;
    int failures = 0;
    bool write_failed = false;
    std::string write_error;

    RangeReadCallbacks callbacks;
    callbacks.stop_requested = [&] { return cancel && cancel->load() == 1; };
    callbacks.read_failed = [&](int lba, const ScsiResult&) {
        if (lba != failed_lba) failures = 0;
        failed_lba = lba;
        ++failures;
        const int sectors = block_sectors_at(total, lba);
        const std::string where = sectors == 1 ? "Sector " + std::to_string(lba)
                                               : "Sectors " + std::to_string(lba) + " to " +
                                                     std::to_string(lba + sectors - 1);
        window.set_retry_text(where + " cannot be read: trying again (" + std::to_string(failures) +
                              (failures == 1 ? " failure)" : " failures)"));
    };
    // The audio is gathered and written in large pieces (far fewer writes);
    // the system starts putting each piece on the disk at once, so that the
    // flush at the end has little left to wait for.
    std::vector<uint8_t> pending;
    pending.reserve(kWriteBytes + 64 * kBytesPerFrame);
    off_t written = 0;
    auto write_pending = [&] {
        if (pending.empty()) return true;
        if (flac) {
            if (!encoder.write(pending.data(), pending.size())) {
                write_failed = true;
                write_error = system_error("The image file could not be written:", names.image_path);
                return false;
            }
            pending.clear();
            return true;
        }
        if (!write_full(image.get(), pending.data(), pending.size())) {
            write_failed = true;
            write_error = system_error("The image file could not be written:", names.image_path);
            return false;
        }
        ::sync_file_range(image.get(), written, static_cast<off_t>(pending.size()), SYNC_FILE_RANGE_WRITE);
        written += static_cast<off_t>(pending.size());
        pending.clear();
        return true;
    };
    callbacks.consume = [&](std::span<const uint8_t> audio, int lba, int sectors) {
        pending.insert(pending.end(), audio.begin(), audio.end());
        if (pending.size() >= kWriteBytes && !write_pending()) return false;
        if (failed_lba >= 0) {
            failed_lba = -1;
            failures = 0;
            window.set_retry_text("");
        }
        const int done = lba + sectors;
        window.set_sector_text(std::to_string(done) + " / " + total_text);
        window.set_percent(percent_of(done, total));
        return true;
    };
    // Runs of audio tracks are read with the drive's offset corrected (their
    // samples shifted, silence at the disc's edges unless the drive
    // overreads), data tracks sector for sector.
    const AudioReadOptions options = job.read_options ? job.read_options(job.address) : AudioReadOptions{};
    RangeReadResult result;
    for (const ImageRun& run : image_runs(tracks, total)) {
        if (run.audio) {
            const AudioBounds bounds{run.first_lba, run.end_lba, run.first_lba == 0, run.end_lba == total};
            result = read_audio_range(job.address, run.first_lba, run.end_lba - run.first_lba, bounds, options,
                                      ReadFailureRule::retry, callbacks)
                         .range;
        } else {
            result = read_sector_range(job.address, run.first_lba, run.end_lba - run.first_lba,
                                       ReadFailureRule::retry, callbacks);
        }
        if (result.outcome != ReadOutcome::done) break;
    }

    if (result.outcome == ReadOutcome::done && !write_failed) write_pending();
    if (write_failed) return fail(write_error);
    if (result.outcome != ReadOutcome::done) {
        if (cancel) cancel->store(0);
        remove_file(names.image_path);
        remove_file(names.cue_path);
        window.finished("");
        return ImageOutcome::cancelled;
    }
    if (flac && !encoder.finish())
        return fail(system_error("The image file could not be written:", names.image_path));
    if ((!flac && ::fsync(image.get()) != 0) || !pending_image.commit())
        return fail(system_error("The image file could not be written:", names.image_path));

    // The cue file comes last: a finished copy always has both files.
    std::string error;
    if (!write_file_atomically(names.cue_path, flac ? flac_cue_text(names.image_name, tracks, disc) : cue_text(names.image_name, tracks, disc), &error)) return fail(error);
    window.finished("");
    return ImageOutcome::done;
}

void start_image_thread(ImageJob job) {
    std::thread([job = std::move(job)] { run_image_job(job); }).detach();
}

}  // namespace quillon::burn
