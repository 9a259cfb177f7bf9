// Figures the benchmarks report: the median and the spread of repeated
// measurements, and the processor time of child processes (the peers).
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace quillon::bench {

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// "<what> min a median b max c", then the goal when `goal` > 0 and whether
// the median meets it. True when it does (or there is no goal).
inline bool print_spread(const char* what, const std::vector<double>& v, double goal) {
    if (v.empty()) return false;
    const double m = median(v);
    std::printf("%s min %.3f median %.3f max %.3f", what, *std::min_element(v.begin(), v.end()), m,
                *std::max_element(v.begin(), v.end()));
    if (goal > 0) std::printf(" (goal <= %.2f) %s", goal, m <= goal ? "ok" : "MISSED");
    std::printf("\n");
    return goal <= 0 || m <= goal;
}

// Processor time (user + system) of the children waited for so far, seconds.
inline double children_cpu_seconds() {
    rusage usage{};
    if (::getrusage(RUSAGE_CHILDREN, &usage) != 0) return 0;
    auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return secs(usage.ru_utime) + secs(usage.ru_stime);
}

}  // namespace quillon::bench
