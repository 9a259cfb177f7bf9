#include "rip/rip_skeleton.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <thread>
#include <vector>

#include "drive/track_reader.h"
#include "platform/files/files.h"
#include "rip/album_sheets.h"
#include "rip/encoded_output.h"
#include "rip/gain_tags.h"
#include "rip/job_loudness.h"
#include "rip/naming.h"
#include "rip/output_settings.h"
#include "rip/pipelined_output.h"
#include "rip/rip_lanes.h"
#include "rip/tags.h"
#include "verify/rip_report.h"

namespace quillon {

namespace {

constexpr const char* kCaption = "Quillon";
constexpr const char* kCatched = "Catched";

bool stop_requested(const RipJobContext& ctx) { return ctx.stop_flag->load() != 0; }

class TrackRipper {
public:
    TrackRipper(const RipJobContext& ctx, const RipJobOptions& options, RipReport& report, JobLanes& lanes)
        : ctx_(ctx), options_(options), report_(report), lanes_(lanes) {}

    // Reads the track and hands each block to `output`; on return the
    // output has finished, stopped or failed the track, and `proof` holds
    // the track's sums. In secure mode a disc with AccurateRip records is
    // read once first: a track whose sums match is done; the others are read
    // again in secure mode into a new file. `read_over` is called once the
    // track's reading has ended, before the output ends the track;
    // `mark_done` when the output counts the track as done.
    TrackEnd read_track(const RipTrack& track, TrackEntry& entry, TrackOutput& output, RipTrackReport& proof,
                        const MarkDone& mark_done, const std::function<void()>& read_over) {
        proof.index = track.index;
        proof.file = track.final_path;
        if (track.disc) {
            if (const TrackTags* tags = track.disc->track(track.index)) proof.isrc = tags->isrc;
        }
        proof.data = (entry.control & 4) != 0;
        const int64_t samples = int64_t{track.length} * kSamplesPerFrame;
        const TrackPosition position = audio_position(report_.disc, track.index);
        const AudioReadOptions options = read_options();
        if (const ProofRecords records = proof_records(options, proof); records.any()) {
            AudioReadOptions once = options;
            once.once = true;
            TrackChecksums sums = make_sums(samples, position, track.index);
            const RangeReadResult first = read_into(track, entry, output, sums, proof, once);
            // A sector the proof read could not read: the track is read in
            // secure mode, which goes on through damage.
            const bool unreadable = first.outcome == ReadOutcome::failed && output.ok();
            if (!unreadable && (first.outcome != ReadOutcome::done || !output.ok())) {
                proof.take_sums(sums);
                proof.complete = false;
                read_over();
                return end_track(first, output, mark_done);
            }
            proof.proof_read = true;
            if (unreadable) {
                proof.proof_failed_lba = first.failed_lba;
            } else {
                ArTrackMatch match;
                match.result = ArResult::not_in_database;
                if (records.ar) match = match_track(*records.ar, track.index, sums.v1(), sums.v2());
                proof.proof_result = match.result;
                const bool whole = proof.proof_c2_lbas.empty() && sums.samples() == samples;
                proof.proven = match.result == ArResult::accurate && whole;
                // Else the CUETools database: the track's CRC as read (the
                // drive's offset is known) against the entries.
                if (!proof.proven && whole && records.ctdb && proven_by_ctdb(*records.ctdb, track.index, sums)) {
                    proof.proven = true;
                    proof.proven_by_ctdb = true;
                }
            }
            if (proof.proven) {
                proof.take_sums(sums);
                read_over();
                const TrackEnd end = end_track(first, output, mark_done);
                proof.complete = end == TrackEnd::finished;
                return end;
            }
            // Not proven: the file of the first read is given up and the
            // track read again into a new one.
            output.read_error();
            if (output.prepare(track) != OpenResult::ok || output.open(track) != OpenResult::ok) {
                proof.take_sums(sums);
                proof.complete = false;
                read_over();
                return TrackEnd::failed;
            }
            entry.progress.store(0);
            ctx_.window->redraw_track_row(track.index);
        }
        TrackChecksums sums = make_sums(samples, position, track.index);
        const RangeReadResult result = read_into(track, entry, output, sums, proof, options);
        read_over();
        const TrackEnd end = end_track(result, output, mark_done);
        proof.take_sums(sums);
        proof.complete = end == TrackEnd::finished && sums.samples() == samples;
        return end;
    }

