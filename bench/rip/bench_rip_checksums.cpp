// What proving a rip costs: a 74-minute virtual disc (333 000 sectors, 10
// tracks) ripped to WAV from an unpaced virtual drive with the real job and
// the real drive-access manager, once with the checksums (AccurateRip v1/v2,
// copy CRC, peak, sector-450 sum) and the rip log, once without, side by side
// in every repeat (the order alternating). No lookup: the network is not what
// is measured. The figure is time with / time without, as min/median/max over
// the repeats (goal: at most 1.02), and the same for the job thread's
// processor time, which other programs on a busy machine disturb less.
//
// For scale, in the same repeats: a plain loop that copies the bin file as a
// rip does (pread of ten sectors into a 128 KiB gathering buffer, written
// when full), once as it is and once with one pass over every block that
// only reads it (a XOR of its 64-bit words). That figure is what merely
// looking at each byte once costs on this machine, whatever is computed.
//
// build-dir/bench/bench_rip_checksums [folder] [--repeats R]
// The disc (about 783 MB) is shared with bench_rip_wav (default folder
// $TMPDIR/quillon-bench-rip-disc); the outputs go into a sub-folder that is
// removed at the end.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/bench_disc.h"
#include "bench/support/bench_args.h"
#include "bench/support/bench_rip_support.h"
#include "bench/support/bench_stats.h"
#include "drive/aspi_manager.h"
#include "drive/drive_state.h"
#include "drive/toc.h"
#include "platform/dynlib/dynlib.h"
#include "rip/rip_job.h"
#include "tests/rip/null_drive_window.h"
#include "tests/support/rip_job_context.h"

namespace {

namespace fs = std::filesystem;
using namespace quillon;
using bench::Clock;

constexpr int kTracks = 10;

struct Run {
    double seconds = 0;
    double cpu = 0;  // the job thread's processor time
};

Run rip(QApplication& app, bench::UiRipWindow& window, const fs::path& out_dir, bool checksums) {
    std::atomic<uint8_t> stop{0};
    for (int i = 0; i < track_table().count(); ++i) track_table().track(i).selected = 1;
    RipJobContext ctx = test::window_rip_context(stop, window, out_dir.string());
    ctx.checksums = checksums;
    ctx.services.accuraterip_lookup = nullptr;
    ctx.services.language_text = [](int n) { return "entry " + std::to_string(n); };
    Run run;
    ctx.on_finished = [&](int) {
        run.cpu = bench::thread_cpu_seconds();
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    };
    const auto start = Clock::now();
    start_rip_job(RipFormat::wav, std::move(ctx));
    app.exec();
    run.seconds = bench::seconds_since(start);
    return run;
}

// Keeps the pass over the bytes from being optimised away.
volatile uint64_t g_sink = 0;

// The plain copy loop; with `touch`, one read-only pass over every block.
// Seconds, or -1.
double copy_loop(const fs::path& from, const fs::path& to, bool touch) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    constexpr size_t kBlock = 10 * kBytesPerFrame;
    constexpr size_t kChunk = 128 * 1024;
    std::vector<uint8_t> buffer(kChunk + kBlock);
    uint64_t seen = 0;
    bool ok = in >= 0 && out >= 0;
    const auto start = Clock::now();
    size_t filled = 0;
    for (off_t at = 0; ok;) {
        const ssize_t n = ::pread(in, buffer.data() + filled, kBlock, at);
        if (n <= 0) break;
        if (touch) {
            for (ssize_t i = 0; i + 8 <= n; i += 8) {
                uint64_t word;
                std::memcpy(&word, buffer.data() + filled + static_cast<size_t>(i), 8);
                seen ^= word;
            }
        }
        filled += static_cast<size_t>(n);
        at += n;
        if (filled >= kChunk) {
            ok = ::write(out, buffer.data(), filled) == static_cast<ssize_t>(filled);
            filled = 0;
        }
    }
    if (ok && filled > 0) ok = ::write(out, buffer.data(), filled) == static_cast<ssize_t>(filled);
    const double seconds = bench::seconds_since(start);
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
    std::error_code ec;
    fs::remove(to, ec);
    g_sink = seen;
    return ok ? seconds : -1;
}

