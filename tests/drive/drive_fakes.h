// Test doubles of the drive layer: a transport that records every request
// and answers from a script, and a window that records every call.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "drive/drive_state.h"
#include "drive/drive_window.h"
#include "drive/scsi.h"

namespace quillon::test {

// What the drive saw of one request.
struct RecordedRequest {
    DriveAddress address;
    std::vector<uint8_t> cdb;  // cdb_length bytes
    std::array<uint8_t, 16> full_cdb{};
    DataDirection direction = DataDirection::none;
    uint8_t aspi_flags = 0;
    Completion completion = Completion::polled;
    uint32_t buffer_length = 0;
    bool has_buffer = false;
    std::vector<uint8_t> data_out;
    std::chrono::milliseconds timeout{0};
};

// Answers each request with `answer(request)`: the function may fill the
// request's buffer and returns the status. Default: status 1, buffer as is.
class RecordingTransport : public ScsiTransport {
public:
    using Answer = std::function<uint8_t(ScsiRequest&)>;

    uint8_t execute(ScsiRequest& request) override {
        RecordedRequest seen;
        seen.address = request.address;
        seen.cdb.assign(request.cdb.begin(), request.cdb.begin() + std::min<size_t>(request.cdb_length, 16));
        seen.full_cdb = request.cdb;
        seen.direction = request.direction;
        seen.aspi_flags = request.aspi_flags;
        seen.completion = request.completion;
        seen.buffer_length = request.buffer_length;
        seen.has_buffer = request.buffer != nullptr;
        if (request.direction == DataDirection::out && request.buffer)
            seen.data_out.assign(request.buffer, request.buffer + request.buffer_length);
        seen.timeout = request.timeout;
        {
            std::lock_guard lock(mutex);
            requests.push_back(std::move(seen));
        }
        return answer ? answer(request) : kScsiStatusOk;
    }

    std::vector<RecordedRequest> snapshot() {
        std::lock_guard lock(mutex);
        return requests;
    }

    Answer answer;
    std::mutex mutex;
    std::vector<RecordedRequest> requests;
};

// Installs a fresh recording transport for the test and resets the layer.
inline std::shared_ptr<RecordingTransport> install_recording_transport() {
    reset_drive_layer();
    auto transport = std::make_shared<RecordingTransport>();
    set_transport(transport);
    return transport;
}

// Records every call as one line of text; language entry N reads "<N>".
class RecordingWindow : public DriveWindow {
public:
    std::string language_text(int entry) override { return "<" + std::to_string(entry) + ">"; }
    void show_error_box(const std::string& caption, const std::string& text) override {
        log("error_box|" + caption + "|" + text);
    }
    void disable_drive_commands() override { log("disable_drive_commands"); }
    void show_aspi_dialog() override { log("aspi_dialog"); }
    void add_drive_text(const std::string& text) override { log("drive|" + text); }
    int current_drive_index() override { return drive_index; }
    void set_track_list_background(bool shown) override { log(shown ? "background|on" : "background|off"); }
    void track_table_changed() override { log("rows|" + std::to_string(track_table().count())); }
    void set_artist_text(const std::string& text) override { log("artist|" + text); }
    void set_album_text(const std::string& text) override { log("album|" + text); }
    void on_disc_read() override { log("disc_read"); }
    void set_status_text(StatusPart part, const std::string& text) override {
        status[static_cast<int>(part)] = text;
        log("status" + std::to_string(static_cast<int>(part)) + "|" + text);
    }
    void redraw_track_row(int index) override { log("redraw|" + std::to_string(index)); }
    void set_player_range(int maximum) override {
        range_maximum = maximum;
        log("range|" + std::to_string(maximum));
    }
    void set_player_position(int value) override {
        position = value;
        log("position|" + std::to_string(value));
    }
    int player_position() override { return position; }
    int player_range_maximum() override { return range_maximum; }

    void log(std::string line) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(line));
    }

    std::mutex mutex;
    std::vector<std::string> calls;
    std::string status[3];
    int drive_index = 0;
    int position = 0;
    int range_maximum = 0;
};

}  // namespace quillon::test
