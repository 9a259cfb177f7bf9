// Reads a 74-minute audio disc (333 000 sectors) through libwnaspi32.so and a
// virtual drive with READ CD, ten sectors per request as a rip job does, and
// compares the time with reading the same bin file directly with fread: the
// ratio is the manager's cost (goal: at most 1.5). Then reads one 20-second
// track from a drive paced at 8x, which should take 20 / 8 = 2.5 s (within 5 %).
//
// The disc (about 783 MB) is written once into a folder (the first argument,
// else $TMPDIR/quillon-bench-disc) and reused by later runs.
#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/bench_disc.h"
#include "wnaspi32/aspi.h"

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
    FILE* in = std::fopen(bin.c_str(), "rb");
    if (!in) return -1;
    *sum = 0;
    size_t got;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0)
        *sum = checksum(buffer.data(), got, *sum);
    std::fclose(in);
    return seconds_since(start);
}

AspiExecuteCommand read_cd(uint8_t target, int lba, int count, uint8_t* buffer) {
    AspiExecuteCommand b;
    std::memset(&b, 0, sizeof b);
    b.command = ASPI_CMD_EXECUTE_SCSI;
    b.target = target;
    b.flags = ASPI_FLAG_DATA_IN;
    b.buffer = buffer;
    b.buffer_length = static_cast<uint32_t>(count * kSector);
    b.sense_length = ASPI_SENSE_LENGTH;
    b.cdb_length = 12;
    const uint8_t cdb[12] = {0xBE, 0, static_cast<uint8_t>(lba >> 24), static_cast<uint8_t>(lba >> 16),
                             static_cast<uint8_t>(lba >> 8), static_cast<uint8_t>(lba), 0, 0,
                             static_cast<uint8_t>(count), 0xF8, 0, 0};
    std::memcpy(b.cdb, cdb, sizeof cdb);
    return b;
}

// Reads sectors [first, first + count) from a drive, polling each request as
// the rip job does. Returns the seconds taken, or -1 on a failed request.
double read_drive(SendASPI32CommandFn send, uint8_t target, int first, int count, uint64_t* sum) {
    std::vector<uint8_t> buffer(kBlock * kSector);
    const auto start = Clock::now();
    *sum = 0;
    for (int lba = first; lba < first + count;) {
        const int n = first + count - lba >= kBlock ? kBlock : 1;
        AspiExecuteCommand block = read_cd(target, lba, n, buffer.data());
        send(&block);
        uint8_t status;
        while ((status = __atomic_load_n(&block.status, __ATOMIC_ACQUIRE)) == ASPI_STATUS_PENDING) {
        }
        if (status != ASPI_STATUS_COMPLETE) {
            std::fprintf(stderr, "READ CD at %d failed: status %u, sense key %u\n", lba, status,
                         block.sense[2] & 0x0Fu);
            return -1;
        }
        *sum = checksum(buffer.data(), static_cast<size_t>(n) * kSector, *sum);
        lba += n;
    }
    return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
    const char* tmp = std::getenv("TMPDIR");
    const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::path(tmp && *tmp ? tmp : "/tmp") / "quillon-bench-disc";
    if (!make_disc(dir)) {
        std::fprintf(stderr, "cannot write the disc image into %s\n", dir.c_str());
        return 1;
    }
    const std::string cue = quillon::bench::bench_disc_cue(dir).string();
    const std::string drives = "cue:" + cue + ";cue:" + cue + ",speed=8";
    ::setenv("QUILLON_VIRTUAL_DRIVES", drives.c_str(), 1);
    ::setenv("QUILLON_REAL_DRIVES", "0", 1);

    const std::string library = std::string(QUILLON_APP_DIR) + "/libwnaspi32.so";
    void* lib = ::dlopen(library.c_str(), RTLD_NOW);
    if (!lib) {
        std::fprintf(stderr, "%s\n", ::dlerror());
        return 1;
    }
    auto support = reinterpret_cast<GetASPI32SupportInfoFn>(::dlsym(lib, "GetASPI32SupportInfo"));
    auto send = reinterpret_cast<SendASPI32CommandFn>(::dlsym(lib, "SendASPI32Command"));
    if (!support || !send || (support() >> 8 & 0xFF) != ASPI_STATUS_COMPLETE) {
        std::fprintf(stderr, "the manager is not usable\n");
        return 1;
    }

    // Best of two passes each, the file first so that both read from the page cache.
    uint64_t file_sum = 0, drive_sum = 0;
    double file_s = 1e9, drive_s = 1e9;
    for (int pass = 0; pass < 2; ++pass) {
        const double f = read_file(quillon::bench::bench_disc_bin(dir), &file_sum);
        const double d = read_drive(send, 0, 0, kDiscSectors, &drive_sum);
        if (f < 0 || d < 0) return 1;
        file_s = std::min(file_s, f);
        drive_s = std::min(drive_s, d);
    }
    const double mb = double(kDiscSectors) * kSector / 1e6;
    std::printf("74-minute disc, %d sectors (%.0f MB), READ CD of %d sectors:\n", kDiscSectors, mb, kBlock);
    std::printf("  fread of the bin file      %7.3f s  (%6.0f MB/s)\n", file_s, mb / file_s);
    std::printf("  manager + virtual drive    %7.3f s  (%6.0f MB/s)\n", drive_s, mb / drive_s);
    std::printf("  ratio                      %7.3f    (goal <= 1.5)%s\n", drive_s / file_s,
                file_sum == drive_sum ? "" : "  DATA DIFFERS");

    uint64_t sum = 0;
    const double paced = read_drive(send, 1, 0, kFirstTrack, &sum);
    if (paced < 0) return 1;
    const double expected = double(kFirstTrack) / 75 / 8;
    std::printf("Track 1 (%d sectors, %.1f s of audio) at speed=8:\n", kFirstTrack, kFirstTrack / 75.0);
    std::printf("  elapsed %.3f s, expected %.3f s, deviation %+.1f %% (goal within 5 %%)\n", paced,
                expected, (paced / expected - 1) * 100);
    return file_sum == drive_sum ? 0 : 2;
}
