// A CUETools database for tests, on 127.0.0.1 at a free port: lookup2.php
// answers with entries a test gives it per TOC (the XML the real server
// sends: entries with id, crc32, confidence, npar, stride, syndrome or
// parity, hasparity, toc and trackcrcs), 404 for a TOC it does not know, any
// reply a test wants (malformed, a redirect), and, when asked, a slow answer.
// It records every request's query and User-Agent.
//
//     test::CtdbServer server;
//     server.serve_toc(ctdb_toc_text(layout), test::ctdb_answer({entry}));
//     write_setting("CTDB", "Server", server.base_url());
#pragma once

#include <httplib.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillon::test {

// One <entry> as the database writes it.
struct CtdbTestEntry {
    std::string id = "113068";
    uint32_t crc32 = 0;
    int confidence = 1;
    std::vector<uint32_t> track_crcs;
    std::string toc;
    int npar = 16;
    // Base64 of the syndromes of column 0 (npar 16: 32 bytes); the older
    // form with `parity` instead when `old_parity` is set.
    std::string syndrome = "HI0I8cxLz56i0JeEyXcrAKXVs/JFVwngnkaZ8a3jO58=";
    bool old_parity = false;
    bool has_parity = true;
};

inline std::string ctdb_hex(uint32_t v) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", v);
    return text;
}

// The answer's XML: the entries, then an empty metadata element.
inline std::string ctdb_answer(const std::vector<CtdbTestEntry>& entries) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<ctdb xmlns=\"http://db.cuetools.net/ns/mmd-1.0#\" "
                      "xmlns:ext=\"http://db.cuetools.net/ns/ext-1.0#\">\n";
    for (const CtdbTestEntry& e : entries) {
        std::string crcs;
        for (const uint32_t c : e.track_crcs) crcs += (crcs.empty() ? "" : " ") + ctdb_hex(c);
        xml += "  <entry confidence=\"" + std::to_string(e.confidence) + "\" crc32=\"" + ctdb_hex(e.crc32) + "\"";
        if (e.has_parity) xml += " hasparity=\"http://p.cuetools.net/" + e.id + "\"";
        xml += " id=\"" + e.id + "\" npar=\"" + std::to_string(e.old_parity ? 8 : e.npar) + "\"";
        xml += e.old_parity ? " parity=\"zqlFbO8Nfi1SnryIl2O2rw==\"" : " syndrome=\"" + e.syndrome + "\"";
        xml += " stride=\"5880\" toc=\"" + e.toc + "\"";
        if (!e.track_crcs.empty()) xml += " trackcrcs=\"" + crcs + "\"";
        xml += " />\n";
    }
    xml += "  <metadata source=\"musicbrainz\" id=\"x\" artist=\"A\" album=\"B\" relevance=\"100\" />\n</ctdb>\n";
    return xml;
}

// The database's CRCs of a disc, computed directly from its description:
// `audio` holds the disc's audio from the first audio track's first sector
// to where the audio ends (16-bit stereo, little-endian), `starts` each
// audio track's first sample counted from there. The disc's CRC is zlib's
// CRC-32 over samples [5880, N - 5880 - N mod 5880), N the audio's samples;
// the tracks split that range at their starts. `shift` moves every range
// that many samples later.
struct CtdbDirectCrcs {
    uint32_t disc = 0;
    std::vector<uint32_t> tracks;
};

inline CtdbDirectCrcs ctdb_direct_crcs(const std::vector<uint8_t>& audio, const std::vector<int64_t>& starts,
                                       int shift = 0) {
    const auto crc = [&](int64_t from, int64_t to) {
        return static_cast<uint32_t>(crc32_z(0, audio.data() + 4 * from, static_cast<size_t>(4 * (to - from))));
    };
    const int64_t n = static_cast<int64_t>(audio.size() / 4);
    const int64_t first = 5880 + shift;
    const int64_t end = n - (5880 + n % 5880) + shift;
    CtdbDirectCrcs out;
    out.disc = crc(first, end);
    for (size_t t = 0; t < starts.size(); ++t) {
        const int64_t a = t == 0 ? first : starts[t] + shift;
        const int64_t b = t + 1 == starts.size() ? end : starts[t + 1] + shift;
        out.tracks.push_back(crc(a, b));
    }
    return out;
}

class CtdbServer {
public:
    struct Reply {
        Reply(int status = 200, std::string text = {}, std::string type = "text/xml; charset=UTF-8",
              std::string to = {})
            : http(status), body(std::move(text)), content_type(std::move(type)), location(std::move(to)) {}
        int http = 200;
        std::string body;
        std::string content_type = "text/xml; charset=UTF-8";
        std::string location;  // a redirect's target
        std::chrono::milliseconds delay{0};
    };

    CtdbServer() {
        server_.Get("/lookup2.php", [this](const httplib::Request& req, httplib::Response& res) {
            Reply reply;
            {
                std::lock_guard lock(mutex_);
                queries_.push_back(req.params);
                user_agents_.push_back(req.get_header_value("User-Agent"));
                const auto toc = req.params.find("toc");
                const auto found = toc != req.params.end() ? replies_.find(toc->second) : replies_.end();
                reply = found != replies_.end() ? found->second : Reply{404, "Not Found", "text/plain"};
            }
            if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
            res.status = reply.http;
            if (!reply.location.empty()) res.set_header("Location", reply.location);
            res.set_content(reply.body, reply.content_type);
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    ~CtdbServer() {
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }

    // "http://127.0.0.1:<port>/", the value of "Server".
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

    void serve_toc(const std::string& toc, std::string xml) { serve(toc, Reply{200, std::move(xml)}); }
    void serve(const std::string& toc, Reply reply) {
        std::lock_guard lock(mutex_);
        replies_[toc] = std::move(reply);
    }

    std::vector<std::multimap<std::string, std::string>> queries() {
        std::lock_guard lock(mutex_);
        return queries_;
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
    std::vector<std::multimap<std::string, std::string>> queries_;
    std::vector<std::string> user_agents_;
};

}  // namespace quillon::test
