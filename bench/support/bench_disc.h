// The 74-minute disc image the benchmarks read: written once with the virtual
// drive's image writer (its default sample pattern) and reused while its bin
// file has the right size.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "vdrive/disc_image.h"

namespace quillon::bench {

inline constexpr int kBenchDiscSectors = 333000;  // 74 minutes
inline constexpr const char* kBenchDiscName = "bench-disc";

// Where a benchmark keeps its disc unless told otherwise: `name` in $TMPDIR
// (else /tmp).
inline std::filesystem::path default_disc_folder(const char* name) {
    const char* tmp = std::getenv("TMPDIR");
    return std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / name;
}

inline std::filesystem::path bench_disc_bin(const std::filesystem::path& dir) {
    return dir / (std::string(kBenchDiscName) + ".bin");
}
// A disc image's bin file, whole; empty when it cannot be read.
inline std::vector<uint8_t> read_disc_bin(const std::filesystem::path& path) {
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    std::error_code ec;
    bytes.resize(static_cast<size_t>(std::filesystem::file_size(path, ec)));
    if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
    std::fclose(f);
    return bytes;
}

inline std::filesystem::path bench_disc_cue(const std::filesystem::path& dir) {
    return dir / (std::string(kBenchDiscName) + ".cue");
}

// Writes the disc with `tracks` (their frames must add up to
// kBenchDiscSectors) unless it is already there; false when it cannot.
inline bool ensure_bench_disc(const std::filesystem::path& dir, const std::vector<vdrive::AudioTrackSpec>& tracks) {
    std::error_code ec;
    if (std::filesystem::exists(bench_disc_cue(dir)) &&
        std::filesystem::file_size(bench_disc_bin(dir), ec) == uint64_t{kBenchDiscSectors} * 2352)
        return true;
    std::filesystem::create_directories(dir, ec);
    std::printf("Writing a 74-minute disc image into %s ...\n", dir.c_str());
    try {
        vdrive::write_audio_disc(dir.string(), kBenchDiscName, tracks);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return false;
    }
    return true;
}

}  // namespace quillon::bench
