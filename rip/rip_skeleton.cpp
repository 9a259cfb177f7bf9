#include "rip/rip_skeleton.h"

#include <span>

#include "drive/track_reader.h"
#include "rip/naming.h"

namespace quillon {

namespace {

constexpr const char* kCaption = "Quillon";
constexpr const char* kCatched = "Catched";

bool stop_requested(const RipJobContext& ctx) { return ctx.stop_flag->load() != 0; }

// How one track ended.
enum class TrackEnd { finished, end_job };

class TrackRipper {
public:
    TrackRipper(const RipJobContext& ctx, TrackOutput& output, const RipJobOptions& options)
        : ctx_(ctx), output_(output), options_(options) {}

    // Reads the track and hands each block to the output; on return the
    // output has finished, stopped or failed the track.
    TrackEnd read_track(const RipTrack& track, TrackEntry& entry) {
        const MarkDone mark_done = [&] {
            entry.selected.store(0);
            ctx_.window->redraw_track_row(track.index);
        };

        // The drive selected in the drive list now.
        const int drive = ctx_.window->current_drive();
        const bool drive_ok = drive >= 0 && drive < ctx_.drives->count();
        const DriveAddress address =
            drive_ok ? ctx_.drives->drives[static_cast<size_t>(drive)].address : DriveAddress{};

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
            output_.consume(audio.data(), audio.size());
            if (!output_.ok()) return false;  // the output failed: see below
            done += sectors;
            if (update_progress(entry.progress, done, track.length)) ctx_.window->redraw_track_row(track.index);
            return true;
        };

        // The drive's offset corrected (silence at the disc's edges unless it
        // overreads), and in secure mode every sector checked.
        const AudioReadOptions read_options =
            drive_ok && ctx_.services.read_options ? ctx_.services.read_options(address) : AudioReadOptions{};
        const AudioBounds bounds = audio_bounds(*ctx_.tracks, track.index);
        auto read = [&] {
            const AudioReadResult r = read_audio_range(address, entry.start_lba(), track.length, bounds, read_options,
                                                       ReadFailureRule::end, reading);
            if (r.range.outcome == ReadOutcome::done && ctx_.on_track_read) ctx_.on_track_read(track.index, r.report);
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

        switch (result.outcome) {
            case ReadOutcome::stopped:
                // A failed output ends the track with its own message; else
                // the user confirmed the stop question.
                if (!output_.ok()) {
                    output_.fail();
                    return TrackEnd::end_job;
                }
                output_.stop(mark_done);
                return TrackEnd::end_job;
            case ReadOutcome::failed:
                ctx_.window->message_box(rip_text(ctx_, kLangReadError), kCaption, RipIcon::error, RipButtons::ok);
                output_.read_error();
                return TrackEnd::end_job;
            case ReadOutcome::done:
                break;
        }
        output_.finish(mark_done);
        return output_.ok() ? TrackEnd::finished : TrackEnd::end_job;
    }

private:
    const RipJobContext& ctx_;
    TrackOutput& output_;
    const RipJobOptions& options_;
};

}  // namespace

std::string rip_text(const RipJobContext& ctx, int n) {
    return ctx.services.language_text ? ctx.services.language_text(n) : std::string();
}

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

    TrackRipper ripper(ctx, output, options);

    const std::string folder = ctx.services.output_folder ? ctx.services.output_folder() : "";
    const NamingOptions naming{ctx.naming_pattern, ctx.subfolders};
    JobPaths written;

    if (!stop_requested(ctx)) {
        output.begin_job();
        for (int i = 0; i < ctx.tracks->count(); ++i) {
            if (stop_requested(ctx)) break;
            TrackEntry& entry = ctx.tracks->track(i);
            if (entry.selected.load() != 1) continue;

            RipTrack track;
            track.index = i;
            track.number = i + 1;
            track.length = entry.length;
            track.title = ctx.window->track_title(i).value_or(entry.title);
            track.path = written.claim(build_output_path(track.number, track.title,
                                                         output.extension(), folder, naming,
                                                         *ctx.window));

            OpenResult opened = output.prepare(track);
            if (opened == OpenResult::skip_track) continue;
            if (opened == OpenResult::end_job) break;
            if (stop_requested(ctx)) {
                output.abandon();
                break;
            }
            opened = output.open(track);
            if (opened == OpenResult::skip_track) continue;
            if (opened == OpenResult::end_job) break;

            if (ripper.read_track(track, entry) == TrackEnd::end_job) break;
        }
    }

    ctx.window->job_finished();
    if (ctx.on_finished) ctx.on_finished(0);
    return 0;
}

}  // namespace quillon
