// SPDX-License-Identifier: GPL-3.0-or-later
// The clock of the benchmarks: one call timed, the median of runs.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

inline double Seconds(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The median times of `runs` calls of each of the two, interleaved, so that
// a busy moment of the machine hits both alike.
struct TwoMedians {
    double first = 0, second = 0;
};
inline TwoMedians InterleavedMedians(int runs, const std::function<void()>& first,
                                     const std::function<void()>& second) {
    std::vector<double> a, b;
    for (int r = 0; r < runs; ++r) {
        a.push_back(Seconds(first));
        b.push_back(Seconds(second));
    }
    return {Median(a), Median(b)};
}
