// An AccurateRip database for tests, on 127.0.0.1 at a free port: dBAR files
// built from a disc's own audio (accuraterip_records.h), any reply a test
// wants for a path (404, HTML, a damaged body), and a drive offset list the
// test gives it. It records every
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

#include "tests/support/accuraterip_records.h"
#include "verify/accuraterip.h"

namespace quillon::test {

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
