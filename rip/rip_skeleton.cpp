#include "rip/rip_skeleton.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <optional>
#include <set>
#include <span>

#include "drive/track_reader.h"
#include "platform/files/files.h"
#include "rip/encoded_output.h"
#include "rip/naming.h"
#include "rip/output_settings.h"
#include "rip/tags.h"
#include "verify/rip_report.h"

namespace quillon {

namespace {

constexpr const char* kCaption = "Quillon";
constexpr const char* kCatched = "Catched";

bool stop_requested(const RipJobContext& ctx) { return ctx.stop_flag->load() != 0; }

// How one track ended: finished, or the job ends after it (the user stopped
// it, or reading or writing failed).
enum class TrackEnd { finished, stopped, failed };

class TrackRipper {
public:
    TrackRipper(const RipJobContext& ctx, TrackOutput& output, const RipJobOptions& options, RipReport& report)
        : ctx_(ctx), output_(output), options_(options), report_(report) {}

    // Reads the track and hands each block to the output; on return the
    // output has finished, stopped or failed the track, and the report holds
    // the track's sums. In secure mode a disc with AccurateRip records is
    // read once first: a track whose sums match is done; the others are read
    // again in secure mode into a new file.
    TrackEnd read_track(const RipTrack& track, TrackEntry& entry) {
        RipTrackReport& proof = report_.tracks.emplace_back();
        proof.index = track.index;
        proof.file = track.final_path;
        if (track.disc) {
            if (const TrackTags* tags = track.disc->track(track.index)) proof.isrc = tags->isrc;
        }
        proof.data = (entry.control & 4) != 0;
        const int64_t samples = int64_t{track.length} * kSamplesPerFrame;
        const TrackPosition position = audio_position(report_.disc, track.index);
        const AudioReadOptions options = read_options();
        if (const ArLookup* lookup = proof_lookup(options, proof)) {
            AudioReadOptions once = options;
            once.once = true;
            TrackChecksums sums(samples, position);
            const RangeReadResult first = read_into(track, entry, sums, proof, once);
            if (first.outcome != ReadOutcome::done || !output_.ok()) {
                proof.take_sums(sums);
                proof.complete = false;
                return end_track(first, track, entry);
            }
            proof.proof_read = true;
            const ArTrackMatch match = match_track(*lookup, track.index, sums.v1(), sums.v2());
            proof.proof_result = match.result;
            proof.proven = match.result == ArResult::accurate && proof.proof_c2_lbas.empty() &&
                           sums.samples() == samples;
            if (proof.proven) {
                proof.take_sums(sums);
                const TrackEnd end = end_track(first, track, entry);
                proof.complete = end == TrackEnd::finished;
                return end;
            }
            // Not proven: the file of the first read is given up and the
            // track read again into a new one.
            output_.read_error();
            if (output_.prepare(track) != OpenResult::ok || output_.open(track) != OpenResult::ok) {
                proof.take_sums(sums);
                proof.complete = false;
                return TrackEnd::failed;
            }
            entry.progress.store(0);
            ctx_.window->redraw_track_row(track.index);
        }
        TrackChecksums sums(samples, position);
        const TrackEnd end = end_track(read_into(track, entry, sums, proof, options), track, entry);
        proof.take_sums(sums);
        proof.complete = end == TrackEnd::finished && sums.samples() == samples;
        return end;
    }

    // The AccurateRip lookup made before the first track's proof read, once
    // per disc; empty when none was made.
    const std::optional<ArLookup>& early_lookup() const { return lookup_; }

private:
    // The drive selected in the drive list now.
    std::optional<DriveAddress> drive_address() const {
        const int drive = ctx_.window->current_drive();
        if (drive < 0 || drive >= ctx_.drives->count()) return std::nullopt;
        return ctx_.drives->drives[static_cast<size_t>(drive)].address;
    }

    // How the drive is read: its offset corrected (silence at the disc's
    // edges unless it overreads), and in secure mode every sector checked.
    AudioReadOptions read_options() const {
        const std::optional<DriveAddress> address = drive_address();
        return address && ctx_.services.read_options ? ctx_.services.read_options(*address) : AudioReadOptions{};
    }

