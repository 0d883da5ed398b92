#pragma once

// Timing and memory readings shared by the benchmarks of the heavy paths.

#include <chrono>
#include <fstream>
#include <string>

namespace holm::bench {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Peak resident set size since the last reset, in MiB (Linux).
inline void resetPeakRss()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

inline double peakRssMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;  // kB
    }
    return 0;
}

} // namespace holm::bench
