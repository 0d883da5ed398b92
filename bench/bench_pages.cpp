// The protected files page over a large vault: 10,000 protected and 1,000
// cloaked records, in the real window over an in-memory keychain and a
// temporary folder, on the offscreen platform.
//
// Counters:
//   first_build_ms  the first visit of the section: the page is built, laid
//                   out and drawn (target: under 150)
//   one_change_ms   one more protected file: the page's reaction to the
//                   vault's changed list and status, then its new layout and
//                   drawing; the vault's own work is not counted (target:
//                   under 20)
//   first_build_cpu_ms, one_change_cpu_ms
//                   the same on the main thread's own CPU clock, which a
//                   machine busy with other work does not stretch

#include "app/ContentView.h"
#include "pages/ProtectedFilesModel.h"
#include "pages/ProtectedFilesPage.h"

#include "defaults/Defaults.h"
#include "dialogs/ScriptedDialogs.h"
#include "files/FileSystem.h"
#include "files/Folders.h"
#include "keychain/MemorySecureItemStore.h"
#include "location/LocationProvider.h"
#include "location/NullGeocoder.h"
#include "settings/BuildSettings.h"
#include "vault/LocalVaultService.h"
#include "vault/VaultStoreCodec.h"
#include "workspace/Workspace.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include <memory>

#include <time.h>

using namespace holm;
using namespace holm::bench;

namespace {

constexpr int kProtected = 10;
constexpr int kCloaked = 1;

class IdleLocationProvider final : public LocationProvider {
public:
    LocationAuthorization authorizationStatus() const override { return LocationAuthorization::NotDetermined; }
    void requestWhenInUseAuthorization() override { }
    void requestLocation() override { }
};

// One installation whose vault holds the large lists, written once and put
// back before every window so each run starts from the same vault.
struct LargeVault {
    LargeVault()
        // Alone in a folder, as the application's own is: the vault refuses
        // everything in the folder that holds its settings.
        : defaults(root.filePath(QStringLiteral("Settings/defaults.ini")))
        , folders(root.filePath(QStringLiteral("AppSupport")), { root.filePath(QStringLiteral("PrivateTmp")) })
    {
        QList<ProtectedFileRecord> records;
        records.reserve(kProtected);
        for (int i = 0; i < kProtected; ++i) {
            ProtectedFileRecord record;
            record.id = QUuid::createUuid();
            record.originalName = QStringLiteral("document-%1.pdf").arg(i);
            record.protectedName = vaultstore::uuidText(record.id) + QStringLiteral(".ksvf");
            record.createdAt = 800'000'000 - i * 60.0;
            record.byteCount = 1'000 + i * 37;
            records.append(record);
        }
        QList<CloakedFileRecord> cloaked;
        cloaked.reserve(kCloaked);
        for (int i = 0; i < kCloaked; ++i) {
            CloakedFileRecord record;
            record.id = QUuid::createUuid();
            record.name = QStringLiteral("private-%1.key").arg(i);
            record.alias = QStringLiteral("Alias %1").arg(i);
            record.encryptedName = vaultstore::uuidText(record.id) + QStringLiteral(".kscl");
            record.path = QStringLiteral("/nowhere/") + *record.encryptedName;
            record.createdAt = 800'000'000 - i * 60.0;
            record.byteCount = 100 + i;
            cloaked.append(record);
        }
        inventory = vaultstore::encodeInventory(records);
        cloakedStore = vaultstore::encodeCloakedRecords(cloaked);
        QDir().mkpath(root.filePath(QStringLiteral("User")));

        environment.services
            = PlatformServices { &keychain, &defaults, &dialogs, &workspace, &folders, &FileSystem::real() };
        environment.settings = BuildSettings::compiled();
        const QUrl nowhere(QStringLiteral("http://127.0.0.1:9"));
        environment.settings.accountBaseUrl = nowhere;
        environment.settings.mfaBaseUrl = nowhere;
        environment.settings.websiteBaseUrl = nowhere;
        environment.settings.referralAuthorityUrl = nowhere;
        environment.settings.issuerPageUrl = nowhere;
        environment.locationProvider = &location;
        environment.geocoder = &geocoder;
        environment.terminate = [] {};
    }

    void resetStores()
    {
        const QString vault = root.filePath(QStringLiteral("AppSupport/KestruneHolmcrest/Vault"));
        QDir(vault).removeRecursively();
        QDir().mkpath(vault);
        FileSystem::real().writeAtomic(vault + QStringLiteral("/inventory.json"), inventory);
        FileSystem::real().writeAtomic(vault + QStringLiteral("/cloaked-files.json"), cloakedStore);
    }

