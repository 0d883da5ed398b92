// Protecting, restoring and viewing a 256 MiB file through the vault's real
// flows on a temporary folder. Measured in the same run on the same bytes:
// the physical floor (one read from the page cache, one SHA-256 and one
// AES-256-GCM pass in 1 MiB chunks) and the peer, age: encryption for the
// protection, decryption for the restore and the safe view.
//
// Counters:
//   vs_peer       flow time / age's time (target: at most 1.5)
//   vs_floor      flow time / physical floor
//   peak_rss_mib  peak resident memory during the flow (target: under 96 MiB)
//   seconds, peer_seconds  the mean times behind vs_peer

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

const qsizetype kFileSize = holm::bench::sizeOf(qsizetype(256) << 20);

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
        // Alone in a folder, as the application's own is: the vault refuses
        // everything in the folder that holds its settings.
        : defaults(root.filePath(QStringLiteral("Settings/defaults.ini")))
        , folders(root.filePath(QStringLiteral("AppSupport")), { root.filePath(QStringLiteral("PrivateTmp")) })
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
        {
            const QByteArray content = fileContent();
            FileSystem::real().writeAtomic(original, content);
        }
        return physicalFloor(original);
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

void BM_Protect256MiB(benchmark::State &state)
{
    Bench bench;
    Peer peer;
    Measured measured;
    for (auto _ : state) {
        measured.floorSeconds += bench.freshOriginalFloor();
        measured.peerSeconds += peer.seal(bench.original, false);

        bench.dialogs.answerOpen(bench.original);
        measured.operation(state, [&] { bench.vault->protectSelectedFile(); });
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
    measured.report(state, kFileSize);
}

void BM_Restore256MiB(benchmark::State &state)
{
    Bench bench;
    Peer peer;
    Measured measured;
    const QString target = bench.root.filePath(QStringLiteral("User/restored.bin"));
    for (auto _ : state) {
        measured.floorSeconds += bench.freshOriginalFloor();
        peer.seal(bench.original, false);
        measured.peerSeconds += peer.open(false);
        bench.dialogs.answerOpen(bench.original);
        bench.vault->protectSelectedFile();
        if (bench.vault->records().size() != 1) {
            state.SkipWithError("the protection did not complete");
            break;
        }
        const ProtectedFileRecord record = bench.vault->records().first();

        bench.dialogs.answerSave(target);
        measured.operation(state, [&] { bench.vault->restoreProtectedOriginal(record); });
        if (!bench.vault->records().isEmpty() || QFileInfo(target).size() != kFileSize) {
            state.SkipWithError("the restore did not complete");
            break;
        }
        QFile::remove(target);
    }
    measured.report(state, kFileSize);
}

// The safe view writes the same decrypted copy as the restore, into the
// private temporary folder, and leaves the protection in place.
void BM_SafeView256MiB(benchmark::State &state)
{
    Bench bench;
    Peer peer;
    Measured measured;
    bench.freshOriginalFloor();
    peer.seal(bench.original, false);
    bench.dialogs.answerOpen(bench.original);
    bench.vault->protectSelectedFile();
    if (bench.vault->records().size() != 1) {
        state.SkipWithError("the protection did not complete");
        return;
    }
    const ProtectedFileRecord record = bench.vault->records().first();
    for (auto _ : state) {
        // The floor reads the sealed copy, which has the file's size.
        measured.floorSeconds
            += physicalFloor(QDir(bench.vault->vaultDirectory()).filePath(record.protectedName));
        measured.peerSeconds += peer.open(false);
        bench.workspace.opened.clear();
        measured.operation(state, [&] { bench.vault->openProtectedSafeView(record); });
        if (bench.workspace.opened.size() != 1
            || QFileInfo(bench.workspace.opened.first().toLocalFile()).size() != kFileSize) {
            state.SkipWithError("the safe view did not open");
            break;
        }
    }
    measured.report(state, kFileSize);
}

BENCHMARK(BM_Protect256MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(iterationsOf(5));
BENCHMARK(BM_Restore256MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(iterationsOf(5));
BENCHMARK(BM_SafeView256MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(iterationsOf(5));

} // namespace

int main(int argc, char **argv)
{
    return holm::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
