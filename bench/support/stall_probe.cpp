// An outside probe of a program's user-interface stalls, for the
// benchmarks. It finds the program's top-level window on the X display (by
// _NET_WM_PID or by WM_CLASS), sends it a _NET_WM_PING client message every
// 10 ms and times each answer. Qt answers _NET_WM_PING itself, on the
// user-interface thread, for every window whose WM_PROTOCOLS name it: the
// delay of an answer is how long that thread was busy.
//
// Qt sends its answer to the root window with the substructure-redirect
// mask, and the X server then hands it only to the client that holds the
// redirection of the root's children: the window manager. So the probe takes
// that place itself, as the plainest window manager (it grants every map,
// configure and circulate request unchanged), and runs on a display without
// another window manager (Xvfb, for example under xvfb-run).
//
//   stall_probe (--pid PID | --class NAME) [--interval MS] [--wait S] [--samples FILE]
//
// It runs until SIGINT or SIGTERM, or until the process PID has ended, then
// prints the worst delay and the distribution. A ping still unanswered at the
// end counts with its age. The last line is "worst_ms=<value>" for scripts.
// --samples writes one line per ping: the time it was sent (CLOCK_MONOTONIC,
// in ms, as `bench_window_tools now` prints it) and its delay in ms.
// Exit status 0, or 2 when no window was found within --wait seconds.
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

volatile sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

double now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Args {
    long pid = 0;
    std::string wm_class;
    int interval_ms = 10;
    double wait_s = 30;
    std::string samples;
};

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: stall_probe (--pid PID | --class NAME) [--interval MS] [--wait S] [--samples FILE]\n");
    std::exit(64);
}

Args parse(int argc, char** argv) {
    Args a;
    for (int i = 1; i < argc; ++i) {
        const std::string k = argv[i];
        if (i + 1 >= argc) usage();
        const char* v = argv[++i];
        if (k == "--pid") a.pid = std::strtol(v, nullptr, 10);
        else if (k == "--class") a.wm_class = v;
        else if (k == "--interval") a.interval_ms = std::atoi(v);
        else if (k == "--wait") a.wait_s = std::atof(v);
        else if (k == "--samples") a.samples = v;
        else usage();
    }
    if ((a.pid <= 0) == a.wm_class.empty() || a.interval_ms < 1) usage();
    return a;
}

class Display {
public:
    Display() {
        conn_ = xcb_connect(nullptr, &screen_number_);
        if (xcb_connection_has_error(conn_)) {
            std::fprintf(stderr, "stall_probe: cannot open the display\n");
            std::exit(2);
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
        for (int i = 0; i < screen_number_; ++i) xcb_screen_next(&it);
        root_ = it.data->root;
        net_wm_pid_ = atom("_NET_WM_PID");
        net_wm_ping_ = atom("_NET_WM_PING");
        wm_protocols_ = atom("WM_PROTOCOLS");
        // The answers come to the holder of the root's substructure redirection.
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
        if (xcb_generic_error_t* e = xcb_request_check(
                conn_, xcb_change_window_attributes_checked(conn_, root_, XCB_CW_EVENT_MASK, &mask))) {
            std::free(e);
            std::fprintf(stderr, "stall_probe: another window manager runs on this display; run without one\n");
            std::exit(2);
        }
    }

    // What a window manager grants: the request as it was made.
    bool grant_request(const xcb_generic_event_t* e) {
        switch (e->response_type & 0x7F) {
            case XCB_MAP_REQUEST:
                xcb_map_window(conn_, reinterpret_cast<const xcb_map_request_event_t*>(e)->window);
                break;
            case XCB_CONFIGURE_REQUEST: {
                const auto* r = reinterpret_cast<const xcb_configure_request_event_t*>(e);
                uint32_t values[7];
                int n = 0;
                const uint16_t m = r->value_mask;
                if (m & XCB_CONFIG_WINDOW_X) values[n++] = static_cast<uint32_t>(r->x);
                if (m & XCB_CONFIG_WINDOW_Y) values[n++] = static_cast<uint32_t>(r->y);
                if (m & XCB_CONFIG_WINDOW_WIDTH) values[n++] = r->width;
                if (m & XCB_CONFIG_WINDOW_HEIGHT) values[n++] = r->height;
                if (m & XCB_CONFIG_WINDOW_BORDER_WIDTH) values[n++] = r->border_width;
                if (m & XCB_CONFIG_WINDOW_SIBLING) values[n++] = r->sibling;
                if (m & XCB_CONFIG_WINDOW_STACK_MODE) values[n++] = r->stack_mode;
                xcb_configure_window(conn_, r->window, m, values);
                break;
            }
            case XCB_CIRCULATE_REQUEST: {
                const auto* r = reinterpret_cast<const xcb_circulate_request_event_t*>(e);
                xcb_circulate_window(conn_, r->place, r->window);
                break;
            }
            default:
                return false;
        }
        xcb_flush(conn_);
        return true;
    }
    ~Display() { xcb_disconnect(conn_); }

    xcb_atom_t atom(const char* name) {
        auto cookie = xcb_intern_atom(conn_, 0, static_cast<uint16_t>(std::strlen(name)), name);
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> r(xcb_intern_atom_reply(conn_, cookie, nullptr),
                                                                          &std::free);
        return r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    }

    std::vector<uint8_t> property(xcb_window_t w, xcb_atom_t name, xcb_atom_t type) {
        auto cookie = xcb_get_property(conn_, 0, w, name, type, 0, 1024);
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> r(
            xcb_get_property_reply(conn_, cookie, nullptr), &std::free);
        if (!r) return {};
        const auto* p = static_cast<const uint8_t*>(xcb_get_property_value(r.get()));
        return std::vector<uint8_t>(p, p + xcb_get_property_value_length(r.get()));
    }

    bool viewable(xcb_window_t w) {
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> r(
            xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, w), nullptr), &std::free);
        return r && r->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    bool answers_pings(xcb_window_t w) {
        const std::vector<uint8_t> p = property(w, wm_protocols_, XCB_ATOM_ATOM);
        for (size_t i = 0; i + 4 <= p.size(); i += 4) {
            uint32_t a;
            std::memcpy(&a, p.data() + i, 4);
            if (a == net_wm_ping_) return true;
        }
        return false;
    }

