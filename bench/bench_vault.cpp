// Protecting and restoring a 256 MiB file through the vault's real flows on
// a temporary folder, each against the bare work on the same bytes measured
// in the same run: read the file, AES-256-GCM seal and open, SHA-256 of
// plaintext and container, HMAC, write the copy.
//
// Counters:
//   vs_floor      flow time / bare-work time (target: at most 1.5)
//   peak_rss_mib  peak resident memory during the flow (target: at most 3.5
//                 times the file size, 896 MiB)

#include "crypto/Crypto.h"
#include "defaults/Defaults.h"
#include "dialogs/ScriptedDialogs.h"
#include "files/FileSystem.h"
#include "files/Folders.h"
#include "keychain/MemorySecureItemStore.h"
#include "vault/LocalVaultService.h"
#include "workspace/Workspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

using namespace holm;

namespace {

constexpr qsizetype kFileSize = qsizetype(256) << 20;

using namespace holm::bench;

QByteArray fileContent()
{
    QByteArray data(kFileSize, Qt::Uninitialized);
    for (qsizetype i = 0; i < kFileSize; i += 8) {
        const quint64 v = quint64(i) * 0x9E3779B97F4A7C15ULL;
        memcpy(data.data() + i, &v, 8);
    }
    return data;
}

// One installation on a temporary folder with the real file system.
struct Bench {
    Bench()
        : defaults(root.filePath(QStringLiteral("defaults.ini")))
        , folders(root.filePath(QStringLiteral("AppSupport")), root.filePath(QStringLiteral("PrivateTmp")))
    {
        services.keychain = &keychain;
        services.defaults = &defaults;
        services.dialogs = &dialogs;
        services.workspace = &workspace;
        services.folders = &folders;
        services.files = &FileSystem::real();
        QDir().mkpath(root.filePath(QStringLiteral("User")));
        vault = std::make_unique<LocalVaultService>(services);
        original = root.filePath(QStringLiteral("User/large.bin"));
    }

    // Writes a fresh original and returns the floor measured on it; the
    // content is freed before the flow runs.
    double freshOriginalFloor()
    {
        const QByteArray content = fileContent();
        FileSystem::real().writeAtomic(original, content);
        return bareWork();
    }

    // The floor: the same bytes through the same primitives, nothing else.
    double bareWork()
    {
        const QByteArray key = vault->deviceSymmetricKey();
        const QString copy = root.filePath(QStringLiteral("floor-copy"));
        const auto start = Clock::now();
        {
            const QByteArray plaintext = FileSystem::real().readAll(original);
            const QByteArray container = crypto::aesgcm::sealCombined(key, plaintext);
            const QByteArray reopened = crypto::aesgcm::openCombined(key, container);
            benchmark::DoNotOptimize(reopened.data());
            const QByteArray digests = crypto::sha256(plaintext) + crypto::sha256(container);
            benchmark::DoNotOptimize(crypto::hmacSha256(key, digests).data());
            FileSystem::real().writeAtomic(copy, container);
        }
        const double seconds = secondsSince(start);
        QFile::remove(copy);
        return seconds;
    }

    QTemporaryDir root;
    MemorySecureItemStore keychain;
    Defaults defaults;
    ScriptedDialogs dialogs;
    RecordingWorkspace workspace;
    Folders folders;
    PlatformServices services;
    std::unique_ptr<LocalVaultService> vault;
    QString original;
};

// Flow and floor times and the peak memory over a benchmark's rounds.
struct Measured {
    // Runs the flow once as the round's timed part.
    template <typename Flow> void flow(benchmark::State &state, Flow run)
    {
        resetPeakRss();
        const auto start = Clock::now();
        run();
        const double seconds = secondsSince(start);
        peak = std::max(peak, peakRssMiB());
        flowSeconds += seconds;
        state.SetIterationTime(seconds);
    }

    void report(benchmark::State &state) const
    {
        state.counters["vs_floor"] = floorSeconds > 0 ? flowSeconds / floorSeconds : 0;
        state.counters["peak_rss_mib"] = peak;
        state.SetBytesProcessed(int64_t(state.iterations()) * kFileSize);
    }

    double flowSeconds = 0;
    double floorSeconds = 0;
    double peak = 0;
};

void BM_Protect256MiB(benchmark::State &state)
{
    Bench bench;
    Measured measured;
    for (auto _ : state) {
        measured.floorSeconds += bench.freshOriginalFloor();

        bench.dialogs.answerOpen(bench.original);
        measured.flow(state, [&] { bench.vault->protectSelectedFile(); });
        if (bench.vault->records().size() != 1 || QFile::exists(bench.original)) {
            state.SkipWithError("the protection did not complete");
            break;
        }
        // Back to an empty vault for the next round (not timed).
        const ProtectedFileRecord record = bench.vault->records().first();
        QFile::remove(bench.vault->vaultDirectory() + QLatin1Char('/') + record.protectedName);
        bench.vault->saveInventory({});
        bench.vault = std::make_unique<LocalVaultService>(bench.services);
    }
    measured.report(state);
}

void BM_Restore256MiB(benchmark::State &state)
{
    Bench bench;
    Measured measured;
    const QString target = bench.root.filePath(QStringLiteral("User/restored.bin"));
    for (auto _ : state) {
        measured.floorSeconds += bench.freshOriginalFloor();
        bench.dialogs.answerOpen(bench.original);
        bench.vault->protectSelectedFile();
        if (bench.vault->records().size() != 1) {
            state.SkipWithError("the protection did not complete");
            break;
        }
        const ProtectedFileRecord record = bench.vault->records().first();

        bench.dialogs.answerSave(target);
        measured.flow(state, [&] { bench.vault->restoreProtectedOriginal(record); });
        if (!bench.vault->records().isEmpty() || QFileInfo(target).size() != kFileSize) {
            state.SkipWithError("the restore did not complete");
            break;
        }
        QFile::remove(target);
    }
    measured.report(state);
}

BENCHMARK(BM_Protect256MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Restore256MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    return holm::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
