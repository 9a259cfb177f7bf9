// Opus output and the loudness tags, ripped from a virtual drive through the
// real drive-access manager and checked with tools nobody here wrote:
// opusinfo and opusdec for the Opus streams (valid, gapless to the sample),
// flac, ogginfo and mpg123 for the files whose tags were rewritten, mutagen
// for the tags, and ffmpeg's EBU R128 meter (its ebur128 filter) for the
// loudness the gains must match. The disc holds tones and noise at several
// levels.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <regex>

#include <nlohmann/json.hpp>

#include "drive/drive_state.h"
#include "drive/toc.h"
#include "rip/compression_settings.h"
#include "rip/loudness.h"
#include "rip/rip_job.h"
#include "rip_fakes.h"
#include "tests/rip/null_drive_window.h"
#include "tests/support/rip_job_context.h"
#include "tests/support/temp_home.h"
#include "tests/support/virtual_drive_layer.h"
#include "vdrive/disc_image.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::run_command;

constexpr double kPi = 3.14159265358979323846;

// A loud tone, noise of an odd length, a quiet tone and a burst of loud
// noise too short to be measured (under one 400 ms block).
const std::vector<vdrive::AudioTrackSpec> kTracks = {{600}, {451}, {375}, {25}};

uint32_t mix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

int16_t disc_sample(int track, size_t frame, int channel) {
    const double t = static_cast<double>(frame) / 44100.0;
    double v = 0;
    switch (track) {
        case 0: v = 0.5 * std::sin(2 * kPi * (channel ? 1500.0 : 997.0) * t); break;
        case 1:
        case 3: {
            const uint32_t r = mix(static_cast<uint32_t>(frame * 2 + static_cast<size_t>(channel)) * 2654435761u +
                                   static_cast<uint32_t>(track));
            v = (track == 1 ? 0.25 : 0.9) * (static_cast<double>(r) / 2147483648.0 - 1.0);
            break;
        }
        default: v = 0.02 * std::sin(2 * kPi * 440.0 * t); break;
    }
    return static_cast<int16_t>(std::lround(v * 32767.0));
}

uint8_t disc_byte(int track, size_t offset) {
    const auto v = static_cast<uint16_t>(disc_sample(track, offset / 4, static_cast<int>(offset / 2 % 2)));
    return static_cast<uint8_t>(offset % 2 ? v >> 8 : v);
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

void write_wav(const std::string& path, const std::vector<uint8_t>& pcm) {
    auto le = [](uint32_t v, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += static_cast<char>(v >> (8 * i) & 0xFF);
        return s;
    };
    const auto size = static_cast<uint32_t>(pcm.size());
    std::ofstream out(path, std::ios::binary);
    out << "RIFF" << le(36 + size, 4) << "WAVEfmt " << le(16, 4) << le(1, 2) << le(2, 2) << le(44100, 4)
        << le(44100 * 4, 4) << le(4, 2) << le(16, 2) << "data" << le(size, 4);
    out.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(pcm.size()));
}

// What ffmpeg's EBU R128 meter says of a WAV file: the integrated loudness
// and the sample peak of the last measurement it prints.
Loudness ffmpeg_meter(const std::string& wav) {
    const std::string meta = wav + ".meter";
    int status = 0;
    const std::string out = run_command(
        "ffmpeg -hide_banner -nostats -loglevel error -i " + quoted(wav) +
            " -af 'ebur128=metadata=1:peak=sample,ametadata=mode=print:file=" + meta + "' -f null - 2>&1",
        status);
    EXPECT_EQ(status, 0) << out;
    std::ifstream in(meta);
    std::string line;
    Loudness l;
    l.lufs = std::nan("");
    while (std::getline(in, line)) {
        if (line.starts_with("lavfi.r128.I=")) l.lufs = std::atof(line.c_str() + 13);
        if (line.starts_with("lavfi.r128.sample_peak=")) l.peak = std::atof(line.c_str() + 23);
    }
    return l;
}

