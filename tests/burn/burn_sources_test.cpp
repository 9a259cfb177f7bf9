// Burning what users have: cue files as other programs write them (several
// FILE lines, WAVE files holding WAV or FLAC, big-endian raw files, PREGAP
// and POSTGAP, Windows paths, a byte-order mark, Latin-1, CR LF) and plain
// audio files, each burnt to a virtual blank disc through the real
// drive-access manager, and the burnt disc compared with the disc described:
// every byte and every index point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "burn/audio_decoder.h"
#include "burn/burn_source.h"
#include "burn/headless_burn.h"
#include "core/language.h"
#include "drive/drive_state.h"
#include "tests/support/temp_home.h"
#include "tests/support/virtual_drive_layer.h"
#include "vdrive/disc_image.h"

namespace quillon::burn {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
// One CD audio sector is 2352 bytes: 588 stereo frames of two 16-bit samples each. Sector counts
// below turn into byte offsets by this factor.
constexpr size_t kSector = 2352;

// Reads the whole file. A file that cannot be opened yields an empty vector rather than an error,
// so a missing burnt image shows up as a size mismatch.
Bytes read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_bytes(const std::string& path, const Bytes& bytes) {
    // Creates the parent folders first, so callers can write "end/01.wav" without making "end"
    // themselves. write_text does not do this, so its folder must already exist.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A RIFF WAVE file of CD audio holding `pcm`.
Bytes wav_of(const Bytes& pcm) {
    // The 44-byte header is followed by the samples. The RIFF size at offset 4 counts everything
    // after its own eight bytes: 36 + pcm.size().
    Bytes w(44 + pcm.size());
    auto put = [&w](size_t at, const char* s) { std::memcpy(w.data() + at, s, 4); };
    // Writes the n low-order bytes of v, least significant first. For example, le(22, 2, 2) stores
    // 02 00.
    auto le = [&w](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) w[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(0, "RIFF");
    le(4, static_cast<uint32_t>(36 + pcm.size()), 4);
    put(8, "WAVE");
    put(12, "fmt ");
    // The fmt chunk is 16 bytes: PCM format 1, 2 channels, 44100 Hz, 176400 bytes a second, 4-byte
    // frames, 16-bit samples.
    le(16, 16, 4);
    le(20, 1, 2);
    le(22, 2, 2);
    le(24, 44100, 4);
    le(28, 44100 * 4, 4);
    le(32, 4, 2);
    le(34, 16, 2);
    put(36, "data");
    le(40, static_cast<uint32_t>(pcm.size()), 4);
    std::copy(pcm.begin(), pcm.end(), w.begin() + 44);
    return w;
}

// Output is discarded, and the return value of std::system is what callers check. The flac calls
// assert it is 0, so a failed conversion stops the test rather than burning a missing file.
int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// The TRACK and INDEX lines of a cue file, trimmed.
std::vector<std::string> places_of(const std::string& cue) {
    std::vector<std::string> lines;
    std::istringstream in(cue);
    for (std::string line; std::getline(in, line);) {
        // Drops a trailing CR, so CR LF and LF cue files give equal lists. Only leading spaces are
        // trimmed, so the comparison ignores indentation but not inner spacing.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line.erase(0, line.find_first_not_of(' '));
        if (line.starts_with("TRACK") || line.starts_with("INDEX")) lines.push_back(line);
    }
    return lines;
}

// There is one blank disc per cue case in the first test (seven, on drives 0 to 6), with the last,
// drive 11, kept for the refusals of the second test.
constexpr int kBlanks = 12;

class BurnSources : public ::testing::Test {
protected:
    // Runs once before all tests. The disc, its index points and the virtual drives are shared by
    // every test in the suite.
    static void SetUpTestSuite() {
        dir = test::make_temp_dir("sources");
        // The described disc: track 2 with a two-second pre-gap, track 3
        // with a one-second one; 2562 sectors.
        const std::string cue = vdrive::write_audio_disc(dir, "src", {{1037}, {523, 150}, {777, 75}});
        disc = read_bytes(dir + "/src.bin");
        disc_places = places_of(read_text(cue));
        std::string drives;
        // Each blank writes its burnt disc to burntN.bin and burntN.cue in the suite folder. The
        // tests read those files back to compare with the described disc.
        for (int i = 0; i < kBlanks; ++i) drives += "blank:cdr,image=" + dir + "/burnt" + std::to_string(i) + ";";
        // The result is kept rather than asserted here, so a failed start fails each test in
        // SetUp.
        started = test::start_virtual_drive_layer(drives);
        // Loaded so that language_text returns the English messages the second test expects.
        load_language_file(QUILLON_SOURCE_DIR "/data/Lang/VEL_English.lng");
    }
    static void TearDownTestSuite() { test::stop_virtual_drive_layer(); }
    void SetUp() override {
        ASSERT_TRUE(started);
        // Both tests address drives by index up to kBlanks - 1, so every blank must be present.
        ASSERT_EQ(drive_table().count(), kBlanks);
    }

    // Sectors [from, to) of the described disc.
    static Bytes sectors(int64_t from, int64_t to) {
        // There is no bounds check; callers keep from and to within [0, 2562].
        return Bytes(disc.begin() + from * static_cast<long>(kSector), disc.begin() + to * static_cast<long>(kSector));
    }
    // Entry n of the drive list is target n % 8, LUN n / 8 (the drive table
    // goes by target, then LUN).
    static DriveAddress blank(int n) {
        // For n = 11 this looks for target 3, LUN 1. If no drive matches, a default address is
        // returned.
        for (const DriveEntry& d : drive_table().drives) {
            if (d.address.target == n % 8 && d.address.lun == n / 8) return d.address;
        }
        return {};
    }

    // These are set once in SetUpTestSuite and only read by the tests.
    static std::string dir;
    static Bytes disc;
    static std::vector<std::string> disc_places;
    static bool started;
};

std::string BurnSources::dir;
Bytes BurnSources::disc;
std::vector<std::string> BurnSources::disc_places;
// Stays false until the drive layer reports it started, so SetUp refuses to run tests without
// drives.
bool BurnSources::started = false;

TEST_F(BurnSources, CueFilesOfOtherProgramsBurnTheDiscTheyDescribe) {
    // Track 1 is [0, 1037), track 2's pre-gap [1037, 1187) and its audio
    // [1187, 1710), track 3's pre-gap [1710, 1785) and its audio [1785, 2562).
    const std::string d = dir + "/shapes/";
    fs::create_directories(d);
    // The whole disc in one file, including both pre-gaps, as the EAC-style cue with one FILE line
    // expects.
    write_bytes(d + "whole.wav", wav_of(disc));
    // Pre-gaps at the end of the previous file.
    write_bytes(d + "end/01.wav", wav_of(sectors(0, 1187)));
    // Track 2's pre-gap [1037, 1187) lies at the end of 01.wav. So track 3's INDEX 00 is 1710 -
    // 1187 = 523 sectors into 02.wav, which is 00:06:73.
    write_bytes(d + "end/02.wav", wav_of(sectors(1187, 1785)));
    write_bytes(d + "end/03.wav", wav_of(sectors(1785, 2562)));
    // Pre-gaps at the start of their own file, in FLAC files.
    const std::pair<int, int> own[] = {{0, 1037}, {1037, 1710}, {1710, 2562}};
    for (int i = 0; i < 3; ++i) {
        const std::string name = d + "own/0" + std::to_string(i + 1);
        write_bytes(name + ".wav", wav_of(sectors(own[i].first, own[i].second)));
        ASSERT_EQ(run("flac -s -f -o '" + name + ".flac' '" + name + ".wav'"), 0);
        // The WAV is removed, so only the FLAC file remains under that name for the burner to
        // read.
        fs::remove(name + ".wav");
    }
    // The whole disc as FLAC behind a name ending in .wav, and as
    // big-endian raw sectors in a folder named the Windows way.
    write_bytes(d + "tmp.wav", wav_of(disc));
    // The content is FLAC but the name ends in .wav. The cue reaches it only through a Windows
    // path spelled in upper case, so the burner must find the file by its last name component and
    // judge it by its content, not its suffix.
    ASSERT_EQ(run("flac -s -f -o '" + d + "flac.wav' '" + d + "tmp.wav'"), 0);
    fs::remove(d + "tmp.wav");
    Bytes swapped = disc;
    // Swaps each pair of bytes so every 16-bit sample is big-endian, as the MOTOROLA file type
    // describes.
    for (size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    // The folder and name differ from the cue's spelling in case and in encoding: the file name is
    // stored in UTF-8, the cue spells it in Latin-1.
    write_bytes(d + "disc one/caf\xC3\xA9 01.raw", swapped);

    // The described disc with its pre-gaps made silence, for the cue files
    // whose PREGAP or POSTGAP lines ask for it.
    Bytes silent_gaps = disc;
    // PREGAP and POSTGAP ask for generated silence, and the gap files below omit the pre-gap
    // sectors. So the expected disc has zeros at [1037, 1187) and [1710, 1785).
    std::fill(silent_gaps.begin() + 1037 * kSector, silent_gaps.begin() + 1187 * kSector, 0);
    std::fill(silent_gaps.begin() + 1710 * kSector, silent_gaps.begin() + 1785 * kSector, 0);
    write_bytes(d + "gap/01.wav", wav_of(sectors(0, 1037)));
    write_bytes(d + "gap/02.wav", wav_of(sectors(1187, 1710)));
    write_bytes(d + "gap/03.wav", wav_of(sectors(1785, 2562)));
    std::vector<std::string> postgap_places = disc_places;
    // With a POSTGAP on track 1, the two silent seconds before track 2 belong to track 1. So the
    // burnt cue should have no INDEX 00 for track 2, while the bytes stay the same.
    postgap_places.erase(std::find(postgap_places.begin(), postgap_places.end(), "INDEX 00 00:13:62"));

    const struct {
        const char* name;
        std::string cue;
        // This refers to disc or silent_gaps, both of which outlive the loop.
        const Bytes& bytes;
        std::vector<std::string> places;
    } cases[] = {
        {"one WAVE file",
         "REM GENRE Test\r\nREM COMMENT \"ExactAudioCopy\"\r\nFILE \"whole.wav\" WAVE\r\n  TRACK 01 AUDIO\r\n"
         "    INDEX 01 00:00:00\r\n  TRACK 02 AUDIO\r\n    INDEX 00 00:13:62\r\n    INDEX 01 00:15:62\r\n"
         "  TRACK 03 AUDIO\r\n    INDEX 00 00:22:60\r\n    INDEX 01 00:23:60\r\n",
         disc, disc_places},
        {"pre-gaps at the end of the previous file",
         "FILE \"end\\01.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n"
         "    INDEX 00 00:13:62\nFILE \"end\\02.wav\" WAVE\n    INDEX 01 00:00:00\n  TRACK 03 AUDIO\n"
         "    INDEX 00 00:06:73\nFILE \"end\\03.wav\" WAVE\n    INDEX 01 00:00:00\n",
         disc, disc_places},
        {"pre-gaps at the start of their own FLAC file",
         "\xEF\xBB\xBF" "FILE \"own/01.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
         "FILE \"own/02.flac\" WAVE\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n"
         "FILE \"own/03.flac\" WAVE\n  TRACK 03 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:01:00\n",
         disc, disc_places},
        {"FLAC content named .wav, found by its name alone",
         "file \"C:\\Users\\Me\\Music\\FLAC.WAV\" wave\r  track 01 audio\r    index 01 00:00:00\r"
         "  TRACK 02 AUDIO\r    INDEX 00 00:13:62\r    INDEX 01 00:15:62\r"
         "  TRACK 03 AUDIO\r    INDEX 00 00:22:60\r    INDEX 01 00:23:60\r",
         disc, disc_places},
        {"MOTOROLA in a Windows folder, Latin-1 name",
         "TITLE \"Caf\xE9\"\nFILE \"Disc One\\CAF\xE9 01.RAW\" MOTOROLA\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
         "  TRACK 02 AUDIO\n    INDEX 00 00:13:62\n    INDEX 01 00:15:62\n"
         "  TRACK 03 AUDIO\n    INDEX 00 00:22:60\n    INDEX 01 00:23:60\n",
         disc, disc_places},
        {"PREGAP lines",
         "FILE \"gap/01.wav\" WAVE\n  TRACK 01 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n"
         "FILE \"gap/02.wav\" WAVE\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n"
         "FILE \"gap/03.wav\" WAVE\n  TRACK 03 AUDIO\n    PREGAP 00:01:00\n    INDEX 01 00:00:00\n",
         silent_gaps, disc_places},
        {"POSTGAP line, then a PREGAP",
         "FILE \"gap/01.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n    POSTGAP 00:02:00\n"
         "FILE \"gap/02.wav\" WAVE\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n"
         "FILE \"gap/03.wav\" WAVE\n  TRACK 03 AUDIO\n    PREGAP 00:01:00\n    INDEX 01 00:00:00\n",
         silent_gaps, postgap_places},
    };
    // Each case burns to its own blank, so burntN matches the Nth case; the MOTOROLA case is
    // burnt4.
    int drive = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string cue_path = d + "case" + std::to_string(drive) + ".cue";
        write_text(cue_path, c.cue);
        const HeadlessBurn burn = burn_cue_file(cue_path, blank(drive));
        const std::string burnt = dir + "/burnt" + std::to_string(drive);
        ++drive;
        std::string said;
        // The burner's messages are joined so a failed outcome prints why it failed.
        for (const std::string& m : burn.messages) said += m + "\n";
        ASSERT_EQ(burn.outcome, BurnOutcome::completed) << said;
        const Bytes written = read_bytes(burnt + ".bin");
        // Sizes are checked first. The full comparison then uses EXPECT_TRUE so a mismatch does
        // not print about 6 MB (2562 × 2352 bytes).
        ASSERT_EQ(written.size(), c.bytes.size());
        EXPECT_TRUE(written == c.bytes);
        // Only the TRACK and INDEX lines of the written cue are compared, so other lines it writes
        // do not matter.
        EXPECT_EQ(places_of(read_text(burnt + ".cue")), c.places);
    }
    // The Latin-1 title came through as text.
    EXPECT_NE(read_text(dir + "/burnt4.cue").find("TITLE \"Caf\xC3\xA9\""), std::string::npos);
}

// Every problem of a cue file is listed at once, each with its line, before
// the refusal; nothing is burnt.
TEST_F(BurnSources, EveryProblemOfACueFileIsListedWithItsLine) {
    const std::string d = dir + "/bad/";
    fs::create_directories(d + "sub");
    // 400 sectors is 5 seconds and 25 frames, hence "00:05:25 long". INDEX 01 00:06:00 asks for
    // sector 450.
    write_bytes(d + "short.wav", wav_of(sectors(0, 400)));
    write_bytes(d + "ok.bin", sectors(0, 400));
    write_text(d + "notes.wav", "just some text, no audio at all");
    write_bytes(d + "empty.bin", {});
    write_text(d + "sub/x.wav", "");
    // The refusal message. Each case expects its listed problems, in order, before this entry.
    const std::string cannot = language_text(124);
    const struct {
        const char* name;
        std::string cue;
        std::vector<std::string> messages;  // before entry 124
    } cases[] = {
        {"files missing, not audio, empty; a line not understood; a data track",
         "FILE \"gone.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE \"notes.wav\" WAVE\nTRACK 02 AUDIO\n"
         "INDEX 01 00:00:00\nFILE \"empty.bin\" BINARY\nTRACK 03 MODE1/2352\nINDEX 01 00:00:00\nBURN /dev/sda\n",
         {"Line 1: gone.wav" + language_text(118),
          "Line 4: \"notes.wav\" is not an audio file (WAV, AIFF, FLAC, Ogg Vorbis, Opus or MP3).",
          "Line 7: \"empty.bin\": " + language_text(117), "Line 8: " + language_text(122),
          "Line 10: The line \"BURN /dev/sda\" is not understood."}},
        {"INDEX beyond its file, unknown file type",
         "FILE \"short.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:06:00\n"
         "FILE \"ok.bin\" AUDIO\n",
         {"Line 6: The FILE line's type \"AUDIO\" is not one the burner reads (BINARY, MOTOROLA, WAVE, AIFF, MP3)."}},
        {"INDEX beyond its file", "FILE \"short.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:06:00\n",
         {"Line 5: INDEX 01 00:06:00 lies beyond the end of \"short.wav\" (00:05:25 long)."}},
        {"a file of the cue climbs out of its folder", "FILE \"../bad/sub/../short.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
         "FILE \"/etc/passwd\" BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n",
         {"Line 4: /etc/passwd" + language_text(118)}},
        {"INDEX lines missing or out of order, gaps misplaced",
         "FILE \"ok.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 00 00:01:00\n"
         "TRACK 03 AUDIO\nINDEX 02 00:02:00\nTRACK 04 AUDIO\nPOSTGAP 00:01:00\nINDEX 01 00:04:00\n"
         "PREGAP 00:02:00\n",
         {"Line 4: Track 2 has no INDEX 01 line.", "Line 6: Track 3 has no INDEX 01 line.",
          "Line 7: The INDEX lines of track 3 are not numbered 00, 01, 02, … in order.",
          "Line 9: The POSTGAP line of track 4 comes before its INDEX lines; it belongs after them.",
          "Line 11: The PREGAP line of track 4 comes after its INDEX lines; it belongs before them."}},
        {"tracks too close, a disc too short for its INDEX",
         "FILE \"ok.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:01:00\n"
         "TRACK 03 AUDIO\nINDEX 01 00:05:10\nINDEX 02 00:05:30\n",
         {"Line 4: Track 2 starts less than two seconds after track 1; tracks must follow one another.",
          "Line 8: INDEX 02 00:05:30 lies beyond the end of \"ok.bin\" (00:05:25 long)."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_text(d + "bad.cue", c.cue);
        // Every case is refused, so the same last blank can serve them all and should stay
        // unwritten, as checked after the loop.
        const HeadlessBurn burn = burn_cue_file(d + "bad.cue", blank(kBlanks - 1));
        EXPECT_FALSE(burn.analysed);
        // If the refusal is missing, the slice below would be meaningless, so this assertion ends
        // the case first.
        const auto refusal = std::find(burn.messages.begin(), burn.messages.end(), cannot);
        ASSERT_NE(refusal, burn.messages.end());
        EXPECT_EQ(std::vector<std::string>(burn.messages.begin(), refusal), c.messages);
    }
    EXPECT_FALSE(fs::exists(dir + "/burnt" + std::to_string(kBlanks - 1) + ".bin"));
}

// The name of a FILE line found as other programs write it, and never a
// file beyond what it names.
TEST(CueFileNames, WindowsPathsAndAnyCase) {
    const std::string d = test::make_temp_dir("names") + "/";
    fs::create_directories(d + "CD 1");
    // The files are empty because only their names matter to find_cue_file here.
    write_text(d + "CD 1/01 Intro.flac", "");
    write_text(d + "02 Song.wav", "");
    write_text(d + "Track.bin", "");
    const struct {
        const char* name;
        std::optional<std::string> found;
    } cases[] = {
        {"CD 1\\01 Intro.flac", d + "CD 1/01 Intro.flac"},
        {"cd 1\\01 INTRO.FLAC", d + "CD 1/01 Intro.flac"},
        {"C:\\Rips\\Album\\02 Song.wav", d + "02 Song.wav"},  // by its name alone
        {"Elsewhere\\02 song.WAV", d + "02 Song.wav"},
        {"../02 Song.wav", d + "02 Song.wav"},  // never above the cue's folder
        {"/tmp/track.bin", d + "Track.bin"},
        {"03 Missing.wav", std::nullopt},
        {"\\", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Expected results: lookup ignores case, takes backslashes as separators, and falls back
        // to the last name component for absolute or foreign paths. It never resolves to a file
        // above the cue's folder, and it returns nothing when no file matches.
        EXPECT_EQ(find_cue_file(d, c.name), c.found);
    }
}

}  // namespace
}  // namespace quillon::burn
