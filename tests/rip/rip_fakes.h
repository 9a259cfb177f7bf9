// Test doubles for rip jobs: a recording window and a sector source.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "rip/rip_job.h"
#include "rip/rip_window.h"

namespace quillon::test {

struct BoxCall {
    std::string text, caption;
    RipIcon icon;
    RipButtons buttons;
};

// Records every call in order ("job_started", "redraw 2", "box <text>",
// "job_finished") and answers message boxes through `answer`.
class FakeRipWindow : public RipWindow {
public:
    std::string artist_text, album_text, year_text;
    std::optional<std::string> genre;
    int drive = 0;
    std::function<RipAnswer(const BoxCall&)> answer = [](const BoxCall&) { return RipAnswer::ok; };
    std::function<void(int)> on_redraw;
    std::function<std::optional<std::string>(int)> title_of;  // empty: the table's titles
    DiscTags tags;  // what disc_tags() hands a job
    std::atomic<int> disc_tags_reads{0};

    std::vector<std::string> events;
    std::vector<BoxCall> boxes;
    std::vector<RipReport> reports;  // each show_rip_report, copied

    std::string artist() override { return artist_text; }
    std::string album() override { return album_text; }
    std::string year() override { return year_text; }
    std::optional<std::string> selected_genre() override { return genre; }
    int current_drive() override { return drive; }
    DiscTags disc_tags() override {
        ++disc_tags_reads;
        return tags;
    }
    std::optional<std::string> track_title(int index) override {
        return title_of ? title_of(index) : std::nullopt;
    }
    void redraw_track_row(int index) override {
        events.push_back("redraw " + std::to_string(index));
        if (on_redraw) on_redraw(index);
    }
    void job_started() override { events.push_back("job_started"); }
    void job_finished() override { events.push_back("job_finished"); }
    RipAnswer message_box(const std::string& text, const std::string& caption, RipIcon icon,
                          RipButtons buttons) override {
        BoxCall call{text, caption, icon, buttons};
        boxes.push_back(call);
        events.push_back("box " + text);
        return answer(call);
    }
    void set_status_text(StatusPart part, const std::string& text) override {
        events.push_back("status " + std::to_string(static_cast<int>(part)) + " " + text);
    }

    void show_rip_report(const RipReport& report) override { reports.push_back(report); }

    int count_events(const std::string& e) const {
        int n = 0;
        for (const auto& x : events) n += x == e;
        return n;
    }
};

// The byte the fake disc holds at byte `k` of the sector at `lba`.
inline uint8_t disc_byte(int lba, size_t k) {
    return static_cast<uint8_t>((lba * 7 + static_cast<int>(k) * 13 + static_cast<int>(k >> 8)) & 0xFF);
}

inline std::vector<uint8_t> disc_bytes(int first_lba, int sectors) {
    std::vector<uint8_t> out(static_cast<size_t>(sectors) * kBytesPerFrame);
    for (int s = 0; s < sectors; ++s)
        for (size_t k = 0; k < kBytesPerFrame; ++k)
            out[static_cast<size_t>(s) * kBytesPerFrame + k] = disc_byte(first_lba + s, k);
    return out;
}

// A disc of generated sectors: records each request (lba, count) and fails
// the requests that touch a bad LBA.
struct FakeSectorSource {
    std::set<int> bad;
    std::vector<std::pair<int, int>> requests;
    std::function<void()> before_read;  // e.g. to throw inside the read pass

    int read(const DriveAddress&, int lba, int count, uint8_t* buffer) {
        requests.emplace_back(lba, count);
        if (before_read) before_read();
        for (int s = 0; s < count; ++s) {
            if (bad.count(lba + s)) return 4;
            for (size_t k = 0; k < kBytesPerFrame; ++k)
                buffer[static_cast<size_t>(s) * kBytesPerFrame + k] = disc_byte(lba + s, k);
        }
        return 1;
    }
};

inline std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs a shell command; returns its standard output, its exit status (as
// pclose gives it) in `status`.
inline std::string run_command(const std::string& command, int& status) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    status = ::pclose(pipe);
    return out;
}

inline uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

}  // namespace quillon::test
