// FLAC, Ogg Vorbis and MP3 rips from a virtual drive through the real
// drive-access manager, decoded back and checked with the users' own tools
// (flac, metaflac, ogginfo, oggdec, mpg123). The disc holds test tones, so
// lossy results can be compared by their signal-to-noise ratio.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "drive/aspi_manager.h"
#include "drive/drive_state.h"
#include "drive/toc.h"
#include "platform/dynlib/dynlib.h"
#include "rip/compression_settings.h"
#include "rip/flac_output.h"
#include "rip/rip_job.h"
#include "rip/naming.h"
#include "rip_fakes.h"
#include "tests/rip/null_drive_window.h"
#include "tests/support/temp_home.h"
#include "tests/support/rip_job_context.h"
#include "tests/support/virtual_drive_layer.h"
#include "vdrive/disc_image.h"
#include "verify/sha256.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::run_command;

// A 13-second track, one shorter than a read (tail mode only) and one of 25
// sectors (10, 10 and five single sectors).
const std::vector<vdrive::AudioTrackSpec> kTracks = {{1000}, {7}, {25}};
constexpr int kBadLba = 600;  // unreadable on the second drive, in track 1
constexpr double kPi = 3.14159265358979323846;

// Track t: a tone of 440 * (t + 1) Hz on the left, 1.5 times that on the
// right, at about a third of full scale.
int16_t tone_sample(int track, size_t frame, int channel) {
    const double f = 440.0 * (track + 1) * (channel ? 1.5 : 1.0);
    return static_cast<int16_t>(std::lround(10000.0 * std::sin(2 * kPi * f * static_cast<double>(frame) / 44100.0)));
}

uint8_t tone_byte(int track, size_t offset) {
    const auto v = static_cast<uint16_t>(tone_sample(track, offset / 4, static_cast<int>(offset / 2 % 2)));
    return static_cast<uint8_t>(offset % 2 ? v >> 8 : v);
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// Interleaved 16-bit little-endian samples as numbers.
std::vector<int16_t> samples_of(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return out;
}

// Signal-to-noise ratio in dB of `decoded` against `source` (interleaved
// stereo), over the frames both hold after shifting `decoded` by the lag (in
// frames, 0 to max_lag) that fits best; the lag found goes to *lag.
double snr_db(const std::vector<int16_t>& source, const std::vector<int16_t>& decoded, int max_lag, int* lag) {
    const size_t probe = std::min<size_t>(source.size(), 2 * 20000);
    double best = -1;
    int best_lag = 0;
    for (int l = 0; l <= max_lag; ++l) {
        const size_t shift = 2 * static_cast<size_t>(l);
        if (shift + probe > decoded.size()) break;
        double err = 0;
        for (size_t i = 0; i < probe; i += 2) {
            const double d = source[i] - decoded[i + shift];
            err += d * d;
        }
        if (best < 0 || err < best) best = err, best_lag = l;
    }
    *lag = best_lag;
    const size_t shift = 2 * static_cast<size_t>(best_lag);
    const size_t n = std::min(source.size(), decoded.size() - std::min(decoded.size(), shift));
    double signal = 0, noise = 0;
    for (size_t i = 0; i < n; ++i) {
        signal += static_cast<double>(source[i]) * source[i];
        const double d = source[i] - decoded[i + shift];
        noise += d * d;
    }
    return 10 * std::log10(signal / std::max(noise, 1.0));
}

// Frequency of the left channel from its rising zero crossings.
double left_frequency(const std::vector<int16_t>& pcm, int rate) {
    int crossings = 0;
    for (size_t i = 2; i < pcm.size(); i += 2) crossings += pcm[i - 2] < 0 && pcm[i] >= 0;
    return crossings * static_cast<double>(rate) / static_cast<double>(pcm.size() / 2);
}

class EncodersE2e : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        disc_dir = test::make_temp_dir("disc");
        cue = vdrive::write_audio_disc(disc_dir, "disc", kTracks, tone_byte);
        bin = read_file(disc_dir + "/disc.bin");
        const std::string drives =
            "cue:" + cue + ";cue:" + cue + ",bad=" + std::to_string(kBadLba) + "-" + std::to_string(kBadLba);
        dynlib::set_override("lame_enc.dll", QUILLON_APP_DIR "/liblame_enc.so");
        started = test::start_virtual_drive_layer(drives);
    }
    static void TearDownTestSuite() { test::stop_virtual_drive_layer(); }

    void SetUp() override {
        ASSERT_TRUE(started);
        ASSERT_GE(drive_table().count(), 2);
        out_dir = test::make_temp_dir("out");
        use_drive(0);
        window.artist_text = "The Testers";
        window.album_text = "Tones";
        window.year_text = "2024";
        set_compression_settings(CompressionSettings{});
        // Each format's own writing; the loudness tags added after the
        // album have their own tests (loudness_e2e_test.cpp).
        settings["ReplayGain/Enabled"] = "false";
    }

    void use_drive(int n) {
        const int index = drive_table().count() - 2 + n;
        test::NullDriveWindow drive_window;
        track_table().clear();
        ASSERT_TRUE(read_toc(drive_window, drive_table().drives[static_cast<size_t>(index)].address));
        ASSERT_EQ(track_table().count(), static_cast<int>(kTracks.size()));
        window.drive = index;
    }

    // Starts the job of `format` as the window does and waits for its end.
    // Settings come from `settings` (missing keys: their defaults).
    void rip(RipFormat format, int lanes = 0) {
        RipJobContext ctx = test::window_rip_context(stop, window, out_dir);
        ctx.encoder_lanes = lanes;
        ctx.services.language_text = [](int n) { return "entry " + std::to_string(n); };
        ctx.services.read_setting = [this](const std::string& section, const std::string& key) {
            const auto it = settings.find(section + "/" + key);
            if (it != settings.end()) return it->second;
            for (const CompressionKey& k : compression_keys())
                if (section == k.section && key == k.key) return std::string(k.default_value);
            return std::string();
        };
        std::promise<int> done;
        auto finished = done.get_future();
        ctx.on_finished = [&done](int result) { done.set_value(result); };
        stop = 0;
        start_rip_job(format, std::move(ctx));
        ASSERT_EQ(finished.wait_for(std::chrono::seconds(120)), std::future_status::ready);
        EXPECT_EQ(finished.get(), 0);
    }

    std::string path(int i, const char* ext) const {
        char name[64];
        std::snprintf(name, sizeof name, "/%02d - %s.%s", i + 1, track_table().track(i).title.c_str(), ext);
        return out_dir + name;
    }

    static std::vector<uint8_t> bin_audio(int i, int sectors) {
        const size_t offset = static_cast<size_t>(track_table().track(i).start_lba()) * kBytesPerFrame;
        return std::vector<uint8_t>(bin.begin() + static_cast<long>(offset),
                                    bin.begin() + static_cast<long>(offset + static_cast<size_t>(sectors) * kBytesPerFrame));
    }

    // Runs a command that must succeed; returns its output (with stderr).
    static std::string must_run(const std::string& command) {
        int status = 0;
        const std::string out = run_command(command + " 2>&1", status);
        EXPECT_EQ(status, 0) << command << "\n" << out;
        return out;
    }

    // The FLAC stream of a file (without the trailing ID3v1 tag when
    // `tagged`) is accepted by `flac -t` and decodes to `expected` exactly.
    void expect_flac(const std::string& file, const std::vector<uint8_t>& expected, bool tagged) {
        auto bytes = read_file(file);
        ASSERT_GT(bytes.size(), 128u) << file;
        if (tagged) {
            ASSERT_EQ(std::string(bytes.end() - 128, bytes.end() - 125), "TAG");
            bytes.resize(bytes.size() - 128);
        }
        const std::string stream = out_dir + "/stream.flac";
        std::ofstream(stream, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                       static_cast<std::streamsize>(bytes.size()));
        must_run("flac -t -s " + quoted(stream));
        must_run("flac -d -s -f --force-raw-format --endian=little --sign=signed -o " + quoted(out_dir + "/raw") +
                 " " + quoted(stream));
        const auto raw = read_file(out_dir + "/raw");
        EXPECT_EQ(raw.size(), expected.size());
        EXPECT_TRUE(raw == expected) << file << " decodes to other samples";
    }

    static inline std::string disc_dir, cue;
    static inline std::vector<uint8_t> bin;
    static inline bool started = false;
    std::string out_dir;
    std::map<std::string, std::string> settings;
    std::atomic<uint8_t> stop{0};
    test::FakeRipWindow window;
};

