// Secure rips of a damaged disc against the burst rip of the same disc
// undamaged, on paced virtual drives whose far reads cost a seek: what a
// user waits for when a disc is scratched. Wall time of the real WAV job
// through the real drive-access manager, each figure against the burst rip:
//
// - clean, AccurateRip proves the tracks (the goal: at most 1.10 × burst):
//   each track read once and proven by the disc's own sums;
// - clean, no AccurateRip record: every sector read twice and compared;
// - 10 bad sectors, one in each of ten tracks (the first ten), each re-read
//   Retries times;
// - 1000 bad sectors: ten scratches of 100 sectors, skipped over and come
//   back to from their far side, their edges re-read.
//
// The damaged rips have the disc's sums too: the tracks the damage misses
// are proven by one read. The lookup is answered here, never over the
// network.
//
// build-dir/bench/bench_damaged_rip [folder] [--minutes N] [--speed N] [--seekms N] [--runs N]
// (defaults: 10 one-minute tracks, 16×, 20 ms a seek, 1 run). The disc is
// written once into the folder (else $TMPDIR/quillon-bench-damaged-disc).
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
#include "core/read_offset.h"
#include "drive/aspi_manager.h"
#include "drive/drive_state.h"
#include "drive/toc.h"
#include "platform/dynlib/dynlib.h"
#include "rip/rip_job.h"
#include "tests/rip/null_drive_window.h"
#include "tests/rip/rip_fakes.h"
#include "tests/support/accuraterip_records.h"
#include "verify/accuraterip.h"