    // The records a secure read proves the track against, or nullptr: a
    // proof read needs the sums, the drive's offset known (else no sum can
    // match) and records of the disc (the lookup made at the first track).
    const ArLookup* proof_lookup(const AudioReadOptions& options, const RipTrackReport& track) {
        if (!options.secure || track.data || !ctx_.checksums || !ctx_.services.accuraterip_lookup ||
            !report_.setup.offset)
            return nullptr;
        if (!lookup_) lookup_ = ctx_.services.accuraterip_lookup(report_.ids);
        return lookup_->status == ArLookupStatus::found ? &*lookup_ : nullptr;
    }

    RangeReadResult read_into(const RipTrack& track, TrackEntry& entry, TrackChecksums& sums, RipTrackReport& proof,
                              const AudioReadOptions& read_options) {
        const std::optional<DriveAddress> selected = drive_address();
        const bool drive_ok = selected.has_value();
        const DriveAddress address = selected.value_or(DriveAddress{});

        bool asking = false;  // the stop question is on screen
        int done = 0;
        RangeReadCallbacks reading;
        // Before every read: the stop question when Stop was pressed. Ok ends
        // the job; Cancel clears the flag and reading goes on.
        reading.stop_requested = [&] {
            if (!stop_requested(ctx_)) return false;
            asking = true;
            const RipAnswer answer = ctx_.window->message_box(rip_text(ctx_, kLangStopQuestion), kCaption,
                                                              RipIcon::information, RipButtons::ok_cancel);
            asking = false;
            if (answer == RipAnswer::ok) return true;
            ctx_.stop_flag->store(0);
            return false;
        };
        reading.block_buffer = [&](size_t bytes) { return output_.block_buffer(bytes); };
        reading.read = [&](int lba, int sectors, std::span<uint8_t> buffer, const BufferOwner& owner) {
            // Without a selected drive every read fails.
            if (!drive_ok || !ctx_.services.read_sectors) return ScsiResult{op::kReadCd, kScsiStatusInvalidRequest};
            const int status = ctx_.services.read_sectors(address, lba, sectors, buffer.data(), owner);
            const bool byte = status >= 0 && status <= 0xFF;
            return ScsiResult{op::kReadCd, byte ? static_cast<uint8_t>(status) : kScsiStatusError};
        };
        reading.consume = [&](std::span<const uint8_t> audio, int, int sectors) {
            // Summed before the output takes the block (it may hand it on).
            if (ctx_.checksums) sums.add(audio);
            output_.consume(audio.data(), audio.size());
            if (!output_.ok()) return false;  // the output failed: see below
            done += sectors;
            if (update_progress(entry.progress, done, track.length)) ctx_.window->redraw_track_row(track.index);
            return true;
        };

        const AudioBounds bounds = audio_bounds(*ctx_.tracks, track.index);
        auto read = [&] {
            AudioReadResult r = read_audio_range(address, entry.start_lba(), track.length, bounds, read_options,
                                                 ReadFailureRule::end, reading);
            // The first read's CRC follows from the copy CRC of the whole track.
            if (r.range.outcome == ReadOutcome::done && ctx_.checksums &&
                sums.samples() == int64_t{track.length} * kSamplesPerFrame) {
                finish_test_crc(r.report, sums.crc32(), static_cast<uint64_t>(sums.samples()) * 4);
            }
            if (r.range.outcome == ReadOutcome::done && ctx_.on_track_read) ctx_.on_track_read(track.index, r.report);
            // Secure reading reports what it found, for the log.
            if (read_options.secure && read_options.once) {
                proof.proof_c2_lbas = r.report.c2_lbas;
            } else if (read_options.secure) {
                proof.reader_checked = true;
                proof.test_crc = r.report.test_crc;
                proof.suspicious_lbas = r.report.suspicious_lbas;
                proof.unrecoverable_lbas = r.report.unrecoverable_lbas;
            }
            return r.range;
        };
        RangeReadResult result;
        if (options_.catch_guard) {
            try {
                result = read();
            } catch (...) {
                if (asking) throw;  // the guard covers reading and writing, not the question
                ctx_.window->message_box(kCatched, kCaption, RipIcon::error, RipButtons::ok);
                result.outcome = ReadOutcome::done;  // finish the track as if it were complete
            }
        } else {
            result = read();
        }
        return result;
    }

