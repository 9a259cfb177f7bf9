// The encoded rips against their command-line peers on the same PCM, side by
// side in one run: our FLAC level 5 against `flac` given the same encoder
// settings (flac_peer_options; FLAC 1.4's own -5 differs), our Ogg Vorbis at
// quality 0.5 against `oggenc -q 5`, our MP3 at the default settings (160
// kbit/s joint stereo, constant bit rate, LAME's own quality) against
// `lame -b 160 -m j --noreplaygain`, our Opus at the default settings (160
// kbit/s VBR, complexity 10) against `opusenc --bitrate 160 --vbr --comp 10`
// (which resamples to 48 kHz with the same library, libopusenc). Our rips
// measure the loudness for their tags as they go, as a user's rip does; the
// peers measure none.
//
// For each format and each repeat, side by side: the peer's encode of the
// same tracks as WAV files, the whole rip from an unpaced virtual drive
// (reading and encoding overlap), and the rip from a paced drive whose read
// takes about as long as that encode. Figures, as min/median/max over the
// repeats: unpaced rip time / peer time (goal <= 1.03; Opus <= 1.05), and paced rip time /
// max(paced read time, unpaced rip time of the same repeat) (goal <= 1.05).
// The paced drives form a grid of speeds from 16x to 512x, 5.7 % apart, so
// the one chosen reads the disc within about 3 % of the encode time. First of all one FLAC rip
// with a window stand-in on the user-interface thread, where a 2 ms timer
// measures the longest stall (goal <= 50 ms), and the process's peak memory
// after it (goal < 80 MB).
//
// With --cpu it times instead the encoders that keep a processor busy, FLAC
// level 8 and MP3 VBR (quality 2, the new method), from the unpaced drive:
// wall time against the processor time of the whole process (reader, every
// encoder), min/median/max over the repeats. One encoder at a time makes
// processor / wall about 1; tracks encoded side by side raise it towards the
// machine's core count.
//
// With --loudness it times what the loudness measurement costs: FLAC rips
// (level 5, the unpaced drive) with the loudness tags on and off, side by
// side in every repeat; rip time with / without (goal <= 1.03), and the same
// for the processor time of the process.
//
// build-dir/bench/bench_rip_encoders [folder] [--minutes N] [--repeats R] [--formats flac,ogg,mp3,opus] [--cpu]
//                                     [--loudness]
// The default is the 74-minute disc of the WAV benchmark (10 tracks, written
// once into the folder and reused); --minutes makes a shorter disc of its own.
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

#include "bench/support/bench_disc.h"
#include "bench/support/bench_args.h"
#include "bench/support/bench_rip_support.h"
#include "bench/support/bench_stats.h"
#include "drive/aspi_manager.h"
#include "drive/audio_reader.h"
#include "drive/drive_state.h"
#include "drive/toc.h"
#include "platform/dynlib/dynlib.h"
#include "rip/compression_settings.h"
#include "rip/flac_output.h"
#include "rip/rip_job.h"
#include "rip/wav_output.h"
#include "tests/rip/null_drive_window.h"
#include "tests/support/rip_job_context.h"

