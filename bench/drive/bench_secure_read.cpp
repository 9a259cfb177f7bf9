// Secure mode against burst mode on an unpaced virtual drive, side by side in
// one run, repeated, in alternating order, timed by the processor time of the
// reading thread (the virtual drive answers on it; a busy machine disturbs
// that far less than elapsed time), for a drive that does not report
// C2 pointers and for one that does (its secure reads carry the 294 C2 bytes
// per sector). Two figures, each min/median/max of the ratio secure / burst:
//
// - the rip (the goal figure, at most 2.2): the real WAV job through the real
//   drive-access manager, a disc of one-minute tracks (10 minutes by
//   default), secure mode switched on or off, everything else the same: what
//   a user waits for;
// - the reading alone (for information): read_audio_range over the same
//   sectors into a consumer that does almost nothing. Secure mode reads
//   everything twice, compares, and computes the first read's test CRC, so
//   this ratio stays above 2.
//
// With --speed N the drives are paced as N× drives whose reads far from the
// previous one cost a seek (--seekms, 20 by default): timed by wall time
// then, the seeks secure mode makes to defeat the drive's cache included.
//
// The secure rip is measured twice: once where the AccurateRip database has
// no record of the disc (every sector read twice and compared), once where it
// holds the disc's own sums (records made here from the bin file; the drive's
// offset, 0, is known), so one read proven by the sums is enough. The lookup
// is answered here, never over the network, for the burst rip too: what is
// timed is reading, not a name server.
//
// build-dir/bench/bench_secure_read [folder] [--minutes N] [--runs N] [--speed N] [--seekms N]
// The disc (about 106 MB for 10 minutes) is written once into the folder
// (else $TMPDIR/quillon-bench-secure-disc) and reused.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/bench_disc.h"
#include "bench/support/bench_args.h"
#include "vdrive/disc_image.h"
#include "drive/aspi_manager.h"
#include "drive/drive_state.h"
#include "drive/toc.h"
#include "drive/track_reader.h"
#include "platform/dynlib/dynlib.h"
#include "rip/rip_job.h"
#include "tests/rip/null_drive_window.h"
#include "tests/rip/rip_fakes.h"
#include "tests/support/accuraterip_records.h"
#include "verify/accuraterip.h"

namespace {

namespace fs = std::filesystem;
using namespace quillon;

// Paced drives are timed by wall time, unpaced ones by processor time.
bool g_wall_time = false;

// Processor time (user + system) the calling thread has used so far, or the
// wall time for paced drives.
double thread_cpu_seconds() {
    if (g_wall_time)
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    rusage usage{};
    if (::getrusage(RUSAGE_THREAD, &usage) != 0) return 0;
    auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return secs(usage.ru_utime) + secs(usage.ru_stime);
}

double read_seconds(const DriveAddress& address, int sectors, const AudioReadOptions& options, uint64_t* sum) {
    // The whole disc is audio, from LBA 0 to its lead-out.
    RangeReadCallbacks cb;
    uint64_t s = 0;
    cb.consume = [&](std::span<const uint8_t> audio, int, int) {
        for (size_t i = 0; i < audio.size(); i += 512) s = s * 31 + audio[i];
        return true;
    };
    const AudioBounds bounds{0, sectors, true, true};
    const double start = thread_cpu_seconds();
    const AudioReadResult r = read_audio_range(address, 0, sectors, bounds, options, ReadFailureRule::end, cb);
    const double seconds = thread_cpu_seconds() - start;
    *sum = s;
    return r.range.outcome == ReadOutcome::done ? seconds : -1;
}

// Rips the `chosen` tracks of the table from drive `index` to WAV files in
// `out` with the real job on this thread; the seconds it took.
double rip_seconds(int index, const AudioReadOptions& options, const std::string& out,
                   const std::vector<uint8_t>& chosen, const ArLookup& lookup) {
    // A rip takes the mark off each track it finishes.
    for (int i = 0; i < track_table().count(); ++i) track_table().track(i).selected.store(chosen[static_cast<size_t>(i)]);
    test::FakeRipWindow window;
    window.drive = index;
    std::atomic<uint8_t> stop{0};
    RipJobContext ctx;
    ctx.tracks = &track_table();
    ctx.drives = &drive_table();
    ctx.stop_flag = &stop;
    ctx.window = &window;
    ctx.subfolders = false;
    ctx.services = default_rip_services();
    ctx.services.output_folder = [out] { return out; };
    ctx.services.read_options = [options](const DriveAddress&) { return options; };
    // The virtual drive reads without an offset, and the user said so.
    ctx.services.read_setup = [secure = options.secure](const std::optional<DriveIdentity>&) {
        ReadSetup setup;
        setup.offset = 0;
        setup.offset_source = "user";
        setup.secure = secure;
        return setup;
    };
    ctx.services.accuraterip_lookup = [lookup](const DiscIds&) { return lookup; };
    const double start = thread_cpu_seconds();
    rip_wav_mp3_thread(ctx);
    const double seconds = thread_cpu_seconds() - start;
    std::error_code ec;
    for (const auto& file : fs::directory_iterator(out, ec)) fs::remove(file.path(), ec);
    return window.boxes.empty() ? seconds : -1;
}

void report(const char* what, std::vector<double> ratios) {
    std::sort(ratios.begin(), ratios.end());
    std::printf("%s: secure / burst min %.2f median %.2f max %.2f\n", what, ratios.front(),
                ratios[ratios.size() / 2], ratios.back());
}

}  // namespace