// The gain to `reference` the meter's loudness asks for; a track too short
// to be measured gets no more than brings its peak to full scale.
double expected_gain(double reference, const Loudness& m) {
    const double gain = reference - m.lufs;
    return m.lufs <= -69.9 ? std::min(gain, -20 * std::log10(m.peak)) : gain;
}

// "+1.23 dB" as a number, NaN when the text is not of that form.
double gain_of(const std::string& text) {
    static const std::regex form(R"(^[+-]\d+\.\d\d dB$)");
    return std::regex_match(text, form) ? std::atof(text.c_str()) : std::nan("");
}

class LoudnessE2e : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        disc_dir = test::make_temp_dir("disc");
        const std::string cue = vdrive::write_audio_disc(disc_dir, "disc", kTracks, disc_byte);
        bin = read_file(disc_dir + "/disc.bin");
        started = test::start_virtual_drive_layer("cue:" + cue);
        if (!started) return;
        test::NullDriveWindow drive_window;
        started = read_toc(drive_window, drive_table().drives.back().address) &&
                  track_table().count() == static_cast<int>(kTracks.size());
        if (!started) return;
        // The independent meter on each track and on the album.
        std::vector<uint8_t> all;
        for (size_t i = 0; i < kTracks.size(); ++i) {
            const std::vector<uint8_t> pcm = source(static_cast<int>(i));
            all.insert(all.end(), pcm.begin(), pcm.end());
            const std::string wav = disc_dir + "/track" + std::to_string(i) + ".wav";
            write_wav(wav, pcm);
            meters.push_back(ffmpeg_meter(wav));
        }
        write_wav(disc_dir + "/album.wav", all);
        album_meter = ffmpeg_meter(disc_dir + "/album.wav");
    }
    static void TearDownTestSuite() { test::stop_virtual_drive_layer(); }

    void SetUp() override {
        ASSERT_TRUE(started);
        out_dir = test::make_temp_dir("out");
        test::NullDriveWindow drive_window;
        track_table().clear();
        ASSERT_TRUE(read_toc(drive_window, drive_table().drives.back().address));
        ASSERT_EQ(track_table().count(), static_cast<int>(kTracks.size()));
        window.drive = drive_table().count() - 1;
        window.artist_text = "The Testers";
        window.album_text = "Levels";
        window.year_text = "2025";
        set_compression_settings(CompressionSettings{});
    }

    static std::vector<uint8_t> source(int i) {
        const size_t offset = static_cast<size_t>(track_table().track(i).start_lba()) * kBytesPerFrame;
        const size_t bytes = static_cast<size_t>(kTracks[static_cast<size_t>(i)].frames) * kBytesPerFrame;
        if (offset + bytes > bin.size()) return {};
        return std::vector<uint8_t>(bin.begin() + static_cast<long>(offset),
                                    bin.begin() + static_cast<long>(offset + bytes));
    }

    void rip(RipFormat format) {
        RipJobContext ctx = test::window_rip_context(stop, window, out_dir);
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
        start_rip_job(format, std::move(ctx));
        ASSERT_EQ(finished.wait_for(std::chrono::seconds(180)), std::future_status::ready);
        EXPECT_EQ(finished.get(), 0);
        EXPECT_TRUE(window.boxes.empty()) << window.boxes.front().text;
    }

    std::string path(int i, const char* ext) const {
        char name[64];
        std::snprintf(name, sizeof name, "/%02d - %s.%s", i + 1, track_table().track(i).title.c_str(), ext);
        return out_dir + name;
    }

    std::string rip_log() const {
        for (const auto& e : fs::directory_iterator(out_dir)) {
            if (e.path().extension() == ".log") {
                const auto bytes = read_file(e.path().string());
                return std::string(bytes.begin(), bytes.end());
            }
        }
        return {};
    }

    static std::string must_run(const std::string& command) {
        int status = 0;
        const std::string out = run_command(command + " 2>&1", status);
        EXPECT_EQ(status, 0) << command << "\n" << out;
        return out;
    }

    static nlohmann::json read_tags(const std::string& file) {
        int status = 0;
        const std::string out =
            run_command("/usr/bin/python3 " QUILLON_SOURCE_DIR "/tests/rip/dump_tags.py " + quoted(file), status);
        EXPECT_EQ(status, 0) << file << "\n" << out;
        nlohmann::json j = nlohmann::json::parse(out, nullptr, false);
        EXPECT_FALSE(j.is_discarded()) << out;
        return j;
    }

    // The text of one tag: a Vorbis comment, or an MP3's TXXX frame.
    static std::string tag(const nlohmann::json& tags, const char* name) {
        for (const char* where : {"comments", "txxx"}) {
            if (tags.contains(where) && tags[where].contains(name) && !tags[where][name].empty())
                return tags[where][name][0].get<std::string>();
        }
        return {};
    }

    static inline std::string disc_dir;
    static inline std::vector<uint8_t> bin;
    static inline bool started = false;
    static inline std::vector<Loudness> meters;
    static inline Loudness album_meter;
    std::string out_dir;
    std::map<std::string, std::string> settings;
    std::atomic<uint8_t> stop{0};
    test::FakeRipWindow window;
};

