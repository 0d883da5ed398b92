#pragma once

// Timing and memory readings shared by the benchmarks of the heavy paths.

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QtGlobal>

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
            return std::stod(line.substr(6)) / 1024.0; // kB
    }
    return 0;
}

// The benchmark program's entry: the registered benchmarks run inside a Qt
// application of the kind they need (Core for files, Gui for images and PDFs,
// Widgets for pages), offscreen unless the caller chose a platform.
template <typename Application> int runBenchmarks(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace holm::bench