namespace {

namespace fs = std::filesystem;
using namespace quillon;

struct Outcome {
    double seconds = -1;
    int unrecoverable = 0;
    int rereads = 0;
    int proven = 0;
};

// Rips every track of drive `index` to WAV files in `out` with the real job
// on this thread.
Outcome rip(int index, bool secure, const std::string& out, const ArLookup& lookup) {
    for (int i = 0; i < track_table().count(); ++i) track_table().track(i).selected.store(1);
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
    ctx.services.read_options = [secure](const DriveAddress&) {
        AudioReadOptions options;
        options.secure = secure;
        options.retries = kDefaultRetries;
        return options;
    };
    // The virtual drive reads without an offset, and the user said so.
    ctx.services.read_setup = [](const std::optional<DriveIdentity>&) {
        ReadSetup setup;
        setup.offset = 0;
        setup.offset_source = "user";
        return setup;
    };
    ctx.services.accuraterip_lookup = [lookup](const DiscIds&) { return lookup; };
    const auto start = std::chrono::steady_clock::now();
    rip_wav_mp3_thread(ctx);
    Outcome o;
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::error_code ec;
    for (const auto& file : fs::directory_iterator(out, ec)) fs::remove(file.path(), ec);
    if (!window.boxes.empty() || window.reports.empty()) {
        o.seconds = -1;
        return o;
    }
    for (const RipTrackReport& t : window.reports.back().tracks) {
        if (!t.complete) o.seconds = -1;
        o.unrecoverable += static_cast<int>(t.unrecoverable_lbas.size());
        o.rereads += t.rereads;
        o.proven += t.proven ? 1 : 0;
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path dir = bench::default_disc_folder("quillon-bench-damaged-disc");
    int minutes = 10, speed = 16, seekms = 20, runs = 1;
    bench::BenchArgs args(argv[0], &dir);
    args.number("--minutes", &minutes).number("--speed", &speed).number("--seekms", &seekms).number("--runs", &runs);
    if (const auto status = args.parse(argc, argv)) return *status;
    minutes = std::clamp(minutes, 10, 79);
    speed = std::clamp(speed, 1, 1000);
    seekms = std::max(seekms, 0);
    runs = std::max(runs, 1);
    const std::string name = "damaged-" + std::to_string(minutes);
    const fs::path bin = dir / (name + ".bin");
    std::error_code ec;
    if (fs::file_size(bin, ec) != uint64_t(minutes) * 4500 * 2352) {
        fs::create_directories(dir, ec);
        std::printf("Writing a %d-minute disc image into %s ...\n", minutes, dir.c_str());
        vdrive::write_audio_disc(dir.string(), name, std::vector<vdrive::AudioTrackSpec>(minutes, {4500}));
    }
    const std::vector<uint8_t> disc = bench::read_disc_bin(bin);
    if (disc.empty()) {
        std::fprintf(stderr, "cannot read %s\n", bin.c_str());
        return 1;
    }
    // Ten bad sectors: one 40 s into each of the first ten tracks. A
    // thousand: a scratch of 100 sectors 20 s into each of them.
    std::string ten = "bad=", thousand = "bad=";
    for (int t = 0; t < 10; ++t) {
        const int single = t * 4500 + 3000, scratch = t * 4500 + 1500;
        ten += (t ? "+" : "") + std::to_string(single);
        thousand += (t ? "+" : "") + std::to_string(scratch) + "-" + std::to_string(scratch + 99);
    }
    const std::string cue = "cue:" + (dir / (name + ".cue")).string();
    const std::string pacing = ",c2report=0,speed=" + std::to_string(speed) + ",seekms=" + std::to_string(seekms);
    const std::string drives = cue + pacing + ";" + cue + pacing + "," + ten + ";" + cue + pacing + "," + thousand;
    ::setenv("QUILLON_VIRTUAL_DRIVES", drives.c_str(), 1);
    ::setenv("QUILLON_REAL_DRIVES", "0", 1);
    dynlib::set_override("WNASPI32.DLL", QUILLON_APP_DIR "/libwnaspi32.so");
    test::NullDriveWindow window;
    if (!aspi_initialise(window) || drive_table().count() < 3) {
        std::fprintf(stderr, "drive-access manager: %s\n", aspi_status_text().c_str());
        return 1;
    }
    const int first = drive_table().count() - 3;
    track_table().clear();
    if (!read_toc(window, drive_table().drives[static_cast<size_t>(first)].address)) return 1;
    const ArLookup no_record{ArLookupStatus::not_in_database, {}};
    const ArLookup matching{ArLookupStatus::found, test::dbar_records_from_image(disc_layout(track_table()), disc)};
    std::printf("%d one-minute tracks at %dx, %d ms a seek, %d retries: wall time\n", minutes, speed, seekms,
                kDefaultRetries);

    const fs::path out = dir / "damaged-bench-out";
    fs::create_directories(out);
    const std::string folder = out.string() + "/";
    struct Rip {
        const char* what;
        int drive;
        bool secure;
        const ArLookup* lookup;
    };
    const Rip rips[] = {
        {"burst, clean disc", 0, false, &no_record},
        {"secure, clean disc, AccurateRip proves the tracks (goal <= 1.10)", 0, true, &matching},
        {"secure, clean disc, no AccurateRip record", 0, true, &no_record},
        {"secure, 10 bad sectors", 1, true, &matching},
        {"secure, 1000 bad sectors (10 scratches of 100)", 2, true, &matching},
    };
    for (int run = 0; run < runs; ++run) {
        double burst = 0;
        for (const Rip& r : rips) {
            const Outcome o = rip(first + r.drive, r.secure, folder, *r.lookup);
            if (o.seconds < 0) {
                std::fprintf(stderr, "run %d, %s: the rip failed\n", run + 1, r.what);
                return 1;
            }
            if (!r.secure) burst = o.seconds;
            std::printf("  run %d, %s: %.2f s (%.2f x burst), %d tracks proven by one read, %d unrecoverable "
                        "sectors, %d re-reads\n",
                        run + 1, r.what, o.seconds, o.seconds / burst, o.proven, o.unrecoverable, o.rereads);
            std::fflush(stdout);
        }
    }
    fs::remove_all(out, ec);
    dynlib::clear_overrides();
    reset_drive_layer();
    return 0;
}