    // A shown top-level window of the program that takes pings. Without a
    // window manager the top-level windows are the root's children; with
    // one, they may sit one level further down in its frames.
    std::optional<xcb_window_t> find(const Args& a) {
        std::vector<xcb_window_t> candidates;
        for (xcb_window_t child : children(root_)) {
            candidates.push_back(child);
            for (xcb_window_t inner : children(child)) candidates.push_back(inner);
        }
        for (xcb_window_t w : candidates) {
            if (!matches(w, a) || !answers_pings(w) || !viewable(w)) continue;
            return w;
        }
        return std::nullopt;
    }

    void send_ping(xcb_window_t w, uint32_t serial) {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = w;
        e.type = wm_protocols_;
        e.data.data32[0] = net_wm_ping_;
        e.data.data32[1] = serial;  // in the timestamp field, which the answer carries back
        e.data.data32[2] = w;
        xcb_send_event(conn_, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
        xcb_flush(conn_);
    }

    xcb_connection_t* conn() const { return conn_; }
    xcb_window_t root() const { return root_; }
    xcb_atom_t ping_atom() const { return net_wm_ping_; }

private:
    std::vector<xcb_window_t> children(xcb_window_t w) {
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> r(
            xcb_query_tree_reply(conn_, xcb_query_tree(conn_, w), nullptr), &std::free);
        if (!r) return {};
        const xcb_window_t* c = xcb_query_tree_children(r.get());
        return std::vector<xcb_window_t>(c, c + xcb_query_tree_children_length(r.get()));
    }

    bool matches(xcb_window_t w, const Args& a) {
        if (a.pid > 0) {
            const std::vector<uint8_t> p = property(w, net_wm_pid_, XCB_ATOM_CARDINAL);
            if (p.size() < 4) return false;
            uint32_t pid;
            std::memcpy(&pid, p.data(), 4);
            return pid == static_cast<uint32_t>(a.pid);
        }
        // WM_CLASS: instance name, NUL, class name, NUL.
        const std::vector<uint8_t> p = property(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
        std::string text(p.begin(), p.end());
        const size_t nul = text.find('\0');
        const std::string instance = text.substr(0, nul);
        const std::string klass = nul == std::string::npos ? "" : text.substr(nul + 1, text.find('\0', nul + 1) - nul - 1);
        return instance == a.wm_class || klass == a.wm_class;
    }

    xcb_connection_t* conn_ = nullptr;
    int screen_number_ = 0;
    xcb_window_t root_ = 0;
    xcb_atom_t net_wm_pid_ = 0, net_wm_ping_ = 0, wm_protocols_ = 0;
};

double percentile(std::vector<double> sorted, double p) {
    if (sorted.empty()) return 0;
    const size_t i = static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(sorted.size()))) - 1;
    return sorted[std::min(i, sorted.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
    const Args args = parse(argc, argv);
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    Display display;
    xcb_window_t window = XCB_NONE;  // the window pinged
    std::map<uint32_t, double> pending;  // serial -> time sent
    std::vector<double> delays;
    std::vector<std::pair<double, double>> samples;  // (time sent, delay)
    size_t lost = 0;  // pings to a window that went away before answering
    uint32_t serial = 1;
    double next_ping = 0, started = 0;
    const double give_up = now_ms() + args.wait_s * 1e3;
    const int fd = xcb_get_file_descriptor(display.conn());
    while (!g_stop) {
        if (args.pid > 0 && kill(static_cast<pid_t>(args.pid), 0) != 0) break;
        double t = now_ms();
        if (!window) {
            window = display.find(args).value_or(XCB_NONE);
            if (window && started == 0) {
                started = next_ping = t;
                // Scripts wait for this line before they act.
                std::fprintf(stderr, "stall_probe: pinging window 0x%x\n", window);
            }
            if (!window && started == 0 && t > give_up) {
                std::fprintf(stderr, "stall_probe: no window that answers pings was found\n");
                return 2;
            }
        }
        if (window && t >= next_ping) {
            display.send_ping(window, serial);
            pending[serial++] = t;
            // A probe that was itself held up does not send a burst to catch up.
            next_ping = std::max(next_ping + args.interval_ms, t);
        }
        pollfd p{fd, POLLIN, 0};
        const double wake = window ? next_ping : now_ms() + 20;
        if (poll(&p, 1, static_cast<int>(std::max(0.0, std::ceil(wake - now_ms())))) < 0 && errno != EINTR) break;
        while (xcb_generic_event_t* e = xcb_poll_for_event(display.conn())) {
            const double at = now_ms();
            const int type = e->response_type & 0x7F;
            if (type == XCB_CLIENT_MESSAGE) {
                const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e);
                if (m->window == display.root() && m->data.data32[0] == display.ping_atom()) {
                    auto it = pending.find(m->data.data32[1]);
                    if (it != pending.end()) {
                        delays.push_back(at - it->second);
                        samples.emplace_back(it->second, at - it->second);
                        pending.erase(it);
                    }
                }
            } else if (type == XCB_DESTROY_NOTIFY || type == XCB_UNMAP_NOTIFY) {
                // The window went away or was hidden: its unanswered pings are
                // dropped and another shown window of the program is looked for.
                const xcb_window_t gone = type == XCB_DESTROY_NOTIFY
                                              ? reinterpret_cast<const xcb_destroy_notify_event_t*>(e)->window
                                              : reinterpret_cast<const xcb_unmap_notify_event_t*>(e)->window;
                if (window && gone == window) {
                    if (type == XCB_DESTROY_NOTIFY) {
                        lost += pending.size();
                        pending.clear();
                    }
                    window = XCB_NONE;
                }
            } else {
                display.grant_request(e);
            }
            std::free(e);
        }
        if (xcb_connection_has_error(display.conn())) {
            std::fprintf(stderr, "stall_probe: the display connection broke\n");
            break;
        }
    }
    if (started == 0) return 2;
    const double ended = now_ms();
    const size_t answered = delays.size();
    for (const auto& [s, sent] : pending) {  // still waiting: at least this long
        delays.push_back(ended - sent);
        samples.emplace_back(sent, ended - sent);
    }

    if (!args.samples.empty()) {
        if (FILE* f = std::fopen(args.samples.c_str(), "w")) {
            std::sort(samples.begin(), samples.end());
            for (const auto& [sent, delay] : samples) std::fprintf(f, "%.3f %.3f\n", sent, delay);
            std::fclose(f);
        }
    }
    std::vector<double> sorted = delays;
    std::sort(sorted.begin(), sorted.end());
    const double worst = sorted.empty() ? 0 : sorted.back();
    if (lost > 0) std::printf("%zu pings went to a window destroyed before it answered\n", lost);
    std::printf("%zu pings over %.1f s, %zu answered; delay median %.1f ms, 90%% %.1f ms, 99%% %.1f ms, worst %.1f ms\n",
                delays.size(), (ended - started) / 1e3, answered, percentile(sorted, 50), percentile(sorted, 90),
                percentile(sorted, 99), worst);
    const double edges[] = {5, 10, 20, 50, 100, 200};
    std::printf("distribution:");
    size_t from = 0;
    for (double edge : edges) {
        const size_t to = static_cast<size_t>(std::upper_bound(sorted.begin(), sorted.end(), edge) - sorted.begin());
        std::printf(" <=%gms:%zu", edge, to - from);
        from = to;
    }
    std::printf(" >200ms:%zu\n", sorted.size() - from);
    std::printf("worst_ms=%.1f\n", worst);
    return 0;
}