    // Ends the track as its read ended.
    TrackEnd end_track(const RangeReadResult& result, const RipTrack& track, TrackEntry& entry) {
        const MarkDone mark_done = [&] {
            entry.selected.store(0);
            ctx_.window->redraw_track_row(track.index);
        };
        switch (result.outcome) {
            case ReadOutcome::stopped:
                // A failed output ends the track with its own message; else
                // the user confirmed the stop question.
                if (!output_.ok()) {
                    output_.fail();
                    return TrackEnd::failed;
                }
                // The stopped track's file is not kept (only a finished
                // one is put under its name), so the track keeps its mark.
                output_.stop([] {});
                return TrackEnd::stopped;
            case ReadOutcome::failed:
                ctx_.window->message_box(rip_text(ctx_, kLangReadError), kCaption, RipIcon::error, RipButtons::ok);
                output_.read_error();
                return TrackEnd::failed;
            case ReadOutcome::done:
                break;
        }
        output_.finish(mark_done);
        return output_.ok() ? TrackEnd::finished : TrackEnd::failed;
    }

    const RipJobContext& ctx_;
    TrackOutput& output_;
    const RipJobOptions& options_;
    RipReport& report_;
    std::optional<ArLookup> lookup_;
};

// The drive selected in the drive list now, when there is one.
std::optional<DriveAddress> current_drive_address(const RipJobContext& ctx) {
    const int drive = ctx.window->current_drive();
    if (drive < 0 || drive >= ctx.drives->count()) return std::nullopt;
    return ctx.drives->drives[static_cast<size_t>(drive)].address;
}

// The number of the disc's last audio track: the album's track count (a
// CD-Extra's data session after the audio is no track of the album).
int audio_track_total(const TrackTable& tracks) {
    for (int i = tracks.count(); i > 0; --i) {
        if ((tracks.track(i - 1).control & 4) == 0) return i;
    }
    return 0;
}

// What the job knows before its first track: the disc, the drive and how it
// is read.
void start_report(const RipJobContext& ctx, const TrackOutput& output, const DiscTags& disc, RipReport& report) {
    report.date = rip_log_date_now();
    report.disc = disc_layout(*ctx.tracks);
    report.ids = accuraterip_ids(report.disc);
    report.format = output.extension();
    report.format_settings = output_settings_text(report.format, job_compression_settings(ctx, false));
    report.artist = ctx.window->artist();
    report.album = ctx.window->album();
    report.year = ctx.window->year();
    report.catalog = disc.catalog;
    std::transform(report.format.begin(), report.format.end(), report.format.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (const auto address = current_drive_address(ctx)) {
        if (ctx.services.identify_drive) report.drive = ctx.services.identify_drive(*address);
        if (ctx.services.read_setup) report.setup = ctx.services.read_setup(report.drive);
    }
}

// After the job's tracks: the AccurateRip lookup (not after a stop: the user
// wants the job to end) unless secure reading made it before the first track,
// the log beside the files, the results to the window.
void finish_report(const RipJobContext& ctx, RipReport& report, const std::string& log_folder,
                   const std::optional<ArLookup>& early_lookup) {
    if (report.tracks.empty() || !ctx.checksums) return;
    // Files beside the log are named by their name alone.
    for (RipTrackReport& t : report.tracks) {
        if (!log_folder.empty() && t.file.starts_with(log_folder)) t.file.erase(0, log_folder.size());
    }
    const bool any_audio = std::any_of(report.tracks.begin(), report.tracks.end(),
                                       [](const RipTrackReport& t) { return t.complete && !t.data; });
    if (early_lookup && any_audio) {
        apply_lookup(report, *early_lookup);
    } else if (report.end != RipEnd::stopped && any_audio && ctx.services.accuraterip_lookup) {
        apply_lookup(report, ctx.services.accuraterip_lookup(report.ids));
    }
    if (!log_folder.empty()) write_rip_log(report, log_folder + log_file_name(ctx.window->album()));
    ctx.window->show_rip_report(report);
}

}  // namespace

bool update_progress(std::atomic<int>& progress, int done, int length) {
    if (length <= 0) return false;
    const int p = static_cast<int>(static_cast<float>(done) / static_cast<float>(length) * 100.0f);
    const int c = p >= 99 ? 99 : p;
    if (progress.load() == c) return false;
    progress.store(p);
    return true;
}

int run_rip_job(const RipJobContext& ctx, TrackOutput& output, const RipJobOptions& options) {
    // No drive may play audio while the job reads.
    if (ctx.services.stop_audio) {
        for (const DriveEntry& drive : ctx.drives->drives) ctx.services.stop_audio(drive.address);
    }
    ctx.window->job_started();

    // What the window knows of the disc beyond its fields, once for the job.
    const auto disc = std::make_shared<const DiscTags>(ctx.window->disc_tags());
    const int track_total = audio_track_total(*ctx.tracks);
    // Folders that got the cover file.
    std::set<std::string> cover_folders;

    RipReport report;
    start_report(ctx, output, *disc, report);
    TrackRipper ripper(ctx, output, options, report);
    std::string log_folder;  // beside the first file: "/" at its end

    const std::string folder = ctx.services.output_folder ? ctx.services.output_folder() : "";
    const NamingOptions naming{ctx.naming_pattern, ctx.subfolders};
    JobPaths written;

    if (!stop_requested(ctx)) {
        output.begin_job();
        for (int i = 0; i < ctx.tracks->count(); ++i) {
            if (stop_requested(ctx)) {
                report.end = RipEnd::stopped;
                break;
            }
            TrackEntry& entry = ctx.tracks->track(i);
            if (entry.selected.load() != 1) continue;

            RipTrack track;
            track.index = i;
            track.number = i + 1;
            track.length = entry.length;
            track.title = ctx.window->track_title(i).value_or(entry.title);
            track.track_total = track_total;
            track.disc = disc;
            track.final_path = written.claim(build_output_path(track.number, track.title,
                                                               output.extension(), folder, naming,
                                                               *ctx.window));
            if (log_folder.empty()) log_folder = track.final_path.substr(0, track.final_path.rfind('/') + 1);
            // The track is written under a temporary name and gets its own
            // only when complete: a stop, a failure or a killed process never
            // leaves a file that looks finished. Leaving this scope any
            // other way removes the temporary.
            files::PendingFile pending;
            if (!pending.create(track.final_path)) {
                ctx.window->message_box(output_failure_text(OutputFailure::create, track.final_path, errno),
                                        kCaption, RipIcon::error, RipButtons::ok);
                report.end = RipEnd::failed;
                break;
            }
            track.path = pending.path();

            OpenResult opened = output.prepare(track);
            if (opened == OpenResult::skip_track) continue;
            if (opened == OpenResult::end_job) {
                report.end = RipEnd::failed;
                break;
            }
            if (stop_requested(ctx)) {
                output.abandon();
                report.end = RipEnd::stopped;
                break;
            }
            opened = output.open(track);
            if (opened == OpenResult::skip_track) continue;
            if (opened == OpenResult::end_job) {
                report.end = RipEnd::failed;
                break;
            }

            TrackEnd end = ripper.read_track(track, entry);
            if (end == TrackEnd::finished && !pending.commit()) {
                ctx.window->message_box(output_failure_text(OutputFailure::write, track.final_path, errno),
                                        kCaption, RipIcon::error, RipButtons::ok);
                report.tracks.back().complete = false;
                // Nothing is under the track's name: it keeps its mark.
                entry.selected.store(1);
                ctx.window->redraw_track_row(track.index);
                end = TrackEnd::failed;
            }
            // The front cover beside the first track finished in a folder.
            // A cover that cannot be written costs the rip nothing: the
            // tracks carry it.
            const std::string track_folder = track.final_path.substr(0, track.final_path.rfind('/') + 1);
            if (end == TrackEnd::finished && disc->cover && !disc->cover->bytes.empty() &&
                cover_folders.insert(track_folder).second) {
                write_cover_file(track_folder, *disc->cover);
            }
            if (end == TrackEnd::stopped) report.end = RipEnd::stopped;
            if (end == TrackEnd::failed) report.end = RipEnd::failed;
            if (end != TrackEnd::finished) break;
        }
    }

    finish_report(ctx, report, log_folder, ripper.early_lookup());
    ctx.window->job_finished();
    if (ctx.on_finished) ctx.on_finished(0);
    return 0;
}

}  // namespace quillon