    // The AccurateRip lookup made before the first track's proof read, once
    // per disc; empty when none was made. For the job thread once every
    // track has ended.
    const std::optional<ArLookup>& early_lookup() const { return lookup_; }
    // The same for the CUETools database.
    const std::optional<CtdbLookup>& early_ctdb_lookup() const { return ctdb_lookup_; }

private:
    // The records a proof read is matched against: either database's.
    struct ProofRecords {
        const ArLookup* ar = nullptr;
        const CtdbLookup* ctdb = nullptr;
        bool any() const { return ar || ctdb; }
    };

    // The track's sums, keeping the CUETools database's CRC states.
    TrackChecksums make_sums(int64_t samples, TrackPosition position, int index) const {
        TrackChecksums sums(samples, position);
        if (ctx_.checksums) sums.keep_ctdb_states(ctdb_states_for(report_.disc, index));
        return sums;
    }

    // Whether an entry of the database holds the track's CRC as read.
    bool proven_by_ctdb(const CtdbLookup& lookup, int index, const TrackChecksums& sums) const {
        CtdbRipStates rip{ctdb_geometry(report_.disc), {}};
        const int a = rip.geometry.audio_track(index);
        if (a < 0) return false;
        rip.tracks.assign(static_cast<size_t>(rip.geometry.toc.tracks()), nullptr);
        rip.tracks[static_cast<size_t>(a)] = &sums.ctdb_states();
        const std::optional<uint32_t> crc = ctdb_track_crcs(rip, a).at(0);
        if (!crc) return false;
        const CtdbOffsetCrcs as_read{0, {*crc}};
        return ctdb_match_track(lookup, as_read, a, rip.geometry.toc.tracks()).result == CtdbResult::accurate;
    }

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
    ProofRecords proof_records(const AudioReadOptions& options, const RipTrackReport& track) {
        ProofRecords records;
        if (!options.secure || track.data || !ctx_.checksums || !report_.setup.offset) return records;
        std::lock_guard lock(lookup_mutex_);
        if (ctx_.services.accuraterip_lookup) {
            if (!lookup_) lookup_ = ctx_.services.accuraterip_lookup(report_.ids);
            if (lookup_->status == ArLookupStatus::found) records.ar = &*lookup_;
        }
        if (ctx_.services.ctdb_lookup) {
            if (!ctdb_lookup_) ctdb_lookup_ = ctx_.services.ctdb_lookup(report_.disc);
            if (ctdb_lookup_->status == CtdbLookupStatus::found) records.ctdb = &*ctdb_lookup_;
        }
        return records;
    }

    RangeReadResult read_into(const RipTrack& track, TrackEntry& entry, TrackOutput& output, TrackChecksums& sums,
                              RipTrackReport& proof, const AudioReadOptions& read_options) {
        const std::optional<DriveAddress> selected = drive_address();
        const bool drive_ok = selected.has_value();
        const DriveAddress address = selected.value_or(DriveAddress{});

        bool asking = false;  // the stop question is on screen
        int done = 0;
        RangeReadCallbacks reading;
        // Before every read: the stop question when Stop was pressed. Ok ends
        // the job; Cancel clears the flag and reading goes on. A stop the
        // user confirmed already (closing the window) is not asked again. A track the
        // job has ended meanwhile (the user stopped it while another track
        // read, or an earlier track failed) reads no further, unasked.
        reading.stop_requested = [&] {
            if (lanes_.cut_off(track.index)) return true;
            if (!stop_requested(ctx_)) return false;
            std::lock_guard question(lanes_.question);
            if (lanes_.cut_off(track.index)) return true;
            if (!stop_requested(ctx_)) return false;
            if (ctx_.stop_flag->load() == kStopConfirmed) {
                lanes_.stop_confirmed();
                return true;
            }
            asking = true;
            const RipAnswer answer = ctx_.window->message_box(rip_text(ctx_, kLangStopQuestion), kCaption,
                                                              RipIcon::information, RipButtons::ok_cancel);
            asking = false;
            if (answer == RipAnswer::ok) {
                lanes_.stop_confirmed();
                return true;
            }
            ctx_.stop_flag->store(0);
            return false;
        };
        reading.block_buffer = [&](size_t bytes) { return output.block_buffer(bytes); };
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
            output.consume(audio.data(), audio.size());
            if (!output.ok()) return false;  // the output failed: see below
            done += sectors;
            if (update_progress(entry.progress, done, track.length)) ctx_.window->redraw_track_row(track.index);
            return true;
        };