namespace {

namespace fs = std::filesystem;
using namespace quillon;
using bench::Clock;
using bench::median;
using bench::print_spread;
using bench::seconds_since;

constexpr int kTracks = 10;
constexpr int kSector = 2352;
// Paced drives, as N-times drives: 16x to 512x in equal steps of the ratio
// (entries 0 to kSpeedCount - 1 of the drive list; the unpaced drive, entry
// kSpeedCount, is the last of the at most 64 virtual drives).
constexpr int kSpeedCount = 63;
int speed_of_entry(int k) { return static_cast<int>(16 * std::pow(32.0, k / double(kSpeedCount - 1)) + 0.5); }

// The entry of QUILLON_VIRTUAL_DRIVES a drive of the table comes from: entry
// N is target N % 8, LUN N / 8 of the virtual adapter.
int entry_of_drive(int d) {
    const DriveAddress& a = drive_table().drives[static_cast<size_t>(d)].address;
    return a.lun * 8 + a.target;
}

// The `flac` options that encode as our level does: its block size, LPC
// order, stereo decorrelation, model search and residual partition orders,
// and the settings it leaves to libFLAC's defaults (apodization tukey(0.5),
// quantised coefficient precision chosen by the encoder) spelled out, since
// `flac -N` of FLAC 1.4 is not our level N (its -5 takes blocks of 4096 and
// partition orders 0 to 5).
std::string flac_peer_options(const FlacLevel& level) {
    std::string o = "-b " + std::to_string(level.blocksize) + " -l " + std::to_string(level.max_lpc_order);
    o += level.mid_side ? (level.loose_mid_side ? " -M" : " -m") : " --no-mid-side";
    o += level.exhaustive_model_search ? " -e" : " --no-exhaustive-model-search";
    o += " -r " + std::to_string(level.min_partition_order) + "," + std::to_string(level.max_partition_order);
    o += " -A 'tukey(0.5)' -q 0 --no-qlp-coeff-prec-search";
    return o;
}

struct Format {
    const char* name;
    RipFormat format;
    const char* ext;
    // The peer's command for one WAV file to one output file.
    std::string (*peer)(const std::string& wav, const std::string& out);
    double goal = 1.03;  // rip time / peer time
};

const Format kFormats[] = {
    {"flac", RipFormat::flac, "flac",
     [](const std::string& wav, const std::string& out) {
         return "flac " + flac_peer_options(kFlacLevels[5]) + " -s -f -o '" + out + "' '" + wav + "'";
     }},
    {"ogg", RipFormat::ogg, "ogg",
     [](const std::string& wav, const std::string& out) { return "oggenc -Q -q 5 -o '" + out + "' '" + wav + "'"; }},
    {"mp3", RipFormat::mp3, "mp3",
     [](const std::string& wav, const std::string& out) {
         // The default settings leave the quality to LAME (3, as the command
         // without -q); the command's ReplayGain analysis, which the rip
         // does not make, is switched off.
         return "lame --quiet -b 160 -m j --noreplaygain '" + wav + "' '" + out + "'";
     }},
    {"opus", RipFormat::opus, "opus",
     [](const std::string& wav, const std::string& out) {
         return "opusenc --quiet --bitrate 160 --vbr --comp 10 '" + wav + "' '" + out + "'";
     },
     1.05},
};

// A window that answers at once, on the job thread, with a chosen drive.
class PlainWindow : public RipWindow {
public:
    int drive = 0;
    int boxes = 0;
    std::string artist() override { return "Artist"; }
    std::string album() override { return "Album"; }
    std::string year() override { return "2024"; }
    std::optional<std::string> selected_genre() override { return std::string("Rock"); }
    int current_drive() override { return drive; }
    void redraw_track_row(int) override {}
    void job_started() override {}
    void job_finished() override {}
    RipAnswer message_box(const std::string& text, const std::string&, RipIcon, RipButtons) override {
        std::fprintf(stderr, "message box: %s\n", text.c_str());
        ++boxes;
        return RipAnswer::ok;
    }
    void set_status_text(StatusPart, const std::string&) override {}
};

// The disc: the shared 74-minute one, or one of `minutes` of its own.
bool make_disc(const fs::path& dir, int minutes, fs::path& cue, fs::path& bin) {
    const int sectors = minutes * 60 * 75;
    const std::vector<vdrive::AudioTrackSpec> tracks(kTracks, {sectors / kTracks});
    if (sectors == bench::kBenchDiscSectors) {
        cue = bench::bench_disc_cue(dir);
        bin = bench::bench_disc_bin(dir);
        return bench::ensure_bench_disc(dir, tracks);
    }
    const fs::path own = dir / ("disc-" + std::to_string(minutes) + "min");
    cue = own / "disc.cue";
    bin = own / "disc.bin";
    std::error_code ec;
    if (fs::exists(cue) && fs::file_size(bin, ec) == uint64_t(sectors / kTracks) * kTracks * kSector) return true;
    fs::create_directories(own, ec);
    try {
        vdrive::write_audio_disc(own.string(), "disc", tracks);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return false;
    }
    return true;
}

// One WAV file per track from the bin file, for the peers.
bool write_peer_wavs(const fs::path& bin, const fs::path& dir, std::vector<std::string>& wavs) {
    std::ifstream in(bin, std::ios::binary);
    std::vector<char> buffer(kSector * 1000);
    for (int i = 0; i < track_table().count(); ++i) {
        const TrackEntry& t = track_table().track(i);
        const std::string path = (dir / ("track" + std::to_string(i + 1) + ".wav")).string();
        std::ofstream out(path, std::ios::binary);
        const auto header = make_wav_header(uint64_t(t.length) * kSector);
        out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
        in.seekg(static_cast<std::streamoff>(t.start_lba()) * kSector);
        for (int left = t.length; left > 0;) {
            const int n = std::min(left, 1000);
            in.read(buffer.data(), static_cast<std::streamsize>(n) * kSector);
            out.write(buffer.data(), static_cast<std::streamsize>(n) * kSector);
            left -= n;
        }
        if (!in || !out) return false;
        wavs.push_back(path);
    }
    return true;
}

// Processor time (user + system) of this process so far, seconds.
double process_cpu_seconds() {
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) != 0) return 0;
    auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return secs(usage.ru_utime) + secs(usage.ru_stime);
}

