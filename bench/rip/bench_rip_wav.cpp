// Rips a 74-minute audio disc (333 000 sectors, 10 tracks) from an unpaced
// virtual drive to WAV files with the real job, the real drive-access manager
// and a window stand-in that reaches the user-interface thread as the main
// window does (a blocking call per field read, row redraw and control). The
// figure is the rip time divided by the time to copy the bin file with a
// plain read/write loop (goal: at most 1.3). Meanwhile a 2 ms timer on the
// user-interface thread measures its longest stall (goal: at most 50 ms).
//
// The disc (about 783 MB) is written once into a folder (the first argument,
// else $TMPDIR/quillon-bench-rip-disc) and reused; the outputs (as large) go
// into a sub-folder that is removed at the end.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/bench_disc.h"
#include "bench/support/bench_rip_support.h"
#include "drive/aspi_manager.h"
#include "drive/audio_reader.h"
#include "drive/drive_state.h"
#include "drive/toc.h"
#include "platform/dynlib/dynlib.h"
#include "platform/ui/ui.h"
#include "rip/rip_job.h"
#include "tests/rip/null_drive_window.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace quillon;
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

// Copies the bin file with a plain read/write loop; seconds, or -1.
double copy_bin(const fs::path& from, const fs::path& to) {
    const auto start = Clock::now();
    const int in = ::open(from.c_str(), O_RDONLY);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) return -1;
    std::vector<char> buffer(1 << 20);
    ssize_t n;
    while ((n = ::read(in, buffer.data(), buffer.size())) > 0) {
        if (::write(out, buffer.data(), static_cast<size_t>(n)) != n) return -1;
    }
    ::close(in);
    if (::close(out) != 0) return -1;
    return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);

    const char* tmp = std::getenv("TMPDIR");
    const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::path(tmp && *tmp ? tmp : "/tmp") / "quillon-bench-rip-disc";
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

    // Warm the page cache the same way for both runs, then the baseline.
    copy_bin(bench::bench_disc_bin(dir), out_dir / "copy.bin");
    const double copy_cpu_start = thread_cpu_seconds();
    const double copy_seconds = copy_bin(bench::bench_disc_bin(dir), out_dir / "copy.bin");
    const double copy_cpu = thread_cpu_seconds() - copy_cpu_start;
    fs::remove(out_dir / "copy.bin", ec);
    if (copy_seconds <= 0) {
        std::fprintf(stderr, "cannot copy the bin file\n");
        return 1;
    }

    // The drive reads alone (READ CD of 10 sectors through the manager), to
    // tell the drive layer's share of the rip time from the job's own.
    double read_seconds = 0, read_cpu = 0;
    {
        const double cpu_start = thread_cpu_seconds();
        std::vector<uint8_t> block(10 * kSector);
        const DriveAddress address = drive_table().drives.back().address;
        const auto start = Clock::now();
        for (int lba = 0; lba + 10 <= kDiscSectors; lba += 10) {
            if (!read_cd_sectors(address, lba, 10, block).ok()) {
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

    RipJobContext ctx;
    ctx.tracks = &track_table();
    ctx.drives = &drive_table();
    ctx.stop_flag = &stop;
    ctx.window = &window;
    ctx.naming_pattern = "%N - %T";
    ctx.subfolders = false;
    ctx.services = default_rip_services();
    ctx.services.output_folder = [&] { return out_dir.string(); };
    ctx.services.language_text = [](int n) { return "entry " + std::to_string(n); };
    // The job thread's whole processor time (it ends right after this call).
    double rip_cpu = 0;
    ctx.on_finished = [&](int) {
        rip_cpu = thread_cpu_seconds();
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    };

    const auto start = Clock::now();
    tick_clock.start();
    ticker.start();
    start_rip_job(RipFormat::wav, std::move(ctx));
    app.exec();
    const double rip_seconds = seconds_since(start);
    ticker.stop();

    // Check the outputs: every track done, sizes right, and a sample of bytes.
    bool ok = window.boxes == 0;
    uint64_t total = 0;
    for (int i = 0; i < kTracks; ++i) {
        const TrackEntry& t = track_table().track(i);
        char name[128];
        std::snprintf(name, sizeof name, "%02d - %s.wav", i + 1, t.title.c_str());
        const fs::path p = out_dir / name;
        const uint64_t size = fs::file_size(p, ec);
        total += size;
        ok = ok && t.selected.load() == 0 && size == 44 + uint64_t(t.length) * kSector;
        std::ifstream in(p, std::ios::binary);
        in.seekg(44 + static_cast<std::streamoff>(t.length / 2) * kSector + 100);
        const int got = in.get();
        ok = ok && got == vdrive::default_sample(i, static_cast<size_t>(t.length / 2) * kSector + 100);
    }
    fs::remove_all(out_dir, ec);

    const double ratio = rip_seconds / copy_seconds;
    const double stall_ms = static_cast<double>(longest_gap) / 1e6;
    std::printf("outputs: %s (%.0f MB, %d row redraws)\n", ok ? "correct" : "WRONG", static_cast<double>(total) / 1e6,
                window.redraws);
    std::printf("copy of the bin file: %.3f s\n", copy_seconds);
    std::printf("drive reads alone:    %.3f s\n", read_seconds);
    std::printf("WAV rip of the disc:  %.3f s\n", rip_seconds);
    std::printf("ratio rip / copy:     %.2f (goal <= 1.3) %s\n", ratio, ratio <= 1.3 ? "ok" : "MISSED");
    std::printf("processor time, copy %.3f s, drive reads alone %.3f s, rip job thread %.3f s: ratio rip / copy %.2f\n",
                copy_cpu, read_cpu, rip_cpu,
                copy_cpu > 0 ? rip_cpu / copy_cpu : 0.0);
    std::printf("longest user-interface stall: %.1f ms (goal <= 50) %s\n", stall_ms, stall_ms <= 50 ? "ok" : "MISSED");
    return ok ? 0 : 1;
}