// The reference meter found what the disc was made to hold.
TEST_F(LoudnessE2e, TheReferenceMeterSeesTheLevels) {
    ASSERT_EQ(meters.size(), kTracks.size());
    EXPECT_GT(meters[0].lufs, -12.0);
    EXPECT_LT(meters[2].lufs, -30.0);
    EXPECT_LE(meters[3].lufs, -69.9);  // too short for one block
    EXPECT_NEAR(expected_gain(-18.0, meters[3]), 0.92, 0.01);  // its peak 0.9 to full scale
    EXPECT_NEAR(meters[0].peak, 0.5, 0.01);
}

// Every Opus file: a valid stream whose decoder gives back the track's
// samples exactly (pre-skip and end trimming), the output gain 0, the track
// and album gains as R128 tags (Q7.8 to -23 LUFS) within 0.1 dB of the
// reference meter, the album's the same in every file.
TEST_F(LoudnessE2e, OpusIsGaplessWithR128Gains) {
    settings["Opus/Bitrate"] = "96";
    rip(RipFormat::opus);
    std::string album_gain;
    for (int i = 0; i < static_cast<int>(kTracks.size()); ++i) {
        SCOPED_TRACE(i);
        const std::string file = path(i, "opus");
        EXPECT_EQ(track_table().track(i).selected.load(), 0);
        const std::string info = must_run("opusinfo " + quoted(file));
        EXPECT_EQ(info.find("WARNING"), std::string::npos) << info;
        EXPECT_NE(info.find("Playback gain: 0 dB"), std::string::npos) << info;
        EXPECT_NE(info.find("Original sample rate: 44100 Hz"), std::string::npos) << info;
        const std::string wav = out_dir + "/decoded.wav";
        must_run("opusdec --quiet --rate 44100 " + quoted(file) + " " + quoted(wav));
        const auto decoded = read_file(wav);
        ASSERT_GE(decoded.size(), 44u);
        EXPECT_EQ((decoded.size() - 44) / 4, static_cast<size_t>(kTracks[static_cast<size_t>(i)].frames) * 588)
            << "decoded frames";
        if (i == 0) {
            // In place: no delay, the tone where the disc has it.
            double signal = 0, error = 0;
            const auto src = source(0);
            for (size_t k = 44; k + 1 < decoded.size() && k - 44 + 1 < src.size(); k += 2) {
                const double a = static_cast<int16_t>(src[k - 44] | src[k - 43] << 8);
                const double b = static_cast<int16_t>(decoded[k] | decoded[k + 1] << 8);
                signal += a * a;
                error += (a - b) * (a - b);
            }
            EXPECT_GT(10 * std::log10(signal / std::max(error, 1.0)), 20.0);
        }
        const nlohmann::json tags = read_tags(file);
        EXPECT_EQ(tag(tags, "TITLE"), track_table().track(i).title);
        EXPECT_EQ(tag(tags, "ARTIST"), "The Testers");
        EXPECT_TRUE(tag(tags, "REPLAYGAIN_TRACK_GAIN").empty());
        const std::string track_gain = tag(tags, "R128_TRACK_GAIN");
        ASSERT_FALSE(track_gain.empty());
        EXPECT_NEAR(std::atoi(track_gain.c_str()) / 256.0, expected_gain(-23.0, meters[static_cast<size_t>(i)]), 0.1);
        if (i == 0) album_gain = tag(tags, "R128_ALBUM_GAIN");
        EXPECT_EQ(tag(tags, "R128_ALBUM_GAIN"), album_gain);
    }
    ASSERT_FALSE(album_gain.empty());
    EXPECT_NEAR(std::atoi(album_gain.c_str()) / 256.0, -23.0 - album_meter.lufs, 0.1);
}

