#pragma once

// Timing, memory readings, the physical floor and the peer tools shared by
// the benchmarks of the heavy paths.

#include "crypto/Crypto.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

namespace holm::bench {

using Clock = std::chrono::steady_clock;

// A quick run, as the tests make of every benchmark program (their label
// "bench"): each case once, the large inputs shrunk, only to learn that it
// still runs to its end; its figures mean nothing. Read while the
// benchmarks register, before main.
inline bool quickRun()
{
    return std::getenv("HOLM_BENCH_QUICK") != nullptr;
}

inline int iterationsOf(int full)
{
    return quickRun() ? 1 : full;
}

// A large input's size, or in a quick run 24 MiB: still several of the 4 MiB
// parts the vault and the documents stream in, and past the 16 MiB after
// which a staged file starts writing back, so the same code runs.
inline qsizetype sizeOf(qsizetype full)
{
    return quickRun() ? std::min(full, qsizetype(24) << 20) : full;
}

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

// The physical work any sealing of a file has to do: one read of it from
// the page cache, one SHA-256 pass and one AES-256-GCM pass, in 1 MiB
// chunks through buffers that are reused. Returns seconds.
inline double physicalFloor(const QString &path)
{
    constexpr qsizetype kChunk = qsizetype(1) << 20;
    static const QByteArray key(crypto::aesgcm::kKeySize, '\x42');
    static const QByteArray nonce(crypto::aesgcm::kNonceSize, '\x24');
    QByteArray in(kChunk, Qt::Uninitialized);
    QByteArray out(kChunk, Qt::Uninitialized);
    const auto start = Clock::now();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    crypto::Sha256 hash;
    crypto::aesgcm::Encryptor cipher(key, nonce);
    for (;;) {
        const ssize_t n = ::read(fd, in.data(), size_t(kChunk));
        if (n <= 0)
            break;
        const QByteArrayView chunk(in.constData(), qsizetype(n));
        hash.update(chunk);
        cipher.update(chunk, out.data());
    }
    ::close(fd);
    benchmark::DoNotOptimize(hash.finish().data());
    benchmark::DoNotOptimize(cipher.finish().data());
    return secondsSince(start);
}

// Every timed run, ours and the peer's, starts with nothing left for the disk
// to write: otherwise the output of the run before (the peer does not sync
// its files) would still be draining and slow down the next one.
inline void quietDisk()
{
    ::sync();
}

// What a user would pick instead: age for encryption, minisign for
// signatures (Debian's age and minisign, installed by the bootstrap). Each
// call runs the tools on the same bytes and returns the wall time, or 0
// when the tools are missing or fail.
class Peer {
public:
    Peer()
    {
        m_available = !QStandardPaths::findExecutable(QStringLiteral("age")).isEmpty()
            && !QStandardPaths::findExecutable(QStringLiteral("age-keygen")).isEmpty()
            && !QStandardPaths::findExecutable(QStringLiteral("minisign")).isEmpty();
        if (!m_available)
            return;
        m_available = run(std::string("age-keygen -o ") + file("age.key") + " 2>/dev/null")
            && run(std::string("age-keygen -y -o ") + file("age.pub") + " " + file("age.key"))
            && run(std::string("minisign -G -W -f -p ") + file("minisign.pub") + " -s " + file("minisign.key")
                + " >/dev/null");
        if (m_available) {
            std::ifstream in(m_dir.filePath(QStringLiteral("age.pub")).toStdString());
            std::getline(in, m_recipient);
            m_available = !m_recipient.empty();
        }
    }

    bool available() const { return m_available; }

    // Encrypt the file for the recipient, then (signed) sign the result.
    double seal(const QString &source, bool sign = true)
    {
        if (!m_available)
            return 0;
        quietDisk();
        const auto start = Clock::now();
        bool ok = run(std::string("age -r ") + m_recipient + " -o " + file("peer.age") + " " + quoted(source));
        if (ok && sign)
            ok = run(std::string("minisign -S -s ") + file("minisign.key") + " -m " + file("peer.age") + " -x "
                + file("peer.age.minisig") + " >/dev/null");
        const double seconds = secondsSince(start);
        return ok ? seconds : 0;
    }

    // Verify the signature of what seal made (signed), then decrypt it.
    double open(bool verify = true)
    {
        if (!m_available)
            return 0;
        quietDisk();
        const auto start = Clock::now();
        bool ok = true;
        if (verify)
            ok = run(std::string("minisign -V -q -p ") + file("minisign.pub") + " -m " + file("peer.age") + " -x "
                + file("peer.age.minisig"));
        if (ok)
            ok = run(std::string("age -d -i ") + file("age.key") + " -o " + file("peer.out") + " " + file("peer.age"));
        const double seconds = secondsSince(start);
        QFile::remove(QString::fromStdString(file("peer.out")));
        return ok ? seconds : 0;
    }

private:
    static bool run(const std::string &command) { return std::system(command.c_str()) == 0; }
    static std::string quoted(const QString &path) { return std::string("'").append(path.toStdString()).append("'"); }
    std::string file(const char *name) const { return quoted(m_dir.filePath(QString::fromLatin1(name))); }

    QTemporaryDir m_dir;
    bool m_available = false;
    std::string m_recipient;
};

// The counters every 256 MiB benchmark reports: vs_floor (operation time /
// physical floor), vs_peer (operation time / the peer's time for the same
// work; 0 when the peer tools are missing) and peak_rss_mib.
struct Measured {
    template <typename Operation> double operation(benchmark::State &state, Operation run)
    {
        quietDisk();
        resetPeakRss();
        const auto start = Clock::now();
        run();
        const double seconds = secondsSince(start);
        peak = std::max(peak, peakRssMiB());
        operationSeconds += seconds;
        state.SetIterationTime(seconds);
        return seconds;
    }

    void report(benchmark::State &state, qsizetype bytes) const
    {
        state.counters["vs_floor"] = floorSeconds > 0 ? operationSeconds / floorSeconds : 0;
        state.counters["vs_peer"] = peerSeconds > 0 ? operationSeconds / peerSeconds : 0;
        state.counters["peak_rss_mib"] = peak;
        state.counters["seconds"] = state.iterations() ? operationSeconds / double(state.iterations()) : 0;
        state.counters["peer_seconds"] = state.iterations() ? peerSeconds / double(state.iterations()) : 0;
        state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
    }

    double operationSeconds = 0;
    double floorSeconds = 0;
    double peerSeconds = 0;
    double peak = 0;
};

} // namespace holm::bench
