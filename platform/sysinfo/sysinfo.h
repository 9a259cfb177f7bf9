// Operating-system version class, as the program's start-up check uses it.
#pragma once

#include <optional>

namespace quillon::sysinfo {

struct OsVersion {
    int major = 0;
    int minor = 0;
    int platform = 0;  // 1 = the Windows 95 family, 2 = the NT family
};

// The version of the running system. On Linux always {10, 0, 2}: a modern
// system, class 0.
std::optional<OsVersion> query_os_version();

// The version class: -1 when no version is known; 0 for 3.51; 1 for 4.0 NT;
// 2, 3, 4 for 4.0, 4.10, 4.90 of the 95 family; 5, 6, 7 for 5.0, 5.1, 5.2 NT;
// 8 for major 6; 9 for major 7; 0 for anything else.
int classify_os_version(const std::optional<OsVersion>& v);

// Class of the running system.
int classify_os_version();

// Classes the program starts on: 0, 1, 5, 6, 7 and 8.
bool is_accepted_class(int c);

}  // namespace quillon::sysinfo