TEST_F(EncodersE2e, FlacHasTheFlacToolsBlocksAndNoId3v1Unless) {
    window.genre = "Jazz";
    settings["Flac/Compression"] = "Level 8";  // finds "Level 8 (Best)"
    rip(RipFormat::flac);
    EXPECT_TRUE(window.boxes.empty());
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The file as written, whole: nothing follows the stream.
        expect_flac(path(i, "flac"), bin_audio(i, kTracks[static_cast<size_t>(i)].frames), false);
        const auto bytes = read_file(path(i, "flac"));
        EXPECT_NE(std::string(bytes.end() - 128, bytes.end() - 125), "TAG");
        EXPECT_EQ(track_table().track(i).selected.load(), 0);
    }
    // STREAMINFO, SEEKTABLE (588 000 samples: points at 0 and 10 s, the
    // latter at the start of the 4608-sample frame holding it), the
    // comments, 8 KiB of PADDING, as `flac` writes them.
    const std::string blocks = must_run("metaflac --list " + quoted(path(0, "flac")));
    const size_t seek = blocks.find("type: 3 (SEEKTABLE)"), comments = blocks.find("type: 4 (VORBIS_COMMENT)"),
                 padding = blocks.find("type: 1 (PADDING)");
    ASSERT_NE(padding, std::string::npos) << blocks;
    EXPECT_TRUE(seek < comments && comments < padding) << blocks;
    EXPECT_NE(blocks.find("seek points: 2"), std::string::npos) << blocks;
    EXPECT_NE(blocks.find("point 1: sample_number=437760"), std::string::npos) << blocks;
    EXPECT_NE(blocks.find("length: 8192", padding), std::string::npos) << blocks;
    const std::string list = must_run("metaflac --list --block-type=VORBIS_COMMENT " + quoted(path(2, "flac")));
    const std::string title = "TITLE=" + track_table().track(2).title;
    for (const char* c : {title.c_str(), "ARTIST=The Testers", "ALBUM=Tones", "DATE=2024", "GENRE=Jazz",
                          "TRACKNUMBER=3", "COMMENT=Created by Quillon"})
        EXPECT_NE(list.find(c), std::string::npos) << c << " in\n" << list;

    // Who relies on the old layout asks for the ID3v1 tag after the stream.
    // A genre not in the ID3v1 table stays text in the comments, and is no
    // genre (255) in the ID3v1 tag.
    settings["Flac/ID3v1"] = "1";
    window.genre = "Zydeco";
    // A compilation's track: its own artist, the disc's as album artist.
    track_table().track(0).artist = "Guest \xC3\x89toile";
    for (int i = 0; i < 3; ++i) track_table().track(i).selected = 1;
    rip(RipFormat::flac);
    expect_flac(path(0, "flac"), bin_audio(0, kTracks[0].frames), true);
    TagRecord tag;
    ASSERT_TRUE(Id3TagFile(path(0, "flac")).read_tag(tag));
    EXPECT_EQ(tag_text(tag.artist), "Guest \xC9toile");
    EXPECT_EQ(tag_text(tag.comment), "Created by Quillon");
    EXPECT_EQ(tag.track, 1);
    EXPECT_EQ(tag.genre, 255);
    const std::string zydeco = must_run("metaflac --list --block-type=VORBIS_COMMENT " + quoted(out_dir + "/stream.flac"));
    for (const char* c : {"GENRE=Zydeco", "ARTIST=Guest \xC3\x89toile", "ALBUMARTIST=The Testers"})
        EXPECT_NE(zydeco.find(c), std::string::npos) << c << " in\n" << zydeco;
    track_table().track(0).artist.clear();
}

