// Rips a 74-minute audio disc (333 000 sectors, 10 tracks) from an unpaced
// virtual drive to WAV files with the real job, the real drive-access manager
// and a window stand-in that reaches the user-interface thread as the main
// window does. Its peer, measured side by side in every repeat, is
// `dd if=<bin file> of=<file> bs=23520 conv=fsync`: the same two copies a rip
// must make (image to memory, memory to file), in blocks of one READ CD, and
// the same promise at the end: a rip puts each track under its name only
// once its bytes are on the disk (fsync, then rename). The figure is
// rip time / dd time, as min/median/max over the repeats (goal: at most 1.0).
// Meanwhile a 2 ms timer on the user-interface thread measures its longest
// stall (goal: at most 50 ms).
//
// build-dir/bench/bench_rip_wav [folder] [--repeats R]
// The disc (about 783 MB) is written once into the folder (default
// $TMPDIR/quillon-bench-rip-disc) and reused; the outputs (as large) go into
// a sub-folder that is removed at the end.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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
#include "platform/ui/ui.h"
#include "rip/rip_job.h"
#include "tests/rip/null_drive_window.h"
#include "tests/support/rip_job_context.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace quillon;
using bench::median;
using bench::print_spread;
using bench::seconds_since;
using bench::thread_cpu_seconds;
using bench::UiRipWindow;

constexpr int kSector = 2352;
constexpr int kDiscSectors = bench::kBenchDiscSectors;
constexpr int kTracks = 10;

// Ten tracks of equal length.
bool make_disc(const fs::path& dir) {
    return bench::ensure_bench_disc(dir, std::vector<vdrive::AudioTrackSpec>(kTracks, {kDiscSectors / kTracks}));
}

// The peer: dd of the bin file in blocks of one READ CD, synced to the disk
// at the end as each ripped track is. Seconds, or -1.
double run_dd(const fs::path& from, const fs::path& to, double* cpu) {
    const double cpu_start = bench::children_cpu_seconds();
    const auto start = Clock::now();
    const std::string command = "dd if='" + from.string() + "' of='" + to.string() +
                                "' bs=" + std::to_string(10 * kSector) + " conv=fsync status=none";
    if (std::system(command.c_str()) != 0) return -1;
    const double seconds = seconds_since(start);
    *cpu = bench::children_cpu_seconds() - cpu_start;
    return seconds;
}

