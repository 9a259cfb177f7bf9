// Helpers of the window benchmarks (run_window_bench.sh):
//   bench_window_tools disc <folder>         writes the 74-minute disc of ten
//                                            tracks (bench-disc.bin/.cue) unless
//                                            it is there, and prints its cue path
//   bench_window_tools cddb <delay-ms> <port-file>
//                                            a CDDB server on 127.0.0.1 that
//                                            answers every request after the
//                                            delay: an exact match, then its
//                                            record; writes its port to the
//                                            file and runs until it is killed
//   bench_window_tools now                   the monotonic clock in ms, the
//                                            clock of stall_probe's samples
#include <httplib.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/bench_disc.h"

namespace {

int make_disc(const char* folder) {
    using quillon::bench::kBenchDiscSectors;
    const std::vector<quillon::vdrive::AudioTrackSpec> tracks(10, {kBenchDiscSectors / 10});
    if (!quillon::bench::ensure_bench_disc(folder, tracks)) return 1;
    std::printf("%s\n", quillon::bench::bench_disc_cue(folder).c_str());
    return 0;
}

int serve_cddb(int delay_ms, const char* port_file) {
    httplib::Server server;
    server.Get("/~cddb/cddb.cgi", [delay_ms](const httplib::Request& req, httplib::Response& res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        const std::string cmd = req.get_param_value("cmd");
        // "cddb query <id> ..." or "cddb read <category> <id>"
        const std::string id = cmd.size() > 19 ? cmd.substr(11, 8) : "00000000";
        std::string body;
        if (cmd.rfind("cddb query ", 0) == 0) {
            body = "200 rock " + id + " Bench Artist / Bench Album\r\n";
        } else {
            const std::string read_id = cmd.substr(cmd.rfind(' ') + 1);
            body = "210 rock " + read_id + " CD database entry follows (until terminating `.')\r\n# xmcd\r\n#\r\n";
            body += "DISCID=" + read_id + "\r\nDTITLE=Bench Artist / Bench Album\r\nDYEAR=2001\r\nDGENRE=Rock\r\n";
            for (int i = 0; i < 99; ++i) body += "TTITLE" + std::to_string(i) + "=Track " + std::to_string(i + 1) + "\r\n";
            body += "EXTD=\r\nPLAYORDER=\r\n.\r\n";
        }
        res.set_content(body, "text/plain");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) return 1;
    std::ofstream(port_file) << port << "\n";
    server.listen_after_bind();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "now") {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        std::printf("%.3f\n", static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6);
        return 0;
    }
    if (what == "disc" && argc == 3) return make_disc(argv[2]);
    if (what == "cddb" && argc == 4) return serve_cddb(std::atoi(argv[2]), argv[3]);
    std::fprintf(stderr, "usage: bench_window_tools disc <folder> | cddb <delay-ms> <port-file> | now\n");
    return 64;
}