// Files in the output folder whose name holds `part` (temporaries are
// ".<name>.quillon-tmp-XXXXXX").
int files_named_with(const std::string& folder, const std::string& part) {
    int n = 0;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.path().filename().string().find(part) != std::string::npos) ++n;
    return n;
}

// A stop or a sector that cannot be read leaves nothing that looks finished:
// no stream under the track's name, no temporary beside it, and the track
// keeps its mark so that it is ripped again.
TEST_F(EncodersE2e, FlacStopAndReadErrorLeaveNoUnfinishedStream) {
    window.on_redraw = [&](int i) {
        if (i == 0 && track_table().track(0).progress.load() == 50) stop = 1;
    };
    rip(RipFormat::flac);
    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_EQ(window.boxes[0].text, "entry 58");
    EXPECT_FALSE(fs::exists(path(0, "flac")));
    EXPECT_FALSE(fs::exists(path(1, "flac")));
    EXPECT_EQ(files_named_with(out_dir, ".quillon-tmp-"), 0);

    window.boxes.clear();
    window.on_redraw = nullptr;
    use_drive(1);
    track_table().track(0).selected = 1;
    rip(RipFormat::flac);
    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_EQ(window.boxes[0].text, "entry 59");
    EXPECT_FALSE(fs::exists(path(0, "flac")));
    EXPECT_EQ(files_named_with(out_dir, ".quillon-tmp-"), 0);
    EXPECT_EQ(track_table().track(0).selected.load(), 1);
}

TEST_F(EncodersE2e, OggAtQualityFiveDecodesToTheTrackWithItsComments) {
    rip(RipFormat::ogg);
    EXPECT_TRUE(window.boxes.empty());
    std::string serials;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(track_table().track(i).selected.load(), 0);
        const std::string info = must_run("ogginfo " + quoted(path(i, "ogg")));
        EXPECT_EQ(info.find("WARNING"), std::string::npos) << info;
        const size_t at = info.find("serial: ");
        ASSERT_NE(at, std::string::npos) << info;
        const std::string serial = info.substr(at, 18);
        EXPECT_EQ(serials.find(serial), std::string::npos) << "a new serial number per track";
        serials += serial;
        must_run("oggdec -Q -R -o " + quoted(out_dir + "/raw") + " " + quoted(path(i, "ogg")));
        const auto source = samples_of(bin_audio(i, kTracks[static_cast<size_t>(i)].frames));
        const auto decoded = samples_of(read_file(out_dir + "/raw"));
        EXPECT_EQ(decoded.size(), source.size());
        if (i == 0) {
            int lag = 0;
            EXPECT_GT(snr_db(source, decoded, 10, &lag), 20.0);
            EXPECT_EQ(lag, 0);
        }
    }
    // The comments in their order; the artist field is the album artist of
    // every track; no genre selected is no genre comment, and a job without
    // disc tags writes none of theirs.
    const std::string comments = must_run("vorbiscomment -l " + quoted(path(0, "ogg")));
    const std::string expected = "ENCODER=Quillon V 1.9\nCOMMENT=Created by Quillon\nTITLE=" +
                                 track_table().track(0).title +
                                 "\nARTIST=The Testers\nALBUMARTIST=The Testers\nALBUM=Tones\nDATE=2024\n"
                                 "TRACKNUMBER=1\nTRACKTOTAL=3\n";
    EXPECT_EQ(comments, expected);
}

TEST_F(EncodersE2e, OggAtAnotherRateIsResampledAndPlaysAtTheRightPitch) {
    settings["Ogg/Frequency"] = "22050";
    rip(RipFormat::ogg);
    EXPECT_TRUE(window.boxes.empty());
    const std::string info = must_run("ogginfo " + quoted(path(0, "ogg")));
    EXPECT_NE(info.find("Rate: 22050"), std::string::npos) << info;
    must_run("oggdec -Q -R -o " + quoted(out_dir + "/raw") + " " + quoted(path(0, "ogg")));
    const auto decoded = samples_of(read_file(out_dir + "/raw"));
    // 1000 sectors of 588 frames at half the rate.
    EXPECT_NEAR(static_cast<double>(decoded.size() / 2), 294000.0, 64.0);
    EXPECT_NEAR(left_frequency(decoded, 22050), 440.0, 2.0);
}

TEST_F(EncodersE2e, OggModeTheEncoderRefusesEndsTheJobNamingTheSettings) {
    settings["Ogg/QUALITY"] = "0";
    settings["Ogg/Frequency"] = "8000";
    settings["Ogg/Bitrate"] = "320";
    rip(RipFormat::ogg);
    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_NE(window.boxes[0].text.find("average bit rate 320 kbit/s at 8000 Hz"), std::string::npos)
        << window.boxes[0].text;
    EXPECT_EQ(window.boxes[0].icon, RipIcon::error);
    EXPECT_FALSE(fs::exists(path(0, "ogg")));
    EXPECT_EQ(track_table().track(0).selected.load(), 1);
}

TEST_F(EncodersE2e, OggStopAndReadErrorLeaveNoUnfinishedStream) {
    window.on_redraw = [&](int i) {
        if (i == 0 && track_table().track(0).progress.load() == 50) stop = 1;
    };
    rip(RipFormat::ogg);
    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_FALSE(fs::exists(path(0, "ogg")));
    EXPECT_EQ(files_named_with(out_dir, ".quillon-tmp-"), 0);
    EXPECT_EQ(track_table().track(0).selected.load(), 1);

    window.boxes.clear();
    window.on_redraw = nullptr;
    use_drive(1);
    rip(RipFormat::ogg);
    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_EQ(window.boxes[0].text, "entry 59");
    EXPECT_FALSE(fs::exists(path(0, "ogg")));
    EXPECT_EQ(files_named_with(out_dir, ".quillon-tmp-"), 0);
    EXPECT_EQ(track_table().track(0).selected.load(), 1);
}