int main(int argc, char** argv) {
    fs::path dir = bench::default_disc_folder("quillon-bench-secure-disc");
    int minutes = 10, runs = 7, speed = 0, seekms = 20;
    bench::BenchArgs args(argv[0], &dir);
    args.number("--minutes", &minutes).number("--runs", &runs).number("--speed", &speed).number("--seekms", &seekms);
    if (const auto status = args.parse(argc, argv)) return *status;
    minutes = std::clamp(minutes, 1, 79);
    runs = std::max(runs, 1);
    const std::string name = "secure-" + std::to_string(minutes);
    const fs::path bin = dir / (name + ".bin");
    std::error_code ec;
    if (fs::file_size(bin, ec) != uint64_t(minutes) * 4500 * 2352) {
        fs::create_directories(dir, ec);
        std::printf("Writing a %d-minute disc image into %s ...\n", minutes, dir.c_str());
        vdrive::write_audio_disc(dir.string(), name, std::vector<vdrive::AudioTrackSpec>(minutes, {4500}));
    }
    const std::string cue = (dir / (name + ".cue")).string();
    const std::vector<uint8_t> disc = bench::read_disc_bin(bin);
    if (disc.empty()) {
        std::fprintf(stderr, "cannot read %s\n", bin.c_str());
        return 1;
    }
    g_wall_time = speed > 0;
    const std::string pacing =
        speed > 0 ? ",speed=" + std::to_string(speed) + ",seekms=" + std::to_string(std::max(seekms, 0)) : "";
    const std::string drives = "cue:" + cue + ",c2report=0" + pacing + ";cue:" + cue + ",c2report=1" + pacing;
    if (speed > 0) std::printf("Paced at %dx, %d ms per seek: wall time\n", speed, std::max(seekms, 0));
    ::setenv("QUILLON_VIRTUAL_DRIVES", drives.c_str(), 1);
    ::setenv("QUILLON_REAL_DRIVES", "0", 1);
    dynlib::set_override("WNASPI32.DLL", QUILLON_APP_DIR "/libwnaspi32.so");
    test::NullDriveWindow window;
    if (!aspi_initialise(window) || drive_table().count() < 2) {
        std::fprintf(stderr, "drive-access manager: %s\n", aspi_status_text().c_str());
        return 1;
    }
    const int sectors = minutes * 4500;
    std::printf("Reading %d minutes (%d sectors), %d runs per drive\n", minutes, sectors, runs);

    const fs::path out = dir / "secure-bench-out";
    fs::create_directories(out);
    for (int d = 0; d < 2; ++d) {
        const int index = drive_table().count() - 2 + d;
        const DriveAddress address = drive_table().drives[static_cast<size_t>(index)].address;
        AudioReadOptions burst;
        AudioReadOptions secure;
        secure.secure = true;
        secure.use_c2 = reports_c2_pointers(address);
        const char* drive_name = secure.use_c2 ? "drive reporting C2" : "drive without C2";

        track_table().clear();
        if (!read_toc(window, address)) return 1;
        const std::vector<uint8_t> chosen(static_cast<size_t>(track_table().count()), 1);
        const ArLookup no_record{ArLookupStatus::not_in_database, {}};
        const ArLookup matching{ArLookupStatus::found, test::dbar_records_from_image(disc_layout(track_table()), disc)};

        std::vector<double> rip_ratios, proven_ratios, read_ratios;
        for (int run = 0; run < runs; ++run) {
            uint64_t burst_sum = 0, secure_sum = 0;
            double b = 0, s = 0, rb = 0, rs = 0, rp = 0;
            // The three rips in turn, each first in every third run, so none
            // always finds the file cached.
            for (int k = 0; k < 3; ++k) {
                switch ((run + k) % 3) {
                    case 0: rb = rip_seconds(index, burst, out.string(), chosen, no_record); break;
                    case 1: rs = rip_seconds(index, secure, out.string(), chosen, no_record); break;
                    default: rp = rip_seconds(index, secure, out.string(), chosen, matching); break;
                }
            }
            if (run % 2 == 0) {
                b = read_seconds(address, sectors, burst, &burst_sum);
                s = read_seconds(address, sectors, secure, &secure_sum);
            } else {
                s = read_seconds(address, sectors, secure, &secure_sum);
                b = read_seconds(address, sectors, burst, &burst_sum);
            }
            if (b <= 0 || s <= 0 || rb <= 0 || rs <= 0 || rp <= 0 || burst_sum != secure_sum) {
                std::fprintf(stderr, "run %d: a read or rip failed, or the two reads differ\n", run + 1);
                return 1;
            }
            rip_ratios.push_back(rs / rb);
            proven_ratios.push_back(rp / rb);
            read_ratios.push_back(s / b);
            std::printf("  %s run %d: rip burst %.3f s, secure %.3f s (%.2f), secure with a matching record %.3f s "
                        "(%.2f); reading burst %.3f s, secure %.3f s (%.2f)\n",
                        drive_name, run + 1, rb, rs, rs / rb, rp, rp / rb, b, s, s / b);
        }
        std::printf("%s, %d sectors ripped (%s):\n", drive_name, sectors, g_wall_time ? "wall time" : "processor time");
        report("  rip, no AccurateRip record (goal <= 2.2)", rip_ratios);
        report("  rip, matching AccurateRip record", proven_ratios);
        report("  reading alone", read_ratios);
    }
    fs::remove_all(out, ec);
    dynlib::clear_overrides();
    reset_drive_layer();
    return 0;
}
