#include "rip/rip_skeleton.h"

#include <vector>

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
    TrackRipper(const RipJobContext& ctx, TrackOutput& output, const RipJobOptions& options,
                std::vector<uint8_t>& block, std::vector<uint8_t>& tail)
        : ctx_(ctx), output_(output), options_(options), block_(block), tail_(tail) {}

    // Reads the track and hands each block to the output; on return the
    // output has finished, stopped or failed the track.
    TrackEnd read_track(const RipTrack& track, TrackEntry& entry) {
        const MarkDone mark_done = [&] {
            entry.selected.store(0);
            ctx_.window->redraw_track(track.index);
        };

        // The drive selected in the drive list now.
        const int drive = ctx_.window->current_drive();
        const bool drive_ok = drive >= 0 && drive < ctx_.drives->count();
        const DriveAddress address =
            drive_ok ? ctx_.drives->drives[static_cast<size_t>(drive)].address : DriveAddress{};

        int lba = entry.start_lba();
        int done = 0;
        int step = kSectorsPerRead;
        // One pass: read `step` sectors, hand them to the output, show the
        // progress. False when the read failed.
        auto pass = [&] {
            if (!read_and_consume(address, drive_ok, lba, step)) return false;
            if (!output_.ok()) return true;  // the output failed; see below
            done += step;
            lba += step;
            if (update_progress(entry.progress, done, track.length)) {
                ctx_.window->redraw_track(track.index);
            }
            return true;
        };
        while (done < track.length) {
            if (stop_requested(ctx_)) {
                const RipAnswer answer =
                    ctx_.window->message_box(rip_text(ctx_, kLangStopQuestion), kCaption,
                                             RipIcon::information, RipButtons::ok_cancel);
                if (answer == RipAnswer::ok) {
                    output_.stop(mark_done);
                    return TrackEnd::end_job;
                }
                ctx_.stop_flag->store(0);
            }
            if (track.length - done < kSectorsPerRead) step = 1;  // tail mode, kept to the end

            bool read_ok = false;
            if (options_.catch_guard) {
                try {
                    read_ok = pass();
                } catch (...) {
                    ctx_.window->message_box(kCatched, kCaption, RipIcon::error, RipButtons::ok);
                    break;  // finish the track as if it were complete
                }
            } else {
                read_ok = pass();
            }
            if (!read_ok) {
                ctx_.window->message_box(rip_text(ctx_, kLangReadError), kCaption, RipIcon::error,
                                         RipButtons::ok);
                output_.read_error();
                return TrackEnd::end_job;
            }
            if (!output_.ok()) {
                output_.fail();
                return TrackEnd::end_job;
            }
        }
        output_.finish(mark_done);
        return output_.ok() ? TrackEnd::finished : TrackEnd::end_job;
    }

private:
    // One READ CD of `step` sectors and its hand-over to the output. False
    // when the read failed (or no drive is selected).
    bool read_and_consume(const DriveAddress& address, bool drive_ok, int lba, int step) {
        if (!drive_ok || !ctx_.services.read_sectors) return false;
        const size_t bytes = static_cast<size_t>(step) * kBytesPerFrame;
        uint8_t* buffer = output_.block_buffer(bytes);
        if (!buffer) buffer = (step == 1 ? tail_ : block_).data();
        if (ctx_.services.read_sectors(address, lba, step, buffer) != 1) return false;
        output_.consume(buffer, bytes);
        return true;
    }

    const RipJobContext& ctx_;
    TrackOutput& output_;
    const RipJobOptions& options_;
    std::vector<uint8_t>& block_;
    std::vector<uint8_t>& tail_;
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
    disable_job_controls(*ctx.window);

    // Buffers for the whole job: ten sectors, and one sector for the tail.
    std::vector<uint8_t> block(static_cast<size_t>(kSectorsPerRead) * kBytesPerFrame);
    std::vector<uint8_t> tail(kBytesPerFrame);
    TrackRipper ripper(ctx, output, options, block, tail);

    const std::string folder = ctx.services.output_folder ? ctx.services.output_folder() : "";
    const NamingOptions naming{ctx.naming_pattern, ctx.subfolders};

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
            track.path = build_output_path(track.number, track.title, output.extension(), folder,
                                           naming, *ctx.window);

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

    enable_job_controls(*ctx.window);
    if (ctx.on_finished) ctx.on_finished(0);
    return 0;
}

}  // namespace quillon