// Every track done, its file of the right size, and a sample of its bytes.
bool outputs_correct(const fs::path& out_dir, uint64_t* total) {
    std::error_code ec;
    bool ok = true;
    *total = 0;
    for (int i = 0; i < kTracks; ++i) {
        const TrackEntry& t = track_table().track(i);
        char name[128];
        std::snprintf(name, sizeof name, "%02d - %s.wav", i + 1, t.title.c_str());
        const fs::path p = out_dir / name;
        const uint64_t size = fs::file_size(p, ec);
        *total += size;
        ok = ok && t.selected.load() == 0 && size == 44 + uint64_t(t.length) * kSector;
        std::ifstream in(p, std::ios::binary);
        in.seekg(44 + static_cast<std::streamoff>(t.length / 2) * kSector + 100);
        const int got = in.get();
        ok = ok && got == vdrive::default_sample(i, static_cast<size_t>(t.length / 2) * kSector + 100);
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    fs::path dir = bench::default_disc_folder("quillon-bench-rip-disc");
    int repeats = 5;
    bench::BenchArgs args(argv[0], &dir);
    args.number("--repeats", &repeats);
    if (const auto status = args.parse(argc, argv)) return *status;
    repeats = std::max(1, repeats);
    if (!make_disc(dir)) {
        std::fprintf(stderr, "cannot write the disc image into %s\n", dir.c_str());
        return 1;
    }
    const fs::path out_dir = dir / "out";
    std::error_code ec;
    fs::remove_all(out_dir, ec);
    fs::create_directories(out_dir);

    const std::string drives = "cue:" + bench::bench_disc_cue(dir).string();
    ::setenv("QUILLON_VIRTUAL_DRIVES", drives.c_str(), 1);
    dynlib::set_override("WNASPI32.DLL", QUILLON_APP_DIR "/libwnaspi32.so");
    test::NullDriveWindow drive_window;
    if (!aspi_initialise(drive_window) || drive_table().count() == 0) {
        std::fprintf(stderr, "drive-access manager: %s%s\n", aspi_status_text().c_str(), drive_window.errors.c_str());
        return 1;
    }
    if (!read_toc(drive_window, drive_table().drives.back().address) || track_table().count() != kTracks) {
        std::fprintf(stderr, "cannot read the table of contents of the virtual disc\n");
        return 1;
    }
    const fs::path bin = bench::bench_disc_bin(dir);
    const fs::path dd_out = out_dir / "dd.bin";

    // Warm the page cache the same way for both.
    double unused = 0;
    if (run_dd(bin, dd_out, &unused) < 0) {
        std::fprintf(stderr, "dd of the bin file failed\n");
        return 1;
    }
    fs::remove(dd_out, ec);

    // The drive reads alone (READ CD of 10 sectors through the manager), to
    // tell the drive layer's share of the rip time from the job's own.
    double read_seconds = 0, read_cpu = 0;
    {
        const double cpu_start = thread_cpu_seconds();
        PinnedBuffer block(10 * kSector);
        const DriveAddress address = drive_table().drives.back().address;
        const auto start = Clock::now();
        for (int lba = 0; lba + 10 <= kDiscSectors; lba += 10) {
            if (!read_cd_sectors(address, lba, 10, {block.data(), block.size()}, block.owner()).ok()) {
                std::fprintf(stderr, "READ CD at %d failed\n", lba);
                return 1;
            }
        }
        read_seconds = seconds_since(start);
        read_cpu = thread_cpu_seconds() - cpu_start;
    }

    QLabel label("ready");
    label.show();
    UiRipWindow window(&label);
    std::atomic<uint8_t> stop{0};

    QElapsedTimer tick_clock;
    qint64 last_tick = 0, longest_gap = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(2);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = tick_clock.nsecsElapsed();
        if (now - last_tick > longest_gap) longest_gap = now - last_tick;
        last_tick = now;
    });

    std::vector<double> dd_times, rip_times, ratios, cpu_ratios;
    bool ok = true;
    uint64_t total = 0;
    for (int r = 0; r < repeats; ++r) {
        // Side by side: dd, then the rip, in every repeat, each starting with
        // the written data of the one before on the disk (no write-back of
        // the other's 783 MB going on meanwhile).
        ::sync();
        double dd_cpu = 0;
        const double dd_seconds = run_dd(bin, dd_out, &dd_cpu);
        fs::remove(dd_out, ec);
        if (dd_seconds <= 0) {
            std::fprintf(stderr, "dd of the bin file failed\n");
            return 1;
        }

        for (int i = 0; i < track_table().count(); ++i) track_table().track(i).selected = 1;
        RipJobContext ctx = test::window_rip_context(stop, window, out_dir.string());
        ctx.services.language_text = [](int n) { return "entry " + std::to_string(n); };
        ctx.services.accuraterip_lookup = bench::local_accuraterip_lookup;  // no lookup leaves the machine
        // The job thread's whole processor time (it ends right after this call).
        double rip_cpu = 0;
        ctx.on_finished = [&](int) {
            rip_cpu = thread_cpu_seconds();
            QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
        };

        ::sync();
        const auto start = Clock::now();
        tick_clock.restart();
        last_tick = 0;
        ticker.start();
        start_rip_job(RipFormat::wav, std::move(ctx));
        app.exec();
        const double rip_seconds = seconds_since(start);
        ticker.stop();

        ok = outputs_correct(out_dir, &total) && ok && window.boxes == 0;
        fs::remove_all(out_dir, ec);
        fs::create_directories(out_dir, ec);
        dd_times.push_back(dd_seconds);
        rip_times.push_back(rip_seconds);
        ratios.push_back(rip_seconds / dd_seconds);
        if (dd_cpu > 0) cpu_ratios.push_back(rip_cpu / dd_cpu);
        std::printf("repeat %d: dd %.3f s (%.3f s processor), rip %.3f s (%.3f s processor on the job thread)\n",
                    r + 1, dd_seconds, dd_cpu, rip_seconds, rip_cpu);
    }
    fs::remove_all(out_dir, ec);

    const double stall_ms = static_cast<double>(longest_gap) / 1e6;
    std::printf("outputs: %s (%.0f MB, %d row redraws)\n", ok ? "correct" : "WRONG", static_cast<double>(total) / 1e6,
                window.redraws);
    std::printf("drive reads alone: %.3f s (%.3f s processor)\n", read_seconds, read_cpu);
    std::printf("dd bs=%d conv=fsync median %.3f s, WAV rip median %.3f s\n", 10 * kSector, median(dd_times),
                median(rip_times));
    print_spread("ratio rip / dd:", ratios, 1.0);
    if (!cpu_ratios.empty()) print_spread("processor time rip job thread / dd:", cpu_ratios, 0);
    std::printf("longest user-interface stall: %.1f ms (goal <= 50) %s\n", stall_ms, stall_ms <= 50 ? "ok" : "MISSED");
    return ok ? 0 : 1;
}
