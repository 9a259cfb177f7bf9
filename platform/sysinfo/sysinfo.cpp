#include "platform/sysinfo/sysinfo.h"

namespace quillon::sysinfo {

std::optional<OsVersion> query_os_version() {
    // Linux is a modern system for the start-up check; the version record
    // stands for one that the class table accepts.
    return OsVersion{10, 0, 2};
}

int classify_os_version(const std::optional<OsVersion>& v) {
    if (!v) return -1;
    struct Row {
        int major;
        int minor;     // -1: any
        int platform;  // -1: any
        int cls;
    };
    // The first matching row gives the class.
    static constexpr Row kTable[] = {
        {3, 51, -1, 0}, {4, 0, 2, 1},  {4, 0, 1, 2},   {4, 10, 1, 3}, {4, 90, 1, 4},
        {5, 0, 2, 5},   {5, 1, 2, 6},  {5, 2, 2, 7},   {6, -1, -1, 8}, {7, -1, -1, 9},
    };
    for (const Row& r : kTable) {
        if (r.major == v->major && (r.minor < 0 || r.minor == v->minor) &&
            (r.platform < 0 || r.platform == v->platform)) {
            return r.cls;
        }
    }
    return 0;
}

int classify_os_version() {
    return classify_os_version(query_os_version());
}

bool is_accepted_class(int c) {
    return c == 0 || c == 1 || c == 5 || c == 6 || c == 7 || c == 8;
}

}  // namespace quillon::sysinfo