// FLAC, Ogg Vorbis and MP3: the ReplayGain 2.0 tags ("±x.xx dB" to -18 LUFS,
// the peak as a ratio) within 0.1 dB of the reference meter, the album's in
// every file; the files still pass their own tools whole after the tags
// were rewritten (the FLAC audio's MD5 included).
TEST_F(LoudnessE2e, ReplayGainInFlacOggAndMp3) {
    dynlib::set_override("lame_enc.dll", QUILLON_APP_DIR "/liblame_enc.so");
    const struct {
        RipFormat format;
        const char* ext;
        const char* check;
    } formats[] = {{RipFormat::flac, "flac", "flac -t -s"}, {RipFormat::ogg, "ogg", "ogginfo"},
                   {RipFormat::mp3, "mp3", "mpg123 -q -t"}};
    for (const auto& f : formats) {
        SCOPED_TRACE(f.ext);
        for (int i = 0; i < track_table().count(); ++i) track_table().track(i).selected = 1;
        window.reports.clear();
        rip(f.format);
        std::string album_gain, album_peak;
        for (int i = 0; i < static_cast<int>(kTracks.size()); ++i) {
            SCOPED_TRACE(i);
            const std::string file = path(i, f.ext);
            must_run(std::string(f.check) + " " + quoted(file));
            const nlohmann::json tags = read_tags(file);
            const Loudness& m = meters[static_cast<size_t>(i)];
            EXPECT_NEAR(gain_of(tag(tags, "REPLAYGAIN_TRACK_GAIN")), expected_gain(-18.0, m), 0.1)
                << tag(tags, "REPLAYGAIN_TRACK_GAIN");
            EXPECT_NEAR(std::atof(tag(tags, "REPLAYGAIN_TRACK_PEAK").c_str()), m.peak, 0.002);
            if (i == 0) {
                album_gain = tag(tags, "REPLAYGAIN_ALBUM_GAIN");
                album_peak = tag(tags, "REPLAYGAIN_ALBUM_PEAK");
            }
            EXPECT_EQ(tag(tags, "REPLAYGAIN_ALBUM_GAIN"), album_gain);
            EXPECT_EQ(tag(tags, "REPLAYGAIN_ALBUM_PEAK"), album_peak);
            EXPECT_TRUE(tag(tags, "R128_TRACK_GAIN").empty());
        }
        EXPECT_NEAR(gain_of(album_gain), -18.0 - album_meter.lufs, 0.1) << album_gain;
        EXPECT_NEAR(std::atof(album_peak.c_str()), 0.9, 0.01);
        // The log lists each track's loudness and the album's.
        const std::string log = rip_log();
        EXPECT_NE(log.find("Album loudness: "), std::string::npos) << log;
        EXPECT_EQ(log.find("not the whole disc"), std::string::npos);
        size_t lines = 0;
        for (size_t at = log.find("\n  Loudness: "); at != std::string::npos; at = log.find("\n  Loudness: ", at + 1))
            ++lines;
        EXPECT_EQ(lines, kTracks.size()) << log;
    }
    // The comments keep their order, the gains after them; the FLAC blocks
    // keep theirs, the comment block in the padding's room.
    const std::string list = must_run("metaflac --list " + quoted(path(0, "flac")));
    const size_t seek = list.find("SEEKTABLE"), comments = list.find("VORBIS_COMMENT"),
                 padding = list.find("PADDING"), title = list.find("comment[0]: TITLE="),
                 comment = list.find("COMMENT=Created by Quillon"), gain = list.find("REPLAYGAIN_TRACK_GAIN="),
                 album = list.find("REPLAYGAIN_ALBUM_PEAK=");
    EXPECT_TRUE(seek < comments && comments < padding && padding != std::string::npos) << list;
    EXPECT_TRUE(title < comment && comment < gain && gain < album && album != std::string::npos) << list;
    const std::string vorbis = must_run("vorbiscomment -l " + quoted(path(0, "ogg")));
    EXPECT_EQ(vorbis.rfind("ENCODER=Quillon V 1.9\nCOMMENT=Created by Quillon\nTITLE=", 0), 0u) << vorbis;
    EXPECT_NE(vorbis.find("TRACKTOTAL=4\nREPLAYGAIN_TRACK_GAIN="), std::string::npos) << vorbis;
    // The FLAC stream decodes to the disc's bytes after its tag was rewritten.
    must_run("flac -d -s -f --force-raw-format --endian=little --sign=signed -o " + quoted(out_dir + "/raw") + " " +
             quoted(path(1, "flac")));
    EXPECT_TRUE(read_file(out_dir + "/raw") == source(1));
}

