// A stand-in of the MusicBrainz web service on 127.0.0.1 for tests: answers
// GET /ws/2/discid/<id> through the test's function (404 with the service's
// error object by default) and records each request.
#pragma once

#include <httplib.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillon {

struct Reply {
    int status = 200;
    std::string body;
    int delay_ms = 0;  // before the answer goes out
};

// Records each request (target, User-Agent, arrival) and answers through the
// test's function.
class MusicBrainzTestServer {
public:
    MusicBrainzTestServer() {
        server_.Get(R"(/ws/2/discid/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            std::function<Reply(int)> handler;
            int n = 0;
            {
                std::lock_guard lock(mutex_);
                targets_.push_back(req.target);
                queries_.push_back(req.get_param_value("inc") + "|" + req.get_param_value("fmt"));
                agents_.push_back(req.get_header_value("User-Agent"));
                arrivals_.push_back(std::chrono::steady_clock::now());
                n = static_cast<int>(arrivals_.size());
                handler = handler_;
            }
            const Reply reply = handler ? handler(n) : Reply{404, R"({"error": "Not Found"})"};
            if (reply.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reply.delay_ms));
            res.status = reply.status;
            res.set_content(reply.body, "application/json");
        });
        // The Cover Art Archive's front cover of a release, on the same port.
        server_.Get(R"(/release/([0-9a-f-]+)/front)", [this](const httplib::Request&, httplib::Response& res) {
            Reply reply;
            {
                std::lock_guard lock(mutex_);
                ++cover_requests_;
                reply = cover_;
            }
            res.status = reply.status;
            res.set_content(reply.body, reply.status == 200 ? "image/png" : "text/plain");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~MusicBrainzTestServer() {
        server_.stop();
        thread_.join();
    }
    // The handler gets the request's number, from 1.
    void set_handler(std::function<Reply(int)> h) {
        std::lock_guard lock(mutex_);
        handler_ = std::move(h);
    }
    // What GET /release/<mbid>/front answers (404 by default).
    void set_cover(Reply reply) {
        std::lock_guard lock(mutex_);
        cover_ = std::move(reply);
    }
    int cover_requests() { std::lock_guard l(mutex_); return cover_requests_; }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    std::vector<std::string> targets() { std::lock_guard l(mutex_); return targets_; }
    std::vector<std::string> queries() { std::lock_guard l(mutex_); return queries_; }
    std::vector<std::string> agents() { std::lock_guard l(mutex_); return agents_; }
    std::vector<std::chrono::steady_clock::time_point> arrivals() { std::lock_guard l(mutex_); return arrivals_; }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::function<Reply(int)> handler_;
    Reply cover_{404, "Not Found"};
    int cover_requests_ = 0;
    std::vector<std::string> targets_, queries_, agents_;
    std::vector<std::chrono::steady_clock::time_point> arrivals_;
};

}  // namespace quillon