        // Secure mode's re-reads show in the status bar (at most a few times
        // a second: the window is reached through its own thread).
        std::chrono::steady_clock::time_point shown{};
        bool showing = false;
        reading.rereading = [&](int lba, int attempt, int retries) {
            const auto now = std::chrono::steady_clock::now();
            if (lba < 0) {
                if (showing) ctx_.window->set_status_text(StatusPart::tracks, "");
                showing = false;
                return;
            }
            if (showing && now - shown < std::chrono::milliseconds(200)) return;
            shown = now;
            showing = true;
            ctx_.window->set_status_text(StatusPart::tracks, rereading_text(track.number, lba, attempt, retries));
        };

        const AudioBounds bounds = audio_bounds(*ctx_.tracks, track.index);
        auto read = [&] {
            AudioReadResult r;
            {
                // The drive is this track's while it reads, except while its
                // encoder's queue is full (the lane's hooks give it back).
                const DriveTurn turn(lanes_, track.index);
                r = read_audio_range(address, entry.start_lba(), track.length, bounds, read_options,
                                     ReadFailureRule::end, reading);
            }
            // The first read's CRC follows from the copy CRC of the whole track.
            if (r.range.outcome == ReadOutcome::done && ctx_.checksums &&
                sums.samples() == int64_t{track.length} * kSamplesPerFrame) {
                finish_test_crc(r.report, sums.crc32(), static_cast<uint64_t>(sums.samples()) * 4);
            }
            if (r.range.outcome == ReadOutcome::done && ctx_.on_track_read) {
                std::lock_guard lock(lanes_.calls);
                ctx_.on_track_read(track.index, r.report);
            }
            // Secure reading reports what it found, for the log.
            if (read_options.secure && read_options.once) {
                proof.proof_c2_lbas = r.report.c2_lbas;
            } else if (read_options.secure) {
                proof.reader_checked = true;
                proof.test_crc = r.report.test_crc;
                proof.suspicious_lbas = r.report.suspicious_lbas;
                proof.unrecoverable_lbas = r.report.unrecoverable_lbas;
                proof.rereads = r.report.rereads;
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

    // "Re-reading track 3, sector 02:13.45 (retry 4 of 16)".
    std::string rereading_text(int number, int lba, int attempt, int retries) const {
        return rip_text(ctx_, kLangRereadingTrack) + std::to_string(number) + rip_text(ctx_, kLangRereadingSector) +
               disc_time_text(lba) + rip_text(ctx_, kLangRereadingRetry) + std::to_string(attempt) +
               rip_text(ctx_, kLangRereadingOf) + std::to_string(retries) + ")";
    }

    // Ends the track as its read ended.
    TrackEnd end_track(const RangeReadResult& result, TrackOutput& output, const MarkDone& mark_done) {
        switch (result.outcome) {
            case ReadOutcome::stopped:
                // A failed output ends the track with its own message; else
                // the user confirmed the stop question (or the job ended
                // at another track).
                if (!output.ok()) {
                    output.fail();
                    return TrackEnd::failed;
                }
                // The stopped track's file is not kept (only a finished
                // one is put under its name), so the track keeps its mark.
                output.stop([] {});
                return TrackEnd::stopped;
            case ReadOutcome::failed:
                ctx_.window->message_box(rip_text(ctx_, kLangReadError), kCaption, RipIcon::error, RipButtons::ok);
                output.read_error();
                return TrackEnd::failed;
            case ReadOutcome::done:
                break;
        }
        output.finish(mark_done);
        return output.ok() ? TrackEnd::finished : TrackEnd::failed;
    }

    const RipJobContext& ctx_;
    const RipJobOptions& options_;
    RipReport& report_;
    JobLanes& lanes_;
    std::mutex lookup_mutex_;
    std::optional<ArLookup> lookup_;
    std::optional<CtdbLookup> ctdb_lookup_;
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
    report.ctdb.toc_id = ctdb_toc_id(report.disc);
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
        // The read mode as the job reads (the command line may ask for
        // secure mode whatever the settings say).
        if (ctx.services.read_options) {
            const AudioReadOptions options = ctx.services.read_options(*address);
            report.setup.secure = options.secure;
            if (options.secure) report.setup.retries = options.retries;
        }
    }
}

// After the job's tracks: the AccurateRip lookup (not after a stop: the user
// wants the job to end) unless secure reading made it before the first track,
// the log beside the files, the results to the window.
void finish_report(const RipJobContext& ctx, RipReport& report, const std::string& log_folder,
                   const std::optional<ArLookup>& early_lookup, const std::optional<CtdbLookup>& early_ctdb) {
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
    if (early_ctdb && any_audio) {
        apply_ctdb_lookup(report, *early_ctdb);
    } else if (report.end != RipEnd::stopped && any_audio && ctx.services.ctdb_lookup) {
        apply_ctdb_lookup(report, ctx.services.ctdb_lookup(report.disc));
    }
    if (!log_folder.empty()) write_rip_log(report, log_folder + log_file_name(report.album));
    ctx.window->show_rip_report(report);
}

// The cue sheet and playlist of the tracks ripped, beside them in the album's
// folder, as the settings ask ("Output"/"CueSheet" and "Playlist"). Written
// once the tracks are: a file that cannot be written costs the rip nothing.
void write_album_sheets(const RipJobContext& ctx, const RipReport& report, const std::string& folder,
                        const DiscTags& tags) {
    if (folder.empty() || !ctx.services.read_setting) return;
    const bool cue = ctx.services.read_setting("Output", "CueSheet") == "true";
    const bool playlist = ctx.services.read_setting("Output", "Playlist") == "true";
    if (!cue && !playlist) return;
    const TrackTable& table = *ctx.tracks;
    std::vector<SheetTrack> tracks;
    for (const RipTrackReport& r : report.tracks) {
        if (!r.complete || r.data || r.index < 0 || r.index >= table.count() || !r.file.starts_with(folder))
            continue;
        const TrackEntry& entry = table.track(r.index);
        SheetTrack t;
        t.number = r.index + 1;
        t.file = r.file.substr(folder.size());
        t.start = entry.start;
        t.frames = entry.length;
        t.control = entry.control;
        t.isrc = r.isrc;
        t.title = ctx.window->track_title(r.index).value_or(entry.title);
        t.performer = ctx.window->track_artist(r.index);
        if (t.performer.empty()) t.performer = ctx.window->artist();
        tracks.push_back(std::move(t));
    }
    if (tracks.empty()) return;
    SheetDisc disc;
    disc.catalog = tags.catalog;
    disc.title = ctx.window->album();
    disc.performer = ctx.window->artist();
    disc.audio_tracks = audio_track_total(table);
    disc.stopped = report.end != RipEnd::complete;
    std::string name = log_file_name(disc.title);
    name.resize(name.size() - 4);  // the log's name without ".log"
    if (cue) {
        const auto address = current_drive_address(ctx);
        if (address && ctx.services.index_points) {
            std::vector<int> starts;
            for (int i = 0; i < table.count(); ++i) starts.push_back(table.track(i).start_lba());
            const IndexSearch found = ctx.services.index_points(*address, starts, table.leadout - kLeadInFrames);
            for (SheetTrack& t : tracks) {
                const size_t i = static_cast<size_t>(t.number - 1);
                if (!found.usable || i >= found.tracks.size()) continue;
                if (found.tracks[i].index0 >= 0) t.index0 = found.tracks[i].index0 + kLeadInFrames;
                for (int lba : found.tracks[i].more) t.more.push_back(lba + kLeadInFrames);
            }
        }
        write_sheet_file(folder + name + ".cue", album_cue_text(disc, tracks));
    }
    if (playlist) write_sheet_file(folder + name + ".m3u8", album_playlist_text(tracks));
}

// One encoder lane: the output its tracks are written through, in turn.
struct Lane {
    TrackOutput* output = nullptr;
    std::unique_ptr<TrackOutput> own;         // the lane's format output, made for the job
    std::unique_ptr<LoudnessTap> tap;         // measures what its encoder gets (loudness tags on)
    std::unique_ptr<PipelinedOutput> piped;   // its encoder thread and queue
    int track = -1;                           // the track it works on
    bool busy = false;                        // a track is under way on it
};

// A track under way: started on the job thread, read and encoded on its own
// thread and its lane's encoder, finished (named, marked, reported) by the
// job thread in track order.
struct TrackRun {
    RipTrack track;
    TrackEntry* entry = nullptr;
    Lane* lane = nullptr;
    // The track is written under a temporary name and gets its own only
    // when complete: a stop, a failure or a killed process never leaves a
    // file that looks finished. A run dropped any other way removes the
    // temporary.
    files::PendingFile pending;
    RipTrackReport proof;
    std::thread thread;
    // Written by the track's thread before it says it ended (JobLanes).
    bool done = false;
    TrackEnd end = TrackEnd::failed;
    bool marked = false;  // the output counted the track as done
    std::exception_ptr error;  // what escaped the track's reading, if anything
    std::unique_ptr<TrackLoudness> loudness;  // what its lane measured, when it did