// Switched off, no file gets loudness tags and the log names none; an album
// of some of the disc's tracks is measured over those, and the log says it
// is not the whole disc.
TEST_F(LoudnessE2e, SwitchedOffAndPartOfTheDisc) {
    settings["ReplayGain/Enabled"] = "false";
    rip(RipFormat::flac);
    for (int i = 0; i < static_cast<int>(kTracks.size()); ++i) {
        const nlohmann::json tags = read_tags(path(i, "flac"));
        EXPECT_TRUE(tag(tags, "REPLAYGAIN_TRACK_GAIN").empty()) << i;
        EXPECT_TRUE(tag(tags, "REPLAYGAIN_ALBUM_GAIN").empty()) << i;
    }
    EXPECT_EQ(rip_log().find("Loudness"), std::string::npos);

    settings.clear();
    fs::remove_all(out_dir);
    fs::create_directories(out_dir);
    track_table().track(0).selected = 1;
    track_table().track(2).selected = 1;
    window.reports.clear();
    rip(RipFormat::opus);
    EXPECT_FALSE(fs::exists(path(1, "opus")));
    std::vector<uint8_t> both = source(0);
    const std::vector<uint8_t> third = source(2);
    both.insert(both.end(), third.begin(), third.end());
    write_wav(out_dir + "/both.wav", both);
    const Loudness part = ffmpeg_meter(out_dir + "/both.wav");
    for (int i : {0, 2}) {
        const std::string gain = tag(read_tags(path(i, "opus")), "R128_ALBUM_GAIN");
        ASSERT_FALSE(gain.empty()) << i;
        EXPECT_NEAR(std::atoi(gain.c_str()) / 256.0, -23.0 - part.lufs, 0.1) << i;
    }
    EXPECT_NE(rip_log().find("Album gain over tracks 1, 3 only: not the whole disc"), std::string::npos) << rip_log();
    ASSERT_EQ(window.reports.size(), 1u);
    ASSERT_TRUE(window.reports[0].album_loudness.has_value());
    EXPECT_FALSE(window.reports[0].album_loudness->whole_disc);
}

}  // namespace
}  // namespace quillon