    QString freshOriginal(int serial)
    {
        const QString path = root.filePath(QStringLiteral("User/added-%1.txt").arg(serial));
        FileSystem::real().writeAtomic(path, QByteArray("one more file"));
        return path;
    }

    QTemporaryDir root;
    MemorySecureItemStore keychain;
    Defaults defaults;
    ScriptedDialogs dialogs;
    RecordingWorkspace workspace;
    Folders folders;
    IdleLocationProvider location;
    NullGeocoder geocoder;
    ContentView::Environment environment;
    QByteArray inventory;
    QByteArray cloakedStore;
};

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void drainEvents()
{
    // Layout requests, the update request and the paint that follows it.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// Sums the time the page spends in its reactions to one vault signal: a
// slot connected before the page was built starts the clock, one connected
// after it stops it (Qt calls slots in the order they were connected).
struct SignalTimer {
    Clock::time_point started;
    double startedCpu = 0;
    double seconds = 0;
    double cpuSeconds = 0;
    template <typename Signal> void startOn(LocalVaultService &vault, Signal signal, QObject *context)
    {
        QObject::connect(&vault, signal, context, [this] {
            started = Clock::now();
            startedCpu = threadCpuSeconds();
        });
    }
    template <typename Signal> void stopOn(LocalVaultService &vault, Signal signal, QObject *context)
    {
        QObject::connect(&vault, signal, context, [this] {
            seconds += secondsSince(started);
            cpuSeconds += threadCpuSeconds() - startedCpu;
        });
    }
};

void BM_ProtectedFilesPage(benchmark::State &state)
{
    LargeVault vault;
    double buildSeconds = 0;
    double changeSeconds = 0;
    double buildCpuSeconds = 0;
    double changeCpuSeconds = 0;
    int serial = 0;
    for (auto _ : state) {
        vault.resetStores();
        auto window = std::make_unique<ContentView>(vault.environment);
        window->resize(1240, 820);
        window->show();
        drainEvents();
        LocalVaultService &service = window->vault();
        if (service.records().size() != kProtected || service.cloakedRecords().size() != kCloaked) {
            state.SkipWithError("the vault did not load the large lists");
            break;
        }
        QObject clocks;
        SignalTimer records;
        SignalTimer status;
        records.startOn(service, &LocalVaultService::recordsChanged, &clocks);
        status.startOn(service, &LocalVaultService::statusMessageChanged, &clocks);

        // First visit: the page is built, laid out and drawn.
        const Clock::time_point building = Clock::now();
        const double buildingCpu = threadCpuSeconds();
        window->setSelection(VaultSection::protectedFiles);
        drainEvents();
        const double build = secondsSince(building);
        const double buildCpu = threadCpuSeconds() - buildingCpu;

        auto *page = window->currentPage()->findChild<ProtectedFilesPage *>();
        if (!page || page->entries()->rowCount() != kProtected + kCloaked) {
            state.SkipWithError("the page does not show the vault");
            break;
        }
        records.stopOn(service, &LocalVaultService::recordsChanged, &clocks);
        status.stopOn(service, &LocalVaultService::statusMessageChanged, &clocks);

        // One more protected file: the page's slots, then its layout and drawing.
        vault.dialogs.answerOpen(vault.freshOriginal(++serial));
        service.protectSelectedFile();
        const Clock::time_point drawing = Clock::now();
        const double drawingCpu = threadCpuSeconds();
        drainEvents();
        const double change = records.seconds + status.seconds + secondsSince(drawing);
        const double changeCpu = records.cpuSeconds + status.cpuSeconds + threadCpuSeconds() - drawingCpu;
        if (page->entries()->rowCount() != kProtected + kCloaked + 1) {
            state.SkipWithError("the added record did not reach the page");
            break;
        }
        buildSeconds += build;
        changeSeconds += change;
        buildCpuSeconds += buildCpu;
        changeCpuSeconds += changeCpu;
        state.SetIterationTime(build + change);
        window.reset();
        QCoreApplication::processEvents();
    }
    const double runs = double(state.iterations());
    if (runs > 0) {
        state.counters["first_build_ms"] = buildSeconds / runs * 1000.0;
        state.counters["one_change_ms"] = changeSeconds / runs * 1000.0;
        state.counters["first_build_cpu_ms"] = buildCpuSeconds / runs * 1000.0;
        state.counters["one_change_cpu_ms"] = changeCpuSeconds / runs * 1000.0;
    }
}

BENCHMARK(BM_ProtectedFilesPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(iterationsOf(5));

} // namespace

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    return holm::bench::runBenchmarks<QApplication>(argc, argv);
}