    ~TrackRun() {
        if (thread.joinable()) thread.join();
    }
};

// The job's body over its lanes, on the calling thread.
int run_lanes(const RipJobContext& ctx, LockedWindow& window, std::vector<std::unique_ptr<Lane>>& lanes,
              const RipJobOptions& options) {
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
    // The finished tracks' loudness, for the album's once they are all done.
    std::vector<MeasuredTrack> measured;

    RipReport report;
    start_report(ctx, *lanes.front()->output, *disc, report);
    JobLanes shared;
    TrackRipper ripper(ctx, options, report, shared);
    std::string log_folder;  // beside the first file: "/" at its end

    const std::string folder = ctx.services.output_folder ? ctx.services.output_folder() : "";
    const NamingOptions naming{ctx.naming_pattern, ctx.subfolders};
    JobPaths written;

    // A lane's reader gives the drive to another track while its encoder's
    // queue is full, and waits for its turn again before reading on.
    for (auto& lane : lanes) {
        if (!lane->piped) continue;
        Lane* l = lane.get();
        l->piped->set_full_queue_hooks([&shared, l] { shared.give_drive(l->track); },
                                       [&shared, l] { shared.take_drive(l->track); });
    }

    std::deque<std::unique_ptr<TrackRun>> runs;  // in track order
    std::optional<RipEnd> loop_end;  // why no further track starts
    std::exception_ptr error;        // the first exception a track's reading let escape
    bool over = false;               // a track did not end finished: nothing after it is kept
    int next = 0;

    // Finishes a track whose thread has ended, in track order.
    auto complete = [&](TrackRun& run) {
        window.release_messages(run.track.index, true);
        TrackEnd end = run.end;
        RipTrackReport& proof = run.proof;
        if (end == TrackEnd::finished && !run.pending.commit()) {
            ctx.window->message_box(output_failure_text(OutputFailure::write, run.track.final_path, errno), kCaption,
                                    RipIcon::error, RipButtons::ok);
            proof.complete = false;
            end = TrackEnd::failed;  // nothing is under the track's name: it keeps its mark
        }
        if (end == TrackEnd::finished && run.marked) {
            run.entry->selected.store(0);
            ctx.window->redraw_track_row(run.track.index);
        }
        // The front cover beside the first track finished in a folder. A
        // cover that cannot be written costs the rip nothing: the tracks
        // carry it.
        const std::string track_folder = run.track.final_path.substr(0, run.track.final_path.rfind('/') + 1);
        if (end == TrackEnd::finished && disc->cover && !disc->cover->bytes.empty() &&
            cover_folders.insert(track_folder).second) {
            write_cover_file(track_folder, *disc->cover);
        }
        if (end == TrackEnd::finished && run.loudness) {
            measured.push_back(
                MeasuredTrack{run.track.index, run.track.final_path, report.tracks.size(), std::move(run.loudness)});
        }
        report.tracks.push_back(std::move(proof));
        if (end != TrackEnd::finished) {
            report.end = end == TrackEnd::stopped ? RipEnd::stopped : RipEnd::failed;
            over = true;
            shared.end_job_at(run.track.index);
        }
    };

    // Frees the lanes of the tracks whose threads have ended and finishes
    // those at the head of the order.
    auto collect = [&] {
        for (auto& run : runs) {
            if (run->lane && shared.flag(run->done)) {
                run->thread.join();
                run->lane->busy = false;
                run->lane = nullptr;
            }
        }
        while (!runs.empty() && !runs.front()->lane && runs.front()->done) {
            std::unique_ptr<TrackRun> run = std::move(runs.front());
            runs.pop_front();
            if (run->error && !error) error = run->error;
            if (!over) {
                complete(*run);
            } else {
                // After the job ended, dropped: its temporary removed, its
                // messages unseen.
                window.release_messages(run->track.index, false);
            }
        }
    };

    enum class Start { started, later, no_more };
    // Starts the next marked track when a lane is free and the drive idle.
    auto start_next = [&]() -> Start {
        if (over || shared.stopped()) {
            if (!loop_end && shared.stopped()) loop_end = RipEnd::stopped;
            return Start::no_more;
        }
        Lane* lane = nullptr;
        for (auto& l : lanes) {
            if (!l->busy) {
                lane = l.get();
                break;
            }
        }
        if (!lane || !shared.drive_idle()) return Start::later;
        // Stop pressed between tracks ends the job without a question; while
        // a track still reads, its question comes first.
        if (stop_requested(ctx)) {
            if (shared.reading() > 0) return Start::later;
            loop_end = RipEnd::stopped;
            return Start::no_more;
        }
        if (next >= ctx.tracks->count()) return Start::no_more;
        const int i = next++;
        TrackEntry& entry = ctx.tracks->track(i);
        if (entry.selected.load() != 1) return Start::started;

        auto run = std::make_unique<TrackRun>();
        RipTrack& track = run->track;
        track.index = i;
        track.number = i + 1;
        track.length = entry.length;
        track.title = ctx.window->track_title(i).value_or(entry.title);
        track.track_total = track_total;
        track.disc = disc;
        track.final_path = written.claim(build_output_path(track.number, track.title, lane->output->extension(),
                                                           folder, naming, *ctx.window));
        if (log_folder.empty()) log_folder = track.final_path.substr(0, track.final_path.rfind('/') + 1);
        if (!run->pending.create(track.final_path)) {
            ctx.window->message_box(output_failure_text(OutputFailure::create, track.final_path, errno), kCaption,
                                    RipIcon::error, RipButtons::ok);
            loop_end = RipEnd::failed;
            return Start::no_more;
        }
        track.path = run->pending.path();

        TrackOutput& output = *lane->output;
        OpenResult opened = output.prepare(track);
        if (opened == OpenResult::skip_track) return Start::started;
        if (opened == OpenResult::end_job) {
            loop_end = RipEnd::failed;
            return Start::no_more;
        }
        // Stop pressed meanwhile: as between tracks, once no track reads.
        while (stop_requested(ctx) && shared.reading() > 0 && !shared.stopped() && shared.end_at() == kNoTrack) {
            const uint64_t seen = shared.changes();
            shared.wait_change(seen, std::chrono::milliseconds(20));
        }
        if (stop_requested(ctx) || shared.stopped() || shared.end_at() != kNoTrack) {
            output.abandon();
            if (shared.end_at() == kNoTrack) loop_end = RipEnd::stopped;
            return Start::no_more;
        }
        opened = output.open(track);
        if (opened == OpenResult::skip_track) return Start::started;
        if (opened == OpenResult::end_job) {
            loop_end = RipEnd::failed;
            return Start::no_more;
        }

        run->entry = &entry;
        run->lane = lane;
        lane->busy = true;
        lane->track = i;
        shared.reading_started(i);
        TrackRun* r = run.get();
        runs.push_back(std::move(run));
        r->thread = std::thread([&ripper, &shared, &window, r] {
            window.bind_thread(r->track.index);
            bool read_ended = false;
            const auto read_over = [&] {
                if (read_ended) return;
                read_ended = true;
                shared.reading_over(r->track.index);
            };
            TrackEnd end = TrackEnd::failed;
            try {
                end = ripper.read_track(r->track, *r->entry, *r->lane->output, r->proof, [r] { r->marked = true; },
                                        read_over);
            } catch (...) {
                // Nothing may escape the track's thread: the track failed,
                // and the job thread ends the job with the exception.
                r->error = std::current_exception();
            }
            read_over();
            // A finished track's encoder has taken every block: its
            // measurement is whole.
            if (end == TrackEnd::finished && r->lane->tap) r->loudness = r->lane->tap->take();
            window.bind_thread(-1);
            shared.track_ended(r->track.index, end, r->done, r->end);
        });
        return Start::started;
    };

    if (!stop_requested(ctx)) {
        try {
            for (auto& lane : lanes) lane->output->begin_job();
            bool starting = true;
            for (;;) {
                const uint64_t seen = shared.changes();
                collect();
                if (starting) {
                    const Start s = start_next();
                    if (s == Start::started) continue;
                    if (s == Start::no_more) starting = false;
                }
                if (!starting && runs.empty()) break;
                shared.wait_change(seen, std::chrono::milliseconds(20));
            }
        } catch (...) {
            // The tracks under way stop at their next read; leaving waits for them.
            shared.end_job_at(-1);
            throw;
        }
    }
    // An exception ends the job as it would have ended a job reading on
    // this thread (the caller unlocks the window).
    if (error) std::rethrow_exception(error);
    if (!over && loop_end) report.end = *loop_end;

    // The album's loudness over the tracks done, into every file and the log.
    write_job_loudness(ctx, measured, track_total, report);
    write_album_sheets(ctx, report, log_folder, *disc);
    finish_report(ctx, report, log_folder, ripper.early_lookup(), ripper.early_ctdb_lookup());
    ctx.window->job_finished();
    if (ctx.on_finished) ctx.on_finished(0);
    return 0;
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
    LockedWindow window(*ctx.window);
    RipJobContext job = ctx;
    job.window = &window;
    std::vector<std::unique_ptr<Lane>> lanes;
    lanes.push_back(std::make_unique<Lane>());
    lanes.back()->output = &output;
    return run_lanes(job, window, lanes, options);
}

int run_rip_job(const RipJobContext& ctx, const TrackOutputFactory& make_output, const RipJobOptions& options,
                int lane_count) {
    // The window as every thread of the job calls it; the outputs get it
    // through the job's own context, which outlives them.
    LockedWindow window(*ctx.window);
    RipJobContext job = ctx;
    job.window = &window;
    std::vector<std::unique_ptr<Lane>> lanes;
    const bool loudness = job_writes_loudness(ctx);
    for (int i = 0; i < std::max(1, lane_count); ++i) {
        auto lane = std::make_unique<Lane>();
        lane->own = make_output(job);
        TrackOutput* encoder = lane->own.get();
        if (loudness && gain_tags_supported(lane->own->extension())) {
            lane->tap = std::make_unique<LoudnessTap>(*lane->own);
            encoder = lane->tap.get();
        }
        lane->piped = std::make_unique<PipelinedOutput>(*encoder);
        lane->output = lane->piped.get();
        lanes.push_back(std::move(lane));
    }
    return run_lanes(job, window, lanes, options);
}

int encoder_lanes() {
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores, 1u, 16u));
}

}  // namespace quillon