// A disk that fills up (the file-size limit stands in for it: every write
// past it fails with EFBIG) or a file that cannot be put in place (a folder
// holds its name): the job ends with a message naming the file, the track
// keeps its mark, nothing unfinished is left under its name or beside it,
// the first track's file stays whole and the third is never made.
TEST_F(EncodersE2e, AFullDiskOrAnUncreatableFileEndsTheJobNamingTheFile) {
    const struct {
        RipFormat format;
        const char* ext;
    } formats[] = {{RipFormat::flac, "flac"}, {RipFormat::ogg, "ogg"}, {RipFormat::mp3, "mp3"}};
    for (const auto& f : formats) {
        for (const bool full : {true, false}) {
            SCOPED_TRACE(std::string(f.ext) + (full ? " full" : " folder in the way"));
            out_dir = test::make_temp_dir("out");
            window.boxes.clear();
            for (int i = 0; i < 3; ++i) track_table().track(i).selected = 1;
            const std::string bad = path(1, f.ext);
            struct rlimit old {};
            ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
            const auto previous = std::signal(SIGXFSZ, SIG_IGN);
            if (full) {
                // The first track's stream fits; the second one's does not.
                window.on_redraw = [&](int i) {
                    if (i == 0 && track_table().track(0).selected.load() == 0) {
                        struct rlimit small = old;
                        small.rlim_cur = 4096;
                        ::setrlimit(RLIMIT_FSIZE, &small);
                    }
                };
            } else {
                fs::create_directories(bad);
            }
            // The limit comes as the first track is marked: one track at a
            // time, so that the later ones are still to be written then.
            rip(f.format, full ? 1 : 0);
            ::setrlimit(RLIMIT_FSIZE, &old);
            std::signal(SIGXFSZ, previous);
            window.on_redraw = nullptr;
            ASSERT_EQ(window.boxes.size(), 1u);
            EXPECT_EQ(window.boxes[0].icon, RipIcon::error);
            // The track that failed: the second, or with an encoder that
            // runs behind the reading, a later one. It and the tracks after
            // it keep their marks and leave no file; the ones before are done.
            int failed = 0;
            while (failed < 3 && track_table().track(failed).selected.load() == 0) ++failed;
            ASSERT_GE(failed, 1);
            ASSERT_LT(failed, 3);
            if (!full) {
                EXPECT_EQ(failed, 1);
            }
            EXPECT_NE(window.boxes[0].text.find(path(failed, f.ext)), std::string::npos) << window.boxes[0].text;
            for (int i = failed; i < 3; ++i) {
                EXPECT_EQ(track_table().track(i).selected.load(), 1) << i;
                if (full || i != failed) {
                    EXPECT_FALSE(fs::exists(path(i, f.ext))) << i;
                }
            }
            EXPECT_EQ(files_named_with(out_dir, ".quillon-tmp-"), 0);
            if (f.format == RipFormat::flac) expect_flac(path(0, "flac"), bin_audio(0, 1000), false);
            if (f.format == RipFormat::ogg) must_run("ogginfo " + quoted(path(0, "ogg")));
            if (f.format == RipFormat::mp3) must_run("mpg123 -q -t " + quoted(path(0, "mp3")));
        }
    }
}

// One MP3 frame of MPEG-1 layer III.
constexpr long kMp3Frame = 1152;

// The length of the ID3v2 tag at the start of a file (header, frames,
// padding, footer); 0 when it starts with none.
size_t id3v2_length(const std::vector<uint8_t>& b) {
    if (b.size() < 10 || std::string(b.begin(), b.begin() + 3) != "ID3") return 0;
    const size_t size = static_cast<size_t>((b[6] & 0x7F) << 21 | (b[7] & 0x7F) << 14 | (b[8] & 0x7F) << 7 | (b[9] & 0x7F));
    return 10 + size + ((b[5] & 0x10) ? 10 : 0);
}

// The first 64 bytes of the MPEG stream, which starts right behind the ID3v2
// tag: its first frame carries the Info or Xing header.
std::string first_frame_head(const std::vector<uint8_t>& bytes) {
    const size_t start = id3v2_length(bytes);
    if (start + 64 > bytes.size()) return {};
    return std::string(bytes.begin() + static_cast<long>(start), bytes.begin() + static_cast<long>(start) + 64);
}

