// Reads a 74-minute audio disc (333 000 sectors) through the drive layer
// (read_cd_sectors into shared memory, the transport, libwnaspi32.so and a
// virtual drive), ten sectors per request as a rip job does, and compares the
// time with reading the same bin file directly with plain read() calls of the
// same 23 520 bytes, side by side in every repeat: the ratio, as
// min/median/max, is the cost of the drive layer (goal: at most 1.5). Then
// reads one 20-second track from a drive paced at 8x, which should take
// 20 / 8 = 2.5 s (within 5 %).
//
// The disc (about 783 MB) is written once into a folder (the first argument,
// else $TMPDIR/quillon-bench-disc) and reused by later runs.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/bench_disc.h"
#include "bench/support/bench_args.h"
#include "bench/support/bench_stats.h"
#include "drive/aspi_manager.h"
#include "drive/audio_reader.h"
#include "drive/drive_state.h"
#include "platform/dynlib/dynlib.h"
#include "tests/rip/null_drive_window.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kSector = 2352;
constexpr int kDiscSectors = quillon::bench::kBenchDiscSectors;
constexpr int kFirstTrack = 1500;     // 20 seconds, the paced read
constexpr int kTracks = 10;
constexpr int kBlock = 10;            // sectors per READ CD

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Ten tracks: the 20-second paced one first, the rest of the disc split evenly.
bool make_disc(const fs::path& dir) {
    std::vector<quillon::vdrive::AudioTrackSpec> tracks{{kFirstTrack}};
    const int rest = (kDiscSectors - kFirstTrack) / (kTracks - 1);
    for (int t = 1; t < kTracks - 1; ++t) tracks.push_back({rest});
    tracks.push_back({kDiscSectors - kFirstTrack - rest * (kTracks - 2)});
    return quillon::bench::ensure_bench_disc(dir, tracks);
}

uint64_t checksum(const uint8_t* data, size_t length, uint64_t sum) {
    for (size_t i = 0; i < length; i += 64) sum = sum * 31 + data[i];
    return sum;
}

double read_file(const fs::path& bin, uint64_t* sum) {
    std::vector<uint8_t> buffer(kBlock * kSector);
    const auto start = Clock::now();
    const int in = ::open(bin.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return -1;
    *sum = 0;
    ssize_t got;
    while ((got = ::read(in, buffer.data(), buffer.size())) > 0)
        *sum = checksum(buffer.data(), static_cast<size_t>(got), *sum);
    ::close(in);
    return got < 0 ? -1 : seconds_since(start);
}

// Reads sectors [first, first + count) from drive `d` of the drive table as
// the rip job does: READ CD of 10 sectors (single sectors for the tail) into
// shared memory. Returns the seconds taken, or -1 on a failed request.
double read_drive(int d, int first, int count, uint64_t* sum) {
    quillon::PinnedBuffer buffer(kBlock * kSector);
    const quillon::DriveAddress address = quillon::drive_table().drives[static_cast<size_t>(d)].address;
    const auto start = Clock::now();
    *sum = 0;
    for (int lba = first; lba < first + count;) {
        const int n = first + count - lba >= kBlock ? kBlock : 1;
        const quillon::ScsiResult r =
            quillon::read_cd_sectors(address, lba, n, {buffer.data(), buffer.size()}, buffer.owner());
        if (!r.ok()) {
            std::fprintf(stderr, "READ CD at %d failed: %s\n", lba, r.describe().c_str());
            return -1;
        }
        *sum = checksum(buffer.data(), static_cast<size_t>(n) * kSector, *sum);
        lba += n;
    }
    return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    fs::path dir = quillon::bench::default_disc_folder("quillon-bench-disc");
    int repeats = 5;
    quillon::bench::BenchArgs args(argv[0], &dir);
    args.number("--repeats", &repeats);
    if (const auto status = args.parse(argc, argv)) return *status;
    repeats = std::max(1, repeats);
    if (!make_disc(dir)) {
        std::fprintf(stderr, "cannot write the disc image into %s\n", dir.c_str());
        return 1;
    }
    const std::string cue = quillon::bench::bench_disc_cue(dir).string();
    const std::string drives = "cue:" + cue + ";cue:" + cue + ",speed=8";
    ::setenv("QUILLON_VIRTUAL_DRIVES", drives.c_str(), 1);
    ::setenv("QUILLON_REAL_DRIVES", "0", 1);
    quillon::dynlib::set_override("WNASPI32.DLL", QUILLON_APP_DIR "/libwnaspi32.so");
    quillon::test::NullDriveWindow drive_window;
    if (!quillon::aspi_initialise(drive_window) || quillon::drive_table().count() != 2) {
        std::fprintf(stderr, "drive-access manager: %s%s\n", quillon::aspi_status_text().c_str(),
                     drive_window.errors.c_str());
        return 1;
    }
    // The table need not keep the list's order: the paced drive is the one
    // that takes longer for 20 sectors.
    int unpaced = 0;
    {
        uint64_t sum = 0;
        const double first = read_drive(0, 0, 20, &sum), second = read_drive(1, 0, 20, &sum);
        if (first < 0 || second < 0) return 1;
        unpaced = first <= second ? 0 : 1;
    }

    // Side by side in every repeat, after one pass of each that fills the
    // page cache.
    uint64_t file_sum = 0, drive_sum = 0;
    if (read_file(quillon::bench::bench_disc_bin(dir), &file_sum) < 0 ||
        read_drive(unpaced, 0, kDiscSectors, &drive_sum) < 0)
        return 1;
    std::vector<double> files, reads, ratios;
    for (int r = 0; r < repeats; ++r) {
        const double f = read_file(quillon::bench::bench_disc_bin(dir), &file_sum);
        const double d = read_drive(unpaced, 0, kDiscSectors, &drive_sum);
        if (f < 0 || d < 0) return 1;
        files.push_back(f);
        reads.push_back(d);
        ratios.push_back(d / f);
    }
    const double mb = double(kDiscSectors) * kSector / 1e6;
    const double file_s = quillon::bench::median(files), drive_s = quillon::bench::median(reads);
    std::printf("74-minute disc, %d sectors (%.0f MB), %d repeats, blocks of %d sectors:\n", kDiscSectors, mb,
                repeats, kBlock);
    std::printf("  read() of the bin file     %7.3f s  (%6.0f MB/s, median)\n", file_s, mb / file_s);
    std::printf("  drive layer + manager      %7.3f s  (%6.0f MB/s, median)%s\n", drive_s, mb / drive_s,
                file_sum == drive_sum ? "" : "  DATA DIFFERS");
    quillon::bench::print_spread("  ratio drive / read():", ratios, 1.5);

    uint64_t sum = 0;
    const double paced = read_drive(1 - unpaced, 0, kFirstTrack, &sum);
    if (paced < 0) return 1;
    const double expected = double(kFirstTrack) / 75 / 8;
    std::printf("Track 1 (%d sectors, %.1f s of audio) at speed=8:\n", kFirstTrack, kFirstTrack / 75.0);
    std::printf("  elapsed %.3f s, expected %.3f s, deviation %+.1f %% (goal within 5 %%)\n", paced,
                expected, (paced / expected - 1) * 100);
    return file_sum == drive_sum ? 0 : 2;
}
