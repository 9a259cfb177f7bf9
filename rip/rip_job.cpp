/*
 * Chooses the output for each rip format and starts the job on a detached thread. Every format
 * runs through run_rip_job: WAV with one output object shared by the whole job, the others with a
 * factory that makes an output per job, together with a lane count. The lane count comes from the
 * context or, when that is unset, from encoder_lanes().
 */
#include "rip/rip_job.h"

#include <exception>
#include <memory>
#include <thread>
#include <utility>

#include "rip/flac_output.h"
#include "rip/mp3_output.h"
#include "rip/ogg_output.h"
#include "rip/opus_output.h"
#include "rip/rip_skeleton.h"
#include "rip/wav_output.h"

namespace quillon {

namespace {

// Zero or a negative count in the context falls back to encoder_lanes().
int job_lanes(const RipJobContext& ctx) { return ctx.encoder_lanes > 0 ? ctx.encoder_lanes : encoder_lanes(); }

}  // namespace

int rip_wav_mp3_thread(const RipJobContext& ctx) {
    RipJobOptions options;
    options.catch_guard = true;
    if (ctx.mp3_output) {
        return run_rip_job(
            ctx, [](const RipJobContext& job) { return std::make_unique<Mp3TrackOutput>(job); }, options,
            job_lanes(ctx));
    }
    // WAV passes one output object by reference and no lane count.
    WavTrackOutput wav(ctx.window);
    return run_rip_job(ctx, wav, options);
}

int rip_ogg_thread(const RipJobContext& ctx) {
    return run_rip_job(
        ctx, [](const RipJobContext& job) { return std::make_unique<OggTrackOutput>(job); }, RipJobOptions{},
        job_lanes(ctx));
}

int rip_flac_thread(const RipJobContext& ctx) {
    return run_rip_job(
        ctx, [](const RipJobContext& job) { return std::make_unique<FlacTrackOutput>(job); }, RipJobOptions{},
        job_lanes(ctx));
}

int rip_opus_thread(const RipJobContext& ctx) {
    return run_rip_job(
        ctx, [](const RipJobContext& job) { return std::make_unique<OpusTrackOutput>(job); }, RipJobOptions{},
        job_lanes(ctx));
}

RipFormat rip_format_for_choice(std::string_view compression_choice) {
    // substr clamps to the length of the string, so a choice shorter than three characters, such
    // as "MP", matches nothing and gives flac.
    const std::string_view head = compression_choice.substr(0, 3);
    if (head == "MP3") return RipFormat::mp3;
    if (head == "OGG") return RipFormat::ogg;
    if (head == "OPU") return RipFormat::opus;
    return RipFormat::flac;
}

bool any_track_marked(const TrackTable& tracks) {
    for (int i = 0; i < tracks.count(); ++i) {
        // Only the mark 1 counts; a track with any other value is not marked.
        if (tracks.track(i).selected.load() == 1) return true;
    }
    return false;
}

void start_rip_job(RipFormat format, RipJobContext ctx) {
    // WAV and MP3 share this default entry, and the switch only sets the MP3 flag for them.
    int (*entry)(const RipJobContext&) = rip_wav_mp3_thread;
    switch (format) {
        case RipFormat::wav: ctx.mp3_output = false; break;
        case RipFormat::mp3: ctx.mp3_output = true; break;
        case RipFormat::ogg: entry = rip_ogg_thread; break;
        case RipFormat::flac: entry = rip_flac_thread; break;
        case RipFormat::opus: entry = rip_opus_thread; break;
    }
    // The context is moved into the thread, so the thread owns it after start_rip_job returns.
    std::thread([entry, ctx = std::move(ctx)] {
        try {
            entry(ctx);
        } catch (...) {
            // Nothing may escape a detached thread; give the window back.
            try {
                // After an exception, on_finished still gets 0, the same value a normal run
                // returns.
                ctx.window->job_finished();
                if (ctx.on_finished) ctx.on_finished(0);
            } catch (...) {
            }
        }
    }).detach();
}

}  // namespace quillon