// The bit rates (kbit/s) of the MPEG-1 layer III frames of a file, the first
// (information) frame included, walking frame by frame from the end of the
// ID3v2 tag (where the first frame must start) to the ID3v1 tag.
std::vector<int> mp3_frame_bitrates(const std::vector<uint8_t>& bytes) {
    static constexpr int kKbps[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    std::vector<int> out;
    size_t pos = id3v2_length(bytes);
    while (pos + 4 <= bytes.size() && bytes[pos] == 0xFF && (bytes[pos + 1] & 0xFE) == 0xFA) {
        const int kbps = kKbps[bytes[pos + 2] >> 4];
        if (kbps == 0 || (bytes[pos + 2] >> 2 & 3) != 0) break;  // 44100 Hz only
        out.push_back(kbps);
        pos += static_cast<size_t>(144000 * kbps / 44100 + (bytes[pos + 2] >> 1 & 1));
    }
    return out;
}

TEST_F(EncodersE2e, Mp3AtTheDefaultsDecodesCloseToTheSourceAndCarriesItsTag) {
    track_table().track(0).title = "A title that is longer than twenty-eight characters";
    window.artist_text = "Bj\xC3\xB6rk \xE6\x97\xA5";  // "Björk 日"
    rip(RipFormat::mp3);
    EXPECT_TRUE(window.boxes.empty());
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(track_table().track(i).selected.load(), 0);
        must_run("mpg123 -q -t " + quoted(path(i, "mp3")));
        // Constant bit rate: the lame tool's "Info" frame, the samples exact.
        const auto bytes = read_file(path(i, "mp3"));
        EXPECT_GT(id3v2_length(bytes), 0u);
        EXPECT_NE(first_frame_head(bytes).find("Info"), std::string::npos);
        const auto rates = mp3_frame_bitrates(bytes);
        EXPECT_EQ(std::set<int>(rates.begin(), rates.end()), std::set<int>{160});
        must_run("mpg123 -q -s " + quoted(path(i, "mp3")) + " > " + quoted(out_dir + "/raw"));
        EXPECT_EQ(read_file(out_dir + "/raw").size(), bin_audio(i, kTracks[static_cast<size_t>(i)].frames).size());
    }
    must_run("mpg123 -q -s " + quoted(path(0, "mp3")) + " > " + quoted(out_dir + "/raw"));
    const auto source = samples_of(bin_audio(0, 1000));
    const auto decoded = samples_of(read_file(out_dir + "/raw"));
    ASSERT_EQ(decoded.size(), source.size());  // 588 000 samples of 588 000
    int lag = 0;
    EXPECT_GT(snr_db(source, decoded, 200, &lag), 20.0);
    EXPECT_LE(lag, 2);

    TagRecord tag;
    ASSERT_TRUE(Id3TagFile(path(0, "mp3")).read_tag(tag));
    EXPECT_EQ(tag_text(tag.title), "A title that is longer than ");
    EXPECT_EQ(tag_text(tag.album), "Tones");
    EXPECT_EQ(tag_text(tag.year), "2024");
    EXPECT_EQ(tag_text(tag.comment), "Created by Quillon !");
    EXPECT_EQ(tag.track, 1);
    EXPECT_EQ(tag.genre, 255);  // no genre selected: no genre
    // ISO-8859-1, as readers take ID3v1 texts; "?" for what it cannot hold.
    EXPECT_EQ(tag_text(tag.artist), "Bj\xF6rk ?");
    const std::string id3 = must_run("id3v2 -l " + quoted(path(1, "mp3")));
    EXPECT_NE(id3.find("Artist: Bj\xF6rk ?"), std::string::npos) << id3;
    EXPECT_NE(id3.find("Genre: Unknown (255)"), std::string::npos) << id3;
}

TEST_F(EncodersE2e, Mp3VbrAtItsDefaultsUsesARangeAndDecodesToTheTrackLength) {
    const struct {
        const char* name;
        std::string bitrate, vbr_bitrate;
        int highest;  // the highest frame bit rate the range permits
        bool varies;
    } cases[] = {
        // The untouched 160/160 defaults: LAME's range, really variable.
        {"defaults", "160", "160", 320, true},
        // A range the user chose is kept (LAME goes below the minimum only
        // where the signal needs less).
        {"user range", "128", "192", 192, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CompressionSettings s;
        s.mp3.vbr = true;  // "Write VBR header" stays at its default, on
        s.mp3.bitrate = c.bitrate;
        s.mp3.vbr_bitrate = c.vbr_bitrate;
        set_compression_settings(s);
        rip(RipFormat::mp3);
        EXPECT_TRUE(window.boxes.empty());
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            must_run("mpg123 -q -t " + quoted(path(i, "mp3")));
            must_run("mpg123 -q -s " + quoted(path(i, "mp3")) + " > " + quoted(out_dir + "/raw"));
            EXPECT_EQ(read_file(out_dir + "/raw").size(),
                      bin_audio(i, kTracks[static_cast<size_t>(i)].frames).size());
        }
        const auto bytes = read_file(path(0, "mp3"));
        EXPECT_NE(first_frame_head(bytes).find("Xing"), std::string::npos);
        auto rates = mp3_frame_bitrates(bytes);
        ASSERT_GT(rates.size(), 500u);
        rates.erase(rates.begin());  // the Xing frame
        const std::set<int> used(rates.begin(), rates.end());
        EXPECT_LE(*used.rbegin(), c.highest);
        if (c.varies) {
            EXPECT_GE(used.size(), 3u);
        }
        must_run("mpg123 -q -s " + quoted(path(0, "mp3")) + " > " + quoted(out_dir + "/raw"));
        const auto source = samples_of(bin_audio(0, 1000));
        const auto decoded = samples_of(read_file(out_dir + "/raw"));
        ASSERT_EQ(decoded.size(), source.size());
        int lag = 0;
        EXPECT_GT(snr_db(source, decoded, 200, &lag), 20.0);
        EXPECT_LE(lag, 2);
    }
}

// A stop or a read error ends the stream with its information frame on the
// temporary file, which is then removed: nothing under the track's name, no
// temporary left, and the track keeps its mark.
TEST_F(EncodersE2e, Mp3StopAndReadErrorLeaveNoUnfinishedFile) {
    for (int drive : {0, 1}) {
        SCOPED_TRACE(drive);
        use_drive(drive);
        window.boxes.clear();
        window.on_redraw = [&](int i) {
            if (drive == 0 && i == 0 && track_table().track(0).progress.load() == 50) stop = 1;
        };
        for (int i = 0; i < 3; ++i) track_table().track(i).selected = 1;
        rip(RipFormat::mp3);
        window.on_redraw = nullptr;
        ASSERT_EQ(window.boxes.size(), 1u);
        EXPECT_EQ(window.boxes[0].text, drive == 0 ? "entry 58" : "entry 59");
        EXPECT_FALSE(fs::exists(path(0, "mp3")));
        EXPECT_EQ(files_named_with(out_dir, ".quillon-tmp-"), 0);
        EXPECT_EQ(track_table().track(0).selected.load(), 1);
    }
}

