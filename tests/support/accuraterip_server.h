// An AccurateRip database for tests, on 127.0.0.1 at a free port: dBAR files
// built from a disc's own audio (one record of v1 sums and one of v2 sums, as
// the database keeps them), any reply a test wants for a path (404, HTML, a
// damaged body), and a drive offset list the test gives it. It records every
// request path and User-Agent.
//
//     test::AccurateRipServer server;
//     server.serve_disc(accuraterip_ids(layout), test::dbar_from_image(layout, bin));
//     write_setting("AccurateRip", "Server", server.base_url());
#pragma once

#include <httplib.h>

#include <map>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "verify/accuraterip.h"

namespace quillon::test {

// The v1 record and the v2 record of a disc whose image `bin` starts at
// LBA 0 (a virtual drive's bin file), each entry with `confidence`. Data
// tracks get empty entries; a data track first takes the first entry and the
// last audio track then has none, as the database does.
inline std::vector<DbarRecord> dbar_records_from_image(const DiscLayout& disc, std::span<const uint8_t> bin,
                                                       int confidence = 5) {
    const DiscIds ids = accuraterip_ids(disc);
    DbarRecord v1{ids, {}};
    DbarRecord v2{ids, {}};
    int first_audio = -1;
    int last_audio = -1;
    for (int i = 0; i < static_cast<int>(disc.tracks.size()); ++i) {
        if (disc.tracks[static_cast<size_t>(i)].data) continue;
        if (first_audio < 0) first_audio = i;
        last_audio = i;
    }
    for (int i = 0; i < static_cast<int>(disc.tracks.size()) && static_cast<int>(v1.tracks.size()) < ids.audio_tracks;
         ++i) {
        const DiscLayout::Track& t = disc.tracks[static_cast<size_t>(i)];
        if (t.data) {
            v1.tracks.push_back({});
            v2.tracks.push_back({});
            continue;
        }
        const int end = i + 1 < static_cast<int>(disc.tracks.size()) ? disc.tracks[static_cast<size_t>(i) + 1].start
                                                                      : disc.leadout;
        const size_t from = static_cast<size_t>(t.start) * kBytesPerFrame;
        const size_t to = std::min(bin.size(), static_cast<size_t>(end) * kBytesPerFrame);
        const auto pcm = bin.subspan(from, to - from);
        TrackChecksums sums(static_cast<int64_t>(pcm.size() / 4), {i == first_audio, i == last_audio});
        sums.add(pcm);
        const uint32_t f450 = sums.frame450().value_or(0);
        const auto c = static_cast<uint8_t>(confidence);
        v1.tracks.push_back({c, sums.v1(), f450});
        v2.tracks.push_back({c, sums.v2(), f450});
    }
    return {v1, v2};
}

// The dBAR file of those records.
inline std::vector<uint8_t> dbar_from_image(const DiscLayout& disc, std::span<const uint8_t> bin,
                                            int confidence = 5) {
    std::vector<uint8_t> body;
    for (const DbarRecord& r : dbar_records_from_image(disc, bin, confidence)) {
        const auto bytes = encode_dbar_record(r);
        body.insert(body.end(), bytes.begin(), bytes.end());
    }
    return body;
}

class AccurateRipServer {
public:
    struct Reply {
        int http = 200;
        std::string body;
        std::string content_type = "application/octet-stream";
    };

    AccurateRipServer() {
        server_.Get(R"(/accuraterip/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            paths_.push_back(req.path);
            user_agents_.push_back(req.get_header_value("User-Agent"));
            const auto found = replies_.find(req.path);
            const Reply reply = found != replies_.end() ? found->second : Reply{404, "<html>Not Found</html>", "text/html"};
            res.status = reply.http;
            res.set_content(reply.body, reply.content_type);
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    ~AccurateRipServer() { stop(); }

    // Stops answering; the port then refuses connections (a server down).
    void stop() {
        if (!thread_.joinable()) return;
        server_.stop();
        thread_.join();
    }

    // "http://127.0.0.1:<port>/accuraterip/", the value of "Server".
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/accuraterip/"; }
    // The value of "OffsetList".
    std::string offset_list_url() const { return base_url() + "DriveOffsets.bin"; }

    // The disc's dBAR file at its path below the server folder.
    void serve_disc(const DiscIds& ids, std::span<const uint8_t> dbar) {
        serve(ids, Reply{200, std::string(dbar.begin(), dbar.end())});
    }
    // Any reply at the disc's path.
    void serve(const DiscIds& ids, Reply reply) { serve_path("/accuraterip/" + dbar_path(ids), std::move(reply)); }
    void serve_offset_list(std::span<const uint8_t> bytes) {
        serve_path("/accuraterip/DriveOffsets.bin", Reply{200, std::string(bytes.begin(), bytes.end())});
    }
    void serve_path(const std::string& path, Reply reply) {
        std::lock_guard lock(mutex_);
        replies_[path] = std::move(reply);
    }

    std::vector<std::string> paths() {
        std::lock_guard lock(mutex_);
        return paths_;
    }
    std::vector<std::string> user_agents() {
        std::lock_guard lock(mutex_);
        return user_agents_;
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::map<std::string, Reply> replies_;
    std::vector<std::string> paths_;
    std::vector<std::string> user_agents_;
};

}  // namespace quillon::test
