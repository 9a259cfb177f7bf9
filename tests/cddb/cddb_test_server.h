// A CDDB server for tests, on 127.0.0.1 at a free port: it records every
// command it receives and answers through a function the test sets. A reply
// may be held back for a while (a slow server); holding ends early when the
// server stops, so no test waits for it. It also notes when each request
// arrived and the decoded greeting and protocol level.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillon::test {

struct CddbReply {
    int http = 200;
    std::string body;
    int delay_ms = 0;
};

class CddbTestServer {
public:
    using Handler = std::function<CddbReply(const std::string& cmd)>;

    CddbTestServer() {
        server_.Get("/~cddb/cddb.cgi", [this](const httplib::Request& req, httplib::Response& res) {
            Handler handler;
            {
                std::lock_guard lock(mutex_);
                arrivals_.push_back(std::chrono::steady_clock::now());
                commands_.push_back(req.get_param_value("cmd"));
                hellos_.push_back(req.get_param_value("hello"));
                protos_.push_back(req.get_param_value("proto"));
                targets_.push_back(req.target);
                handler = handler_;
            }
            const CddbReply reply = handler ? handler(req.get_param_value("cmd")) : CddbReply{};
            if (reply.delay_ms > 0) {
                std::unique_lock lock(mutex_);
                cv_.wait_for(lock, std::chrono::milliseconds(reply.delay_ms), [this] { return stopping_; });
            }
            res.status = reply.http;
            res.set_content(reply.body, "text/plain");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    ~CddbTestServer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        cv_.notify_all();
        server_.stop();
        thread_.join();
    }

    void set_handler(Handler h) {
        std::lock_guard lock(mutex_);
        handler_ = std::move(h);
    }

    // "http://127.0.0.1:<port>/", the value of "Serveur".
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

    // The "cmd" argument of every request, decoded, in order.
    std::vector<std::string> commands() {
        std::lock_guard lock(mutex_);
        return commands_;
    }
    // The request targets as they came (path and query, still encoded).
    std::vector<std::string> targets() {
        std::lock_guard lock(mutex_);
        return targets_;
    }

    // The "hello" and "proto" arguments of every request, decoded.
    std::vector<std::string> hellos() {
        std::lock_guard lock(mutex_);
        return hellos_;
    }
    std::vector<std::string> protos() {
        std::lock_guard lock(mutex_);
        return protos_;
    }
    // When each request arrived, by the steady clock.
    std::vector<std::chrono::steady_clock::time_point> arrivals() {
        std::lock_guard lock(mutex_);
        return arrivals_;
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool stopping_ = false;
    Handler handler_;
    std::vector<std::string> commands_;
    std::vector<std::string> targets_;
    std::vector<std::string> hellos_;
    std::vector<std::string> protos_;
    std::vector<std::chrono::steady_clock::time_point> arrivals_;
};

// A port that accepts connections and never answers: a listening socket
// nobody reads from (the system completes the connection by itself).
class SilentServer {
public:
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 16);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~SilentServer() { ::close(fd_); }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A standard answer of each kind.
inline std::string read_answer(const std::string& category, const std::string& id, const std::string& dtitle,
                               const std::vector<std::string>& titles, const std::string& genre = "Rock") {
    std::string s = "210 " + category + " " + id + " CD database entry follows (until terminating `.')\r\n";
    s += "# xmcd\r\n#\r\nDISCID=" + id + "\r\nDTITLE=" + dtitle + "\r\nDYEAR=1999\r\nDGENRE=" + genre + "\r\n";
    for (size_t i = 0; i < titles.size(); ++i) s += "TTITLE" + std::to_string(i) + "=" + titles[i] + "\r\n";
    return s + "EXTD=\r\nPLAYORDER=\r\n.\r\n";
}

}  // namespace quillon::test