// Tags as mutagen reads them (tests/rip/dump_tags.py): a reader nobody here
// wrote. The system's Python, for which Debian's python3-mutagen is
// installed (another python3 may come first on the path).
nlohmann::json read_tags(const std::string& file) {
    int status = 0;
    const std::string out =
        run_command("/usr/bin/python3 " QUILLON_SOURCE_DIR "/tests/rip/dump_tags.py " + quoted(file), status);
    EXPECT_EQ(status, 0) << file << "\n" << out;
    nlohmann::json j = nlohmann::json::parse(out, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << out;
    return j;
}

// A picture made by ImageMagick: `image` such as "-size 8x6 gradient:red-blue",
// `format` "jpg" or "png24" (8-bit RGB).
std::shared_ptr<const CoverPicture> make_cover(const std::string& image, const std::string& format,
                                               const std::string& mime) {
    int status = 0;
    const std::string out = run_command("convert " + image + " " + format + ":-", status);
    EXPECT_EQ(status, 0);
    auto cover = std::make_shared<CoverPicture>();
    cover->bytes.assign(out.begin(), out.end());
    cover->mime = mime;
    return cover;
}

std::string file_text(const std::string& path) {
    const auto bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

// A whole DiscTags (disc 2 of 3, ISRCs and MusicBrainz ids for the first two
// tracks only, several artist ids), a compilation's first track, UTF-8
// texts beyond ISO-8859-1; then a PNG cover with a release date of another
// year and no disc number; then no DiscTags at all and empty fields. Every
// format's files, read back by mutagen, carry exactly the fields given and no
// empty one; the cover is embedded and written once beside the tracks; the
// files pass flac -t, ogginfo and mpg123 -t and decode to the disc's samples;
// the rip log names the ISRCs and the catalogue number.
TEST_F(EncodersE2e, DiscTagsReadBackExactlyInEveryFormat) {
    using nlohmann::json;
    const std::string title0 = "J\xC3\xB3ga \xE6\x9D\xB1\xE4\xBA\xAC";  // "Jóga 東京"
    const std::string artist = "Bj\xC3\xB6rk";                          // "Björk"
    const std::string guest = "Guest \xC3\x89toile";
    const std::string album = "\xE6\x9D\xB1\xE4\xBA\xAC Tones";  // "東京 Tones"
    const std::string album_id = "f1afec0b-26dd-3db5-9aa1-c91229a74a24";
    const std::string disc_id = "lwHl8fGzJyLXQR33ug60E8jhf4k-";
    const std::vector<std::string> album_artist_ids = {"87c5dedd-371d-4a53-9f7f-80522fb7f3cb",
                                                       "0383dadf-2a4e-4d10-a46a-e9e041da8eb3"};
    DiscTags full;
    full.disc_number = 2;
    full.disc_count = 3;
    full.catalog = "0724384960650";
    full.musicbrainz_disc_id = disc_id;
    full.musicbrainz_album_id = album_id;
    full.musicbrainz_album_artist_ids = album_artist_ids;
    full.date = "2024-05-17";
    full.tracks = {
        {"GBAYE2400001", "5f3bd29a-1d0c-4b34-a4e4-6a0b4e1d1c01", "9d6a1e3e-2f8b-3c8e-9d1e-1a2b3c4d5e01",
         {"87c5dedd-371d-4a53-9f7f-80522fb7f3cb", "11111111-2222-3333-4444-555555555555"}, guest, "Ãtoile, Guest"},
        {"GBAYE2400002", "5f3bd29a-1d0c-4b34-a4e4-6a0b4e1d1c02", "", {"87c5dedd-371d-4a53-9f7f-80522fb7f3cb"},
         artist, "BjÃ¶rk"},
    };
    // The release's further fields, as the common taggers name them.
    full.album_artist = artist;
    full.album_artist_sort = "BjÃ¶rk";
    full.release_country = "IS";
    full.barcode = "5016958099920";
    full.labels = {"One Little Independent", "Bad Taste"};
    full.catalog_numbers = {"TPLP1CD", "BT-1"};
    full.musicbrainz_release_group_id = "34b8ec02-3e4f-4d9b-a8b6-8e9b0e6a1f2c";
    full.release_types = {"album", "live"};
    full.release_status = "official";
    full.original_date = "1993-07-05";
    full.disc_subtitle = "ReykjavÃ­k";
    full.media = "CD";
    full.script = "Latn";
    full.genres = {"jazz", "art pop", "electronic"};
    // The PNG is noise of about 600 kB: a comment header of many Ogg pages,
    // an ID3v2 tag that moves the stream far.
    const auto jpeg = make_cover("-size 8x6 gradient:red-blue", "jpg", "image/jpeg");
    const auto png = make_cover("-size 500x400 xc:gray +noise Random", "png24", "image/png");
    ASSERT_GT(jpeg->bytes.size(), 100u);
    ASSERT_GT(png->bytes.size(), 300000u);

    struct Case {
        const char* name;
        DiscTags tags;
        std::string artist, album, year;
        std::optional<std::string> genre;
        std::string date;  // DATE / TDRC expected
    };
    DiscTags second = full;
    second.cover = png;
    second.disc_number = 0;  // unknown: no disc number at all
    second.date = "2011-02-03";
    full.cover = jpeg;
    DiscTags edited = full;  // the user renamed the artist: the source's sort names no longer apply
    const Case cases[] = {
        {"full, JPEG cover", full, artist, album, "2024", "Jazz", "2024-05-17"},
        {"artist and genre edited", edited, "Bjork", album, "2024", "Rock", "2024-05-17"},
        {"PNG cover, another year, no disc number", second, artist, album, "2023", "Jazz", "2023"},
        {"nothing", DiscTags{}, "", "", "", std::nullopt, ""},
    };
    const RipFormat formats[] = {RipFormat::mp3, RipFormat::flac, RipFormat::ogg};
    for (const Case& c : cases) {
        for (RipFormat format : formats) {
            const char* ext = format == RipFormat::mp3 ? "mp3" : format == RipFormat::flac ? "flac" : "ogg";
            SCOPED_TRACE(std::string(c.name) + ", " + ext);
            out_dir = test::make_temp_dir("tags");
            window.tags = c.tags;
            window.artist_text = c.artist;
            window.album_text = c.album;
            window.year_text = c.year;
            window.genre = c.genre;
            window.disc_tags_reads = 0;
            window.reports.clear();
            track_table().track(0).title = title0;
            track_table().track(0).artist = c.artist.empty() ? "" : guest;
            for (int i = 0; i < 3; ++i) track_table().track(i).selected = 1;
            rip(format);
            EXPECT_TRUE(window.boxes.empty());
            EXPECT_EQ(window.disc_tags_reads.load(), 1);
            const CoverPicture* cover = c.tags.cover.get();

            for (int i = 0; i < 3; ++i) {
                SCOPED_TRACE(i);
                const std::string file = path(i, ext);
                const std::vector<uint8_t> audio = bin_audio(i, kTracks[static_cast<size_t>(i)].frames);
                if (format == RipFormat::flac) expect_flac(file, audio, false);
                if (format == RipFormat::ogg) {
                    const std::string info = must_run("ogginfo " + quoted(file));
                    EXPECT_EQ(info.find("WARNING"), std::string::npos) << info;
                }
                if (format == RipFormat::mp3) {
                    must_run("mpg123 -q -t " + quoted(file));
                    must_run("mpg123 -q -s " + quoted(file) + " > " + quoted(out_dir + "/raw"));
                    EXPECT_EQ(read_file(out_dir + "/raw").size(), audio.size());
                    must_run("id3v2 -l " + quoted(file));
                }

                // What the tags must hold, by their Vorbis comment names.
                const TrackTags* t = c.tags.track(i);
                const bool own_artist = i == 0 && !c.artist.empty();
                const std::string track_artist = own_artist ? guest : c.artist;
                // Sort names only for the artist the source named; the
                // source's further genres only after its first one.
                const bool source_artist = c.artist == c.tags.album_artist;
                const bool source_genre = !c.tags.genres.empty() && c.genre && *c.genre == "Jazz";
                std::vector<std::string> genres = {c.genre.value_or("")};
                if (source_genre) genres.insert(genres.end(), c.tags.genres.begin() + 1, c.tags.genres.end());
                std::vector<std::pair<std::string, std::vector<std::string>>> fields = {
                    {"TITLE", {track_table().track(i).title}},
                    {"ARTIST", {track_artist}},
                    {"ALBUMARTIST", {c.artist}},
                    {"ALBUM", {c.album}},
                    {"DATE", {c.date}},
                    {"GENRE", genres},
                    {"TRACKNUMBER", {std::to_string(i + 1)}},
                    {"TRACKTOTAL", {"3"}},
                    {"DISCNUMBER", {c.tags.disc_number ? std::to_string(c.tags.disc_number) : ""}},
                    {"DISCTOTAL", {c.tags.disc_number ? std::to_string(c.tags.disc_count) : ""}},
                    {"TOTALDISCS", {c.tags.disc_number ? std::to_string(c.tags.disc_count) : ""}},
                    {"ARTISTSORT", {t && t->artist == track_artist ? t->artist_sort : ""}},
                    {"ALBUMARTISTSORT", {source_artist ? c.tags.album_artist_sort : ""}},
                    {"ORIGINALDATE", {c.tags.original_date}},
                    {"DISCSUBTITLE", {c.tags.disc_subtitle}},
                    {"MEDIA", {c.tags.media}},
                    {"LABEL", c.tags.labels},
                    {"CATALOGNUMBER", c.tags.catalog_numbers},
                    {"BARCODE", {c.tags.barcode}},
                    {"RELEASECOUNTRY", {c.tags.release_country}},
                    {"RELEASESTATUS", {c.tags.release_status}},
                    {"RELEASETYPE", c.tags.release_types},
                    {"SCRIPT", {c.tags.script}},
                    {"MUSICBRAINZ_RELEASEGROUPID", {c.tags.musicbrainz_release_group_id}},
                    {"ISRC", {t ? t->isrc : ""}},
                    {"MUSICBRAINZ_ALBUMID", {c.tags.musicbrainz_album_id}},
                    {"MUSICBRAINZ_TRACKID", {t ? t->musicbrainz_recording_id : ""}},
                    {"MUSICBRAINZ_RELEASETRACKID", {t ? t->musicbrainz_track_id : ""}},
                    {"MUSICBRAINZ_ARTISTID", t ? t->musicbrainz_artist_ids : std::vector<std::string>{}},
                    {"MUSICBRAINZ_ALBUMARTISTID", c.tags.musicbrainz_album_artist_ids},
                    {"MUSICBRAINZ_DISCID", {c.tags.musicbrainz_disc_id}},
                };
                const auto present = [](const std::vector<std::string>& v) {
                    return !v.empty() && !v.front().empty();
                };
                const json tags = read_tags(file);
                json pictures = json::array();
                if (cover) {
                    const bool mp3 = format == RipFormat::mp3;
                    const std::string bytes(cover->bytes.begin(), cover->bytes.end());
                    pictures.push_back({{"type", 3},
                                        {"mime", cover->mime},
                                        {"width", mp3 ? json() : json(cover == png.get() ? 500 : 8)},
                                        {"height", mp3 ? json() : json(cover == png.get() ? 400 : 6)},
                                        {"depth", mp3 ? json() : json(24)},
                                        {"colors", mp3 ? json() : json(0)},
                                        {"sha256", sha256_hex(bytes)}});
                }
                EXPECT_EQ(tags["pictures"], pictures);

                if (format != RipFormat::mp3) {
                    json expected = json::object();
                    for (const auto& [name, values] : fields) {
                        if (present(values)) expected[name] = values;
                    }
                    expected["COMMENT"] = {"Created by Quillon"};
                    if (format == RipFormat::ogg) expected["ENCODER"] = {"Quillon V 1.9"};
                    EXPECT_EQ(tags["comments"], expected);
                    if (format == RipFormat::flac) {
                        json blocks = {"STREAMINFO", "SEEKTABLE", "VORBIS_COMMENT"};
                        if (cover) blocks.push_back("PICTURE");
                        blocks.push_back("PADDING");
                        EXPECT_EQ(tags["blocks"], blocks);
                    }
                    continue;
                }

                // ID3v2.4, every text frame UTF-8 (encoding 3).
                EXPECT_EQ(tags["id3v2_version"], json({2, 4, 0}));
                const std::map<std::string, std::string> frame_of = {
                    {"TITLE", "TIT2"},        {"ARTIST", "TPE1"},    {"ALBUMARTIST", "TPE2"},
                    {"ALBUM", "TALB"},        {"DATE", "TDRC"},      {"GENRE", "TCON"},
                    {"ISRC", "TSRC"},         {"ARTISTSORT", "TSOP"}, {"ALBUMARTISTSORT", "TSO2"},
                    {"ORIGINALDATE", "TDOR"}, {"DISCSUBTITLE", "TSST"}, {"MEDIA", "TMED"},
                    {"LABEL", "TPUB"}};
                const std::map<std::string, std::string> txxx_of = {
                    {"CATALOGNUMBER", "CATALOGNUMBER"},
                    {"BARCODE", "BARCODE"},
                    {"RELEASECOUNTRY", "MusicBrainz Album Release Country"},
                    {"RELEASESTATUS", "MusicBrainz Album Status"},
                    {"RELEASETYPE", "MusicBrainz Album Type"},
                    {"SCRIPT", "SCRIPT"},
                    {"MUSICBRAINZ_RELEASEGROUPID", "MusicBrainz Release Group Id"},
                    {"MUSICBRAINZ_ALBUMID", "MusicBrainz Album Id"},
                    {"MUSICBRAINZ_RELEASETRACKID", "MusicBrainz Release Track Id"},
                    {"MUSICBRAINZ_ARTISTID", "MusicBrainz Artist Id"},
                    {"MUSICBRAINZ_ALBUMARTISTID", "MusicBrainz Album Artist Id"},
                    {"MUSICBRAINZ_DISCID", "MusicBrainz Disc Id"}};
                json frames = json::object(), encodings = json::object(), txxx = json::object(),
                     ufid = json::object();
                for (const auto& [name, values] : fields) {
                    if (!present(values)) continue;
                    if (frame_of.count(name)) frames[frame_of.at(name)] = values;
                    if (txxx_of.count(name)) txxx[txxx_of.at(name)] = values;
                    if (name == "MUSICBRAINZ_TRACKID") ufid["http://musicbrainz.org"] = values.front();
                }
                frames["TRCK"] = {std::to_string(i + 1) + "/3"};
                if (c.tags.disc_number) frames["TPOS"] = {"2/3"};
                for (const auto& [id, value] : frames.items()) encodings[id] = 3;
                EXPECT_EQ(tags["frames"], frames);
                EXPECT_EQ(tags["encodings"], encodings);
                EXPECT_EQ(tags["txxx"], txxx);
                EXPECT_EQ(tags["ufid"], ufid);
                EXPECT_EQ(tags["comments"], json::object());
                // The ID3v1 tag at the end as before: ISO-8859-1, "?" for
                // what it cannot hold.
                ASSERT_TRUE(tags["id3v1"].is_object()) << tags;
                EXPECT_EQ(tags["id3v1"]["track"], i + 1);
                EXPECT_EQ(tags["id3v1"]["genre"], !c.genre ? 255 : *c.genre == "Jazz" ? 8 : 17);
                if (i == 0) {
                    EXPECT_EQ(tags["id3v1"]["title"], "J\xC3\xB3ga ??");
                }
            }

            // The cover file beside the tracks, whole, and no temporary.
            for (const char* name : {"cover.jpg", "cover.png"}) {
                const bool wanted = cover && name == "cover." + cover->extension();
                EXPECT_EQ(fs::exists(out_dir + "/" + name), wanted) << name;
                if (wanted) {
                    EXPECT_TRUE(read_file(out_dir + "/" + name) == cover->bytes);
                }
            }
            EXPECT_EQ(files_named_with(out_dir, ".quillon-tmp-"), 0);

            // The rip log: the catalogue number and each known ISRC.
            ASSERT_EQ(window.reports.size(), 1u);
            const std::string log = file_text(out_dir + "/" + log_file_name(c.album));
            EXPECT_EQ(log.find("Catalogue number: 0724384960650\n") != std::string::npos, !c.tags.catalog.empty());
            EXPECT_EQ(log.find("  ISRC: GBAYE2400001\n") != std::string::npos, !c.tags.tracks.empty()) << log;
            EXPECT_EQ(log.find("  ISRC: ") == log.rfind("  ISRC: "), c.tags.tracks.empty()) << "two ISRCs";
        }
    }
    track_table().track(0).artist.clear();
}

TEST_F(EncodersE2e, Mp3LibraryFailuresEndTheJobBeforeAnyFile) {
    const struct {
        const char* library;
        const char* entry;
    } cases[] = {
        {"/nonexistent/liblame_enc.so", "entry 55"},
        {QUILLON_TESTLIB_DIR "/liblame_enc_no_version.so", "entry 56"},
        {QUILLON_TESTLIB_DIR "/liblame_enc_init_fails.so", "entry 57"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.library);
        dynlib::set_override("lame_enc.dll", c.library);
        window.boxes.clear();
        for (int i = 0; i < 3; ++i) track_table().track(i).selected = 1;
        rip(RipFormat::mp3);
        ASSERT_EQ(window.boxes.size(), 1u);
        EXPECT_EQ(window.boxes[0].text, c.entry);
        EXPECT_EQ(window.boxes[0].icon, RipIcon::information);
        EXPECT_FALSE(fs::exists(path(0, "mp3")));
        EXPECT_EQ(track_table().track(0).selected.load(), 1);
    }
    dynlib::set_override("lame_enc.dll", QUILLON_APP_DIR "/liblame_enc.so");
}

}  // namespace
}  // namespace quillon
