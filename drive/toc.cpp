// READ TOC into the track table, and the frame-count texts.
#include "drive/toc.h"

#include <array>
#include <cstdio>
#include <memory>

#include "drive/commands.h"
#include "drive/drive_state.h"

namespace quillon {

namespace {

// Turns a READ TOC answer in MSF form into each track's start and length in frames, and fills the
// shared track table and the main window's texts from it. read_toc runs parse_toc first. Only when
// an audio track precedes a data track does it read the session information, so that
// end_audio_session can shorten the audio track that ends the first session. It then builds one
// TrackEntry per track, runs fill_track_list and stores the lead-out and total time.
constexpr size_t kTocHeaderBytes = 4;
constexpr size_t kDescriptorBytes = 8;

int absolute_frames(int minute, int second, int frame) {
    return minute * kFramesPerMinute + second * kFramesPerSecond + frame;
}

std::string two_digits(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%.2d", value);
    return text;
}

}  // namespace

std::optional<ParsedToc> parse_toc(std::span<const uint8_t> answer) {
    if (answer.size() < kTocHeaderBytes) return std::nullopt;
    // Bytes 2 and 3 are the first and last track numbers: 1 and 12 give 12 tracks, and a last
    // below the first gives a count below 1, which is refused.
    const int count = int{answer[3]} - int{answer[2]} + 1;
    if (count < 1 || count > kMaxTracks) return std::nullopt;
    // The tracks and the lead-out descriptor must lie inside both the answer
    // and the length the drive states for it (which excludes its own 2 bytes).
    const size_t needed = kTocHeaderBytes + kDescriptorBytes * (static_cast<size_t>(count) + 1);
    // The stated length is big-endian in bytes 0 and 1. For 12 tracks, needed is 4 + 8 × 13 = 108,
    // so the drive must state at least 106 there.
    const size_t stated = (size_t{answer[0]} << 8 | answer[1]) + 2;
    if (needed > answer.size() || needed > stated) return std::nullopt;

    auto descriptor_start = [&](int position, TocTrack& track) {
        const size_t offset = kTocHeaderBytes + kDescriptorBytes * static_cast<size_t>(position);
        // In each descriptor, the low nibble of byte 1 is the control, and bytes 5 to 7 hold
        // minute, second and frame.
        track.control = answer[offset + 1] & 0x0F;
        track.minute = answer[offset + 5];
        track.second = answer[offset + 6];
        track.frame = answer[offset + 7];
        track.start = absolute_frames(track.minute, track.second, track.frame);
    };

    ParsedToc toc;
    toc.tracks.resize(static_cast<size_t>(count));
    for (int p = 0; p < count; ++p) descriptor_start(p, toc.tracks[static_cast<size_t>(p)]);
    TocTrack leadout;
    // The lead-out's descriptor follows the last track's, at position count, and only its start is
    // kept.
    descriptor_start(count, leadout);
    toc.leadout = leadout.start;
    for (int p = 0; p < count; ++p) {
        // The last track runs to the lead-out, every other track to the next track's start.
        const int next = p + 1 < count ? toc.tracks[static_cast<size_t>(p) + 1].start : toc.leadout;
        TocTrack& track = toc.tracks[static_cast<size_t>(p)];
        // A track that starts after the next one (or after the lead-out)
        // has no length: the answer cannot describe a disc.
        if (next < track.start) return std::nullopt;
        track.length = next - track.start;
    }
    return toc;
}

bool audio_before_data(const ParsedToc& toc) {
    for (size_t i = 0; i + 1 < toc.tracks.size(); ++i) {
        // Bit 0x04 of the control marks a data track, so this finds the first audio track directly
        // followed by a data track.
        if ((toc.tracks[i].control & 0x04) == 0 && (toc.tracks[i + 1].control & 0x04) != 0) return true;
    }
    return false;
}

void end_audio_session(ParsedToc& toc, std::span<const uint8_t> session_info) {
    // Twelve bytes hold the 4-byte header and one descriptor. Bytes 2 and 3 are the first and last
    // session numbers, and bytes 8 to 11 are the start LBA of the last session's first track.
    if (session_info.size() < 12) return;
    const int first_session = session_info[2];
    const int last_session = session_info[3];
    if (last_session <= first_session) return;  // one session
    // The drive's LBA, signed (the lead-in's are negative), widened so that
    // adding the lead-in cannot overflow whatever the drive says.
    const int64_t lba = static_cast<int32_t>(uint32_t{session_info[8]} << 24 | uint32_t{session_info[9]} << 16 |
                                             uint32_t{session_info[10]} << 8 | session_info[11]);
    for (size_t i = 1; i < toc.tracks.size(); ++i) {
        TocTrack& audio = toc.tracks[i - 1];
        const TocTrack& data = toc.tracks[i];
        // Adding kLeadInFrames turns the LBA into the table's absolute frames. Only the first
        // track starting there is looked at, and the trim needs audio followed by data and a
        // length greater than the gap.
        if (data.start != lba + kLeadInFrames) continue;
        if ((data.control & 0x04) != 0 && (audio.control & 0x04) == 0 && audio.length > kSessionGapFrames) {
            audio.length -= kSessionGapFrames;
        }
        return;
    }
}

std::string frames_to_length_text(int frames) {
    return two_digits(frames / kFramesPerMinute) + ":" + two_digits((frames % kFramesPerMinute) / kFramesPerSecond) +
           "." + two_digits(frames % kFramesPerSecond);
}

std::string frames_to_msf_text(uint32_t a, uint32_t b) {
    // Example: (4727, 150) gives n = 4577, frames 2, 61 seconds in all, so "01:01:02".
    const uint32_t n = a - b;
    const uint32_t frames = n % 75;
    const uint32_t seconds_count = (n - frames) / 75;
    const uint32_t seconds = seconds_count % 60;
    const uint32_t minutes = (seconds_count - seconds) / 60;
    char text[40];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", minutes, seconds, frames);
    return text;
}

void fill_track_list(DriveWindow& window) {
    window.track_table_changed();
    window.set_status_text(StatusPart::tracks, window.language_text(kLangTracksPrefix) +
                                                   std::to_string(track_table().count()) +
                                                   window.language_text(kLangTracksSuffix));
}

bool read_toc(DriveWindow& window, const DriveAddress& address) {
    // Reset first, so a failed read also leaves no current track.
    player_state().current_track = -1;
    std::array<uint8_t, kTocBufferBytes> answer{};
    // A failed command and a refused answer both end as nullopt and share one failure path.
    auto toc = mmc::read_toc_msf(address, answer).ok() ? parse_toc(answer) : std::nullopt;
    if (toc && audio_before_data(*toc)) {
        // A CD-Extra: its audio ends with its first session.
        std::array<uint8_t, mmc::kSessionInfoLength> sessions{};
        if (mmc::read_session_info(address, sessions).ok()) end_audio_session(*toc, sessions);
    }
    if (!toc) {
        window.set_track_list_background(true);
        return false;
    }
    window.set_track_list_background(false);

    TrackTable& table = track_table();
    table.clear();
    const std::string track_word = window.language_text(kLangTrackWord);
    for (size_t i = 0; i < toc->tracks.size(); ++i) {
        const TocTrack& source = toc->tracks[i];
        auto track = std::make_unique<TrackEntry>();
        // Each row starts selected and is titled with the language's track word and a two-digit
        // number, such as "Track 07".
        track->selected = 1;
        track->number = static_cast<int>(i) + 1;
        track->title = track_word + " " + two_digits(track->number);
        track->start_minute = source.minute;
        track->start_second = source.second;
        track->start_frame = source.frame;
        track->start = source.start;
        track->length = source.length;
        track->length_text = frames_to_length_text(source.length);
        track->control = source.control;
        track->progress = 1;
        table.tracks.push_back(std::move(track));
    }
    // The rows are shown before the lead-out fields are set, since only the track count is shown
    // here.
    fill_track_list(window);

    table.leadout = toc->leadout;
    // Whole minutes and seconds of the lead-out, with leftover frames dropped.
    table.leadout_minutes = table.leadout / kFramesPerMinute;
    table.leadout_seconds = (table.leadout % kFramesPerMinute) / kFramesPerSecond;
    table.total_time_text = frames_to_length_text(table.leadout);
    window.set_status_text(StatusPart::length, window.language_text(kLangLengthPrefix) + table.total_time_text);

    const std::string unknown = window.language_text(kLangUnknownField);
    window.set_artist_text(unknown);
    window.set_album_text(unknown);
    window.on_disc_read();
    return true;
}

}  // namespace quillon
