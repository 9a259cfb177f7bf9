// The encoded rips against their command-line peers on the same PCM, side by
// side in one run: our FLAC level 5 against `flac -5`, our Ogg Vorbis at
// quality 0.5 against `oggenc -q 5`, our MP3 at the default settings (160
// kbit/s joint stereo, quality 5) against `lame -b 160 -m j -q 5`.
//
// For each format and each repeat: the whole rip from an unpaced virtual
// drive (reading and encoding overlap) and the peer's encode of the same
// tracks as WAV files; the figure is rip time / peer time, reported as
// min/median/max (goal <= 1.03). Then one rip from a paced drive whose read
// takes about as long as the encode: its wall time against max(read time,
// encode time) (goal <= 1.05). First of all one FLAC rip with a window
// stand-in on the user-interface thread, where a 2 ms timer measures the
// longest stall (goal <= 50 ms), and the process's peak memory after it
// (goal < 80 MB).
//
// build-dir/bench/bench_rip_encoders [folder] [--minutes N] [--repeats R] [--formats flac,ogg,mp3]
// The default is the 74-minute disc of the WAV benchmark (10 tracks, written
// once into the folder and reused); --minutes makes a shorter disc of its own.
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

#include "bench/support/bench_disc.h"
#include "bench/support/bench_rip_support.h"
#include "drive/aspi_manager.h"
#include "drive/audio_reader.h"
#include "drive/drive_state.h"
#include "drive/toc.h"
#include "platform/dynlib/dynlib.h"
#include "rip/rip_job.h"
#include "rip/wav_output.h"
#include "tests/rip/null_drive_window.h"