// Runs the job of `format` on its own thread and waits for it; seconds. With
// `settings` the job takes those compression settings instead of the stored
// ones.
double rip(RipFormat format, RipWindow& window, const fs::path& out_dir, QApplication* app,
           const CompressionSettings* settings = nullptr) {
    std::error_code ec;
    fs::remove_all(out_dir, ec);
    fs::create_directories(out_dir);
    for (int i = 0; i < track_table().count(); ++i) track_table().track(i).selected = 1;
    static std::atomic<uint8_t> stop{0};
    RipJobContext ctx = test::window_rip_context(stop, window, out_dir.string());
    ctx.naming_pattern = "%N";
    ctx.services.language_text = [](int n) { return "entry " + std::to_string(n); };
    ctx.services.accuraterip_lookup = bench::local_accuraterip_lookup;  // no lookup leaves the machine
    if (settings) {
        set_compression_settings(*settings);
        ctx.services.read_setting = nullptr;  // the job keeps the settings in memory
    }
    std::atomic<bool> done{false};
    ctx.on_finished = [&done, app](int) {
        done = true;
        if (app) QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
    };
    const auto start = Clock::now();
    start_rip_job(format, std::move(ctx));
    if (app) {
        app->exec();
    } else {
        while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double seconds = seconds_since(start);
    for (int i = 0; i < track_table().count(); ++i) {
        if (track_table().track(i).selected.load() != 0) std::fprintf(stderr, "track %d was not ripped\n", i + 1);
    }
    return seconds;
}

double peer_encode(const Format& f, const std::vector<std::string>& wavs, const fs::path& out_dir) {
    std::error_code ec;
    fs::create_directories(out_dir, ec);
    const auto start = Clock::now();
    for (size_t i = 0; i < wavs.size(); ++i) {
        const std::string out = (out_dir / ("peer" + std::to_string(i + 1) + "." + f.ext)).string();
        if (std::system(f.peer(wavs[i], out).c_str()) != 0) std::fprintf(stderr, "%s failed\n", f.name);
    }
    return seconds_since(start);
}

// Reads the whole disc ten sectors at a time from drive `d`, as the job
// does; seconds, or -1 when a read fails.
double read_alone(int d, int sectors) {
    PinnedBuffer block(10 * kSector);
    const DriveAddress address = drive_table().drives[static_cast<size_t>(d)].address;
    const auto start = Clock::now();
    for (int lba = 0; lba + 10 <= sectors; lba += 10) {
        if (!read_cd_sectors(address, lba, 10, {block.data(), block.size()}, block.owner()).ok()) return -1;
    }
    return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is known

    fs::path dir = bench::default_disc_folder("quillon-bench-rip-disc");
    int minutes = 74, repeats = 3;
    std::string formats = "flac,ogg,mp3,opus";
    bool cpu = false, loudness = false;
    bench::BenchArgs args(argv[0], &dir);
    args.number("--minutes", &minutes).number("--repeats", &repeats).text("--formats", "LIST", &formats).flag("--cpu", &cpu).flag("--loudness", &loudness);
    if (const auto status = args.parse(argc, argv)) return *status;
    minutes = std::max(1, minutes);
    repeats = std::max(1, repeats);
    fs::path cue, bin;
    if (!make_disc(dir, minutes, cue, bin)) {
        std::fprintf(stderr, "cannot write the disc image into %s\n", dir.c_str());
        return 1;
    }
    const fs::path work = dir / "encoders";
    std::error_code ec;
    fs::remove_all(work, ec);
    fs::create_directories(work / "wav");

    // The paced drives, then the unpaced one.
    std::string drives;
    for (int k = 0; k < kSpeedCount; ++k) drives += "cue:" + cue.string() + ",speed=" + std::to_string(speed_of_entry(k)) + ";";
    drives += "cue:" + cue.string();
    ::setenv("QUILLON_VIRTUAL_DRIVES", drives.c_str(), 1);
    ::setenv("QUILLON_REAL_DRIVES", "0", 1);
    dynlib::set_override("WNASPI32.DLL", QUILLON_APP_DIR "/libwnaspi32.so");
    dynlib::set_override("lame_enc.dll", QUILLON_APP_DIR "/liblame_enc.so");
    test::NullDriveWindow drive_window;
    if (!aspi_initialise(drive_window) || drive_table().count() != kSpeedCount + 1) {
        std::fprintf(stderr, "drive-access manager: %s%s\n", aspi_status_text().c_str(), drive_window.errors.c_str());
        return 1;
    }
    int unpaced = -1;
    std::vector<int> drive_of_entry(kSpeedCount + 1, -1);
    for (int d = 0; d < drive_table().count(); ++d) drive_of_entry[static_cast<size_t>(entry_of_drive(d))] = d;
    unpaced = drive_of_entry[kSpeedCount];
    if (!read_toc(drive_window, drive_table().drives[static_cast<size_t>(unpaced)].address) || track_table().count() != kTracks) {
        std::fprintf(stderr, "cannot read the table of contents of the virtual disc\n");
        return 1;
    }
    int sectors = 0;
    for (int i = 0; i < kTracks; ++i) sectors += track_table().track(i).length;
    std::vector<std::string> wavs;
    if (!write_peer_wavs(bin, work / "wav", wavs)) {
        std::fprintf(stderr, "cannot write the peers' WAV files\n");
        return 1;
    }
    std::printf("disc: %d minutes, %d tracks; %d repeats\n", minutes, kTracks, repeats);

    std::printf("unpaced drive, reads alone: %.2f s\n", read_alone(unpaced, sectors));

    bool all_ok = true;
    if (loudness) {
        CompressionSettings with, without;
        without.replaygain = false;
        PlainWindow window;
        window.drive = unpaced;
        std::vector<double> walls_on, walls_off, ratios, cpu_ratios;
        for (int r = 0; r < repeats; ++r) {
            double cpu_before = process_cpu_seconds();
            const double off = rip(RipFormat::flac, window, work / "ours", nullptr, &without);
            const double cpu_off = process_cpu_seconds() - cpu_before;
            cpu_before = process_cpu_seconds();
            const double on = rip(RipFormat::flac, window, work / "ours", nullptr, &with);
            const double cpu_on = process_cpu_seconds() - cpu_before;
            walls_on.push_back(on);
            walls_off.push_back(off);
            ratios.push_back(on / off);
            cpu_ratios.push_back(cpu_on / cpu_off);
            std::printf("loudness repeat %d: FLAC rip without %.2f s (processor %.2f s), with %.2f s (processor %.2f s)\n",
                        r + 1, off, cpu_off, on, cpu_on);
        }
        std::printf("FLAC rip: without loudness %.2f s, with %.2f s (medians)\n", median(walls_off), median(walls_on));
        all_ok = print_spread("  ratio rip with loudness / without:", ratios, 1.03) && all_ok;
        all_ok = print_spread("  ratio processor time with loudness / without:", cpu_ratios, 1.03) && all_ok;
        all_ok = all_ok && window.boxes == 0;
        fs::remove_all(work, ec);
        return all_ok ? 0 : 1;
    }
    if (cpu) {
        CompressionSettings flac8, mp3vbr;
        flac8.flac.compression = "Level 8 (Best)";
        mp3vbr.mp3.vbr = true;
        mp3vbr.mp3.vbr_quality = "VBR-2";
        mp3vbr.mp3.vbr_method = "New";
        const struct {
            const char* name;
            RipFormat format;
            const CompressionSettings* settings;
        } heavy[] = {{"FLAC level 8", RipFormat::flac, &flac8}, {"MP3 VBR", RipFormat::mp3, &mp3vbr}};
        for (const auto& h : heavy) {
            PlainWindow window;
            window.drive = unpaced;
            std::vector<double> walls, cpus, shares;
            for (int r = 0; r < repeats; ++r) {
                const double cpu_before = process_cpu_seconds();
                const double wall = rip(h.format, window, work / "ours", nullptr, h.settings);
                const double cpu_time = process_cpu_seconds() - cpu_before;
                walls.push_back(wall);
                cpus.push_back(cpu_time);
                shares.push_back(cpu_time / wall);
                std::printf("%s repeat %d: wall %.2f s, processor %.2f s, processor / wall %.2f\n", h.name, r + 1,
                            wall, cpu_time, cpu_time / wall);
            }
            print_spread(("  " + std::string(h.name) + " wall s:").c_str(), walls, 0);
            print_spread(("  " + std::string(h.name) + " processor s:").c_str(), cpus, 0);
            print_spread(("  " + std::string(h.name) + " processor / wall:").c_str(), shares, 0);
            all_ok = all_ok && window.boxes == 0;
        }
        fs::remove_all(work, ec);
        return all_ok ? 0 : 1;
    }
    if (formats.find("flac") != std::string::npos) {
        // The user-interface thread during a full-disc FLAC rip.
        QLabel label("ready");
        label.show();
        bench::UiRipWindow window(&label);
        window.drive = unpaced;
        QElapsedTimer tick_clock;
        qint64 last_tick = 0, longest_gap = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(2);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = tick_clock.nsecsElapsed();
            longest_gap = std::max(longest_gap, now - last_tick);
            last_tick = now;
        });
        tick_clock.start();
        ticker.start();
        const double seconds = rip(RipFormat::flac, window, work / "ui", &app);
        ticker.stop();
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        const double stall_ms = static_cast<double>(longest_gap) / 1e6;
        const double peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
        std::printf("FLAC rip with the window on the user-interface thread: %.2f s\n", seconds);
        std::printf("  longest user-interface stall: %.1f ms (goal <= 50) %s\n", stall_ms, stall_ms <= 50 ? "ok" : "MISSED");
        std::printf("  peak memory of the process: %.1f MB (goal < 80) %s\n", peak_mb, peak_mb < 80 ? "ok" : "MISSED");
        all_ok = all_ok && window.boxes == 0;
    }

    for (const Format& f : kFormats) {
        if (formats.find(f.name) == std::string::npos) continue;
        PlainWindow window;
        std::vector<double> ratios, paced_ratios, peers, ours, paced_times;
        int paced_drive = -1, speed = 0;
        double read_seconds = 0;
        for (int r = 0; r < repeats; ++r) {
            // Side by side: the peer, our rip from the unpaced drive, then
            // from the paced drive, in every repeat.
            const double peer = peer_encode(f, wavs, work / "peer");
            window.drive = unpaced;
            const double mine = rip(f.format, window, work / "ours", nullptr);
            peers.push_back(peer);
            ours.push_back(mine);
            ratios.push_back(mine / peer);
            if (paced_drive < 0) {
                // The drive whose read takes about as long as this encode, and
                // its reads alone (its pace plus the requests' own cost).
                const double wanted = sectors / 75.0 / mine;
                int best = 0;
                for (int k = 1; k < kSpeedCount; ++k) {
                    if (std::abs(speed_of_entry(k) - wanted) < std::abs(speed_of_entry(best) - wanted)) best = k;
                }
                speed = speed_of_entry(best);
                paced_drive = drive_of_entry[static_cast<size_t>(best)];
                read_seconds = read_alone(paced_drive, sectors);
                if (read_seconds < 0) {
                    std::fprintf(stderr, "%s: the %dx drive cannot be read\n", f.name, speed);
                    return 1;
                }
            }
            window.drive = paced_drive;
            const double paced = rip(f.format, window, work / "paced", nullptr);
            paced_times.push_back(paced);
            paced_ratios.push_back(paced / std::max(read_seconds, mine));
            std::printf("%s repeat %d: peer %.2f s, rip %.2f s, paced rip %.2f s (%dx, reads alone %.2f s)\n", f.name,
                        r + 1, peer, mine, paced, speed, read_seconds);
        }
        std::printf("%s: rip %.2f s (median), peer %.2f s (median)\n", f.name, median(ours), median(peers));
        all_ok = print_spread(("  " + std::string(f.name) + " ratio rip / peer:").c_str(), ratios, f.goal) && all_ok;
        std::printf("%s: paced drive %dx, reads alone %.2f s, paced rip %.2f s (median)\n", f.name, speed,
                    read_seconds, median(paced_times));
        all_ok = print_spread(("  " + std::string(f.name) + " ratio paced rip / max(read, encode):").c_str(),
                              paced_ratios, 1.05) && all_ok;
        all_ok = all_ok && window.boxes == 0;
    }
    fs::remove_all(work, ec);
    return all_ok ? 0 : 1;
}