// Every track written whole; with checksums, the log beside them.
bool outputs_correct(const fs::path& out_dir, bool checksums) {
    std::error_code ec;
    bool ok = true;
    for (int i = 0; i < kTracks; ++i) {
        const TrackEntry& t = track_table().track(i);
        char name[128];
        std::snprintf(name, sizeof name, "%02d - %s.wav", i + 1, t.title.c_str());
        ok = ok && fs::file_size(out_dir / name, ec) == 44 + uint64_t(t.length) * kBytesPerFrame;
    }
    return ok && fs::exists(out_dir / "Album.log") == checksums;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    fs::path dir = bench::default_disc_folder("quillon-bench-rip-disc");
    int repeats = 6;
    bench::BenchArgs args(argv[0], &dir);
    args.number("--repeats", &repeats);
    if (const auto status = args.parse(argc, argv)) return *status;
    repeats = std::max(1, repeats);
    if (!bench::ensure_bench_disc(dir, std::vector<vdrive::AudioTrackSpec>(kTracks, {bench::kBenchDiscSectors / kTracks}))) {
        std::fprintf(stderr, "cannot write the disc image into %s\n", dir.c_str());
        return 1;
    }
    const fs::path out_dir = dir / "out-checksums";
    std::error_code ec;
    fs::remove_all(out_dir, ec);
    fs::create_directories(out_dir);

    const std::string drives = "cue:" + bench::bench_disc_cue(dir).string();
    ::setenv("QUILLON_VIRTUAL_DRIVES", drives.c_str(), 1);
    dynlib::set_override("WNASPI32.DLL", QUILLON_APP_DIR "/libwnaspi32.so");
    test::NullDriveWindow drive_window;
    if (!aspi_initialise(drive_window) || drive_table().count() == 0 ||
        !read_toc(drive_window, drive_table().drives.back().address) || track_table().count() != kTracks) {
        std::fprintf(stderr, "cannot start the virtual drive: %s%s\n", aspi_status_text().c_str(),
                     drive_window.errors.c_str());
        return 1;
    }

    QLabel label("ready");
    label.show();
    bench::UiRipWindow window(&label);

    // One rip without measuring, to warm the page cache for both.
    rip(app, window, out_dir, false);
    fs::remove_all(out_dir, ec);
    fs::create_directories(out_dir, ec);

    std::vector<double> ratios, cpu_ratios, touch_ratios;
    bool ok = true;
    const fs::path bin = bench::bench_disc_bin(dir);
    for (int r = 0; r < repeats; ++r) {
        double plain = 0, touched = 0;
        for (const bool touch : {r % 2 == 0, r % 2 != 0}) {
            const double t = copy_loop(bin, out_dir / "copy.bin", touch);
            ok = ok && t > 0;
            (touch ? touched : plain) = t;
        }
        if (plain > 0) touch_ratios.push_back(touched / plain);
        Run with, without;
        for (const bool checksums : {r % 2 == 0, r % 2 != 0}) {
            const Run run = rip(app, window, out_dir, checksums);
            ok = outputs_correct(out_dir, checksums) && ok && window.boxes == 0;
            fs::remove_all(out_dir, ec);
            fs::create_directories(out_dir, ec);
            (checksums ? with : without) = run;
        }
        ratios.push_back(with.seconds / without.seconds);
        if (without.cpu > 0) cpu_ratios.push_back(with.cpu / without.cpu);
        std::printf("repeat %d: with checksums %.3f s (%.3f s processor), without %.3f s (%.3f s processor); "
                    "copy loop %.3f s, with one pass over the bytes %.3f s\n",
                    r + 1, with.seconds, with.cpu, without.seconds, without.cpu, plain, touched);
    }
    fs::remove_all(out_dir, ec);

    std::printf("outputs: %s\n", ok ? "correct" : "WRONG");
    const bool met = bench::print_spread("time with / without checksums:", ratios, 1.02);
    bench::print_spread("job thread processor time with / without:", cpu_ratios, 0);
    bench::print_spread("for scale, copy loop with one pass over the bytes / without:", touch_ratios, 0);
    return ok && met ? 0 : 1;
}