namespace {

namespace fs = std::filesystem;
using namespace quillon;
using bench::Clock;
using bench::seconds_since;

constexpr int kTracks = 10;
constexpr int kSector = 2352;
// Paced drives, as N-times drives, after the unpaced one.
constexpr int kSpeeds[] = {2, 4, 6, 8, 12, 16, 24, 32, 48, 64, 78, 96, 118};

struct Format {
    const char* name;
    RipFormat format;
    const char* ext;
    // The peer's command for one WAV file to one output file.
    std::string (*peer)(const std::string& wav, const std::string& out);
};

const Format kFormats[] = {
    {"flac", RipFormat::flac, "flac",
     [](const std::string& wav, const std::string& out) { return "flac -5 -s -f -o '" + out + "' '" + wav + "'"; }},
    {"ogg", RipFormat::ogg, "ogg",
     [](const std::string& wav, const std::string& out) { return "oggenc -Q -q 5 -o '" + out + "' '" + wav + "'"; }},
    {"mp3", RipFormat::mp3, "mp3",
     [](const std::string& wav, const std::string& out) {
         return "lame --quiet -b 160 -m j -q 5 '" + wav + "' '" + out + "'";
     }},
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

// Runs the job of `format` on its own thread and waits for it; seconds.
double rip(RipFormat format, RipWindow& window, const fs::path& out_dir, QApplication* app) {
    std::error_code ec;
    fs::remove_all(out_dir, ec);
    fs::create_directories(out_dir);
    for (int i = 0; i < track_table().count(); ++i) track_table().track(i).selected = 1;
    static std::atomic<uint8_t> stop{0};
    RipJobContext ctx;
    ctx.tracks = &track_table();
    ctx.drives = &drive_table();
    ctx.stop_flag = &stop;
    ctx.window = &window;
    ctx.naming_pattern = "%N";
    ctx.subfolders = false;
    ctx.services = default_rip_services();
    ctx.services.output_folder = [out_dir] { return out_dir.string(); };
    ctx.services.language_text = [](int n) { return "entry " + std::to_string(n); };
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
    std::vector<uint8_t> block(10 * kSector);
    const DriveAddress address = drive_table().drives[static_cast<size_t>(d)].address;
    const auto start = Clock::now();
    for (int lba = 0; lba + 10 <= sectors; lba += 10) {
        if (!read_cd_sectors(address, lba, 10, block).ok()) return -1;
    }
    return seconds_since(start);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is known

    const char* tmp = std::getenv("TMPDIR");
    fs::path dir = fs::path(tmp && *tmp ? tmp : "/tmp") / "quillon-bench-rip-disc";
    int minutes = 74, repeats = 3;
    std::string formats = "flac,ogg,mp3";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--minutes" && i + 1 < argc) minutes = std::max(1, std::atoi(argv[++i]));
        else if (a == "--repeats" && i + 1 < argc) repeats = std::max(1, std::atoi(argv[++i]));
        else if (a == "--formats" && i + 1 < argc) formats = argv[++i];
        else dir = a;
    }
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
    for (int speed : kSpeeds) drives += "cue:" + cue.string() + ",speed=" + std::to_string(speed) + ";";
    drives += "cue:" + cue.string();
    ::setenv("QUILLON_VIRTUAL_DRIVES", drives.c_str(), 1);
    dynlib::set_override("WNASPI32.DLL", QUILLON_APP_DIR "/libwnaspi32.so");
    dynlib::set_override("lame_enc.dll", QUILLON_APP_DIR "/liblame_enc.so");
    test::NullDriveWindow drive_window;
    const int speeds = static_cast<int>(std::size(kSpeeds));
    if (!aspi_initialise(drive_window) || drive_table().count() < speeds + 1) {
        std::fprintf(stderr, "drive-access manager: %s%s\n", aspi_status_text().c_str(), drive_window.errors.c_str());
        return 1;
    }
    // The drive table need not keep the list's order: each drive is known by
    // how long it takes for 20 sectors (the best of three tries; a paced
    // drive sleeps for its pace): the fastest is the unpaced one, the others
    // take the speeds in the order of their times.
    std::vector<std::pair<double, int>> times;
    for (int d = 0; d < drive_table().count(); ++d) {
        std::vector<uint8_t> block(10 * kSector);
        const DriveAddress address = drive_table().drives[static_cast<size_t>(d)].address;
        double best = 1e9;
        for (int attempt = 0; attempt < 3; ++attempt) {
            const auto start = Clock::now();
            for (int lba = 0; lba < 20; lba += 10) read_cd_sectors(address, lba, 10, block);
            best = std::min(best, seconds_since(start));
        }
        times.emplace_back(best, d);
    }
    std::sort(times.begin(), times.end());
    const int unpaced = times.front().second;
    std::vector<int> drive_of_speed(static_cast<size_t>(speeds), -1);
    for (int k = 0; k < speeds && k + 1 < static_cast<int>(times.size()); ++k)
        drive_of_speed[static_cast<size_t>(speeds - 1 - k)] = times[static_cast<size_t>(k) + 1].second;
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
        window.drive = unpaced;
        std::vector<double> ours, peers, ratios;
        for (int r = 0; r < repeats; ++r) {
            // Side by side: the peer, then our rip, in every repeat.
            const double peer = peer_encode(f, wavs, work / "peer");
            const double mine = rip(f.format, window, work / "ours", nullptr);
            peers.push_back(peer);
            ours.push_back(mine);
            ratios.push_back(mine / peer);
        }
        const double encode = median(ours);
        std::printf("%s: rip %.2f s (median), peer %.2f s (median); ratio rip / peer min %.3f median %.3f max %.3f "
                    "(goal <= 1.03) %s\n",
                    f.name, encode, median(peers), *std::min_element(ratios.begin(), ratios.end()), median(ratios),
                    *std::max_element(ratios.begin(), ratios.end()), median(ratios) <= 1.03 ? "ok" : "MISSED");

        // The paced drive whose read takes about as long as the encode.
        const double wanted_speed = sectors / 75.0 / encode;
        int pick = 0;
        for (int k = 0; k < speeds; ++k) {
            if (std::abs(kSpeeds[k] - wanted_speed) < std::abs(kSpeeds[pick] - wanted_speed)) pick = k;
        }
        window.drive = drive_of_speed[static_cast<size_t>(pick)];
        if (window.drive < 0) {
            std::printf("%s: no %dx drive found\n", f.name, kSpeeds[pick]);
            continue;
        }
        // The paced drive's reads alone (its pace plus the request's own
        // cost), then the rip from it.
        const double read_seconds = read_alone(window.drive, sectors);
        const double bound = std::max(read_seconds, encode);
        std::vector<double> paced;
        for (int r = 0; r < repeats; ++r) paced.push_back(rip(f.format, window, work / "paced", nullptr) / bound);
        std::printf("%s: paced drive %dx (reads alone %.2f s, encode %.2f s): rip / the larger min %.3f median %.3f "
                    "max %.3f (goal <= 1.05) %s\n",
                    f.name, kSpeeds[pick], read_seconds, encode, *std::min_element(paced.begin(), paced.end()),
                    median(paced), *std::max_element(paced.begin(), paced.end()),
                    median(paced) <= 1.05 ? "ok" : "MISSED");
        all_ok = all_ok && window.boxes == 0;
    }
    fs::remove_all(work, ec);
    return all_ok ? 0 : 1;
}
