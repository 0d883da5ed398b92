// Issuing, verifying and opening a 268,435,456-byte sealed document through
// the document service's own operations, on two installations over
// temporary folders. Measured in the same run on the same bytes: the
// physical floor (one read from the page cache, one SHA-256 and one
// AES-256-GCM pass in 1 MiB chunks) and the peer, age + minisign: seal
// (encrypt, then sign) for the issuance, open (verify, then decrypt) for the
// verification and the opening.
//
// Counters:
//   vs_peer       operation time / peer time (target: at most 3)
//   vs_floor      operation time / physical floor
//   peak_rss_mib  peak resident memory during the operation (targets: issue
//                 and verify under 160 MiB, open under 1.5 times the
//                 document, 384 MiB, the preview's text included: it keeps
//                 the document's bytes, not a UTF-16 copy)
//   seconds, peer_seconds  the mean times behind vs_peer

#include "KSDDocumentService.h"

#include "crypto/Crypto.h"
#include "defaults/Defaults.h"
#include "dialogs/ScriptedDialogs.h"
#include "encoding/Encoding.h"
#include "files/FileSystem.h"
#include "files/Folders.h"
#include "keychain/MemorySecureItemStore.h"
#include "location/LocationProvider.h"
#include "location/NullGeocoder.h"
#include "workspace/Workspace.h"
#include "json/Json.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

using namespace holm;

namespace {

const qsizetype kDocumentSize = holm::bench::sizeOf(268435456);

using namespace holm::bench;

// Printable text, so the opened document previews as text.
QByteArray documentContent()
{
    QByteArray data(kDocumentSize, Qt::Uninitialized);
    quint64 state = 0x9E3779B97F4A7C15ULL;
    for (qsizetype i = 0; i < kDocumentSize; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        data[i] = char('!' + (state >> 58));
    }
    return data;
}

// No location: the issuance does not wait.
class NoLocation final : public LocationProvider {
public:
    LocationAuthorization authorizationStatus() const override { return LocationAuthorization::Denied; }
    void requestWhenInUseAuthorization() override { }
    void requestLocation() override { }
};

// One installation on a temporary folder with the real file system.
struct Installation {
    explicit Installation(const QString &name)
        : defaults(root.filePath(QStringLiteral("defaults.ini")))
        , folders(root.filePath(QStringLiteral("AppSupport")), { root.filePath(QStringLiteral("PrivateTmp")) })
    {
        workspace.name = name;
        services.keychain = &keychain;
        services.defaults = &defaults;
        services.dialogs = &dialogs;
        services.workspace = &workspace;
        services.folders = &folders;
        services.files = &FileSystem::real();
        ksd = std::make_unique<KSDDocumentService>(services, location, geocoder);
    }

    QString path(const QString &name) const { return root.filePath(name); }

    QString exportCard()
    {
        const QString card = path(QStringLiteral("card.kscrd"));
        dialogs.answerSave(card);
        ksd->exportRecipientCard();
        return card;
    }

    QTemporaryDir root;
    MemorySecureItemStore keychain;
    Defaults defaults;
    ScriptedDialogs dialogs;
    RecordingWorkspace workspace;
    Folders folders;
    NoLocation location;
    NullGeocoder geocoder;
    PlatformServices services;
    std::unique_ptr<KSDDocumentService> ksd;
};

struct Exchange {
    Exchange()
    {
        bob.dialogs.answerOpen(alice.exportCard());
        bob.ksd->importRecipientCard();
        alice.dialogs.answerOpen(bob.exportCard());
        alice.ksd->importRecipientCard();
        source = alice.path(QStringLiteral("document.txt"));
        FileSystem::real().writeAtomic(source, documentContent());
    }

    // Alice seals the document for Bob; true when it worked.
    bool issue(const QString &target)
    {
        alice.dialogs.answerOpen(source);
        alice.dialogs.answerSave(target);
        if (!alice.ksd->prepareIssuance(false))
            return false;
        QCoro::waitFor(alice.ksd->issueKSD(
            [](const QString &to, const KSDDocumentService::WriteStep &write) { FileSystem::real().writeStaged(to, write); }));
        return alice.ksd->shareableKSDURL() == target;
    }

    Installation alice { QStringLiteral("Alice") };
    Installation bob { QStringLiteral("Bob") };
    QString source;
};

void BM_IssueKSD256MiB(benchmark::State &state)
{
    Exchange exchange;
    const QString target = exchange.alice.path(QStringLiteral("document.ksd"));
    Peer peer;
    Measured measured;
    for (auto _ : state) {
        measured.floorSeconds += physicalFloor(exchange.source);
        measured.peerSeconds += peer.seal(exchange.source);

        bool issued = false;
        measured.operation(state, [&] { issued = exchange.issue(target); });
        if (!issued) {
            state.SkipWithError("the issuance did not complete");
            break;
        }
        QFile::remove(target);
    }
    measured.report(state, kDocumentSize);
}

void BM_VerifyKSD256MiB(benchmark::State &state)
{
    Exchange exchange;
    const QString issued = exchange.alice.path(QStringLiteral("document.ksd"));
    if (!exchange.issue(issued)) {
        state.SkipWithError("the issuance did not complete");
        return;
    }
    const QString received = exchange.bob.path(QStringLiteral("document.ksd"));
    QFile::rename(issued, received);
    Peer peer;
    peer.seal(exchange.source);
    Measured measured;
    for (auto _ : state) {
        measured.floorSeconds += physicalFloor(exchange.source);
        measured.peerSeconds += peer.open();

        exchange.bob.dialogs.answerOpen(received);
        measured.operation(state, [&] { exchange.bob.ksd->verifyReceivedKSD(); });
        if (!exchange.bob.ksd->verificationSummary()) {
            state.SkipWithError("the verification did not succeed");
            break;
        }
    }
    measured.report(state, kDocumentSize);
}

void BM_OpenKSD256MiB(benchmark::State &state)
{
    Exchange exchange;
    const QString issued = exchange.alice.path(QStringLiteral("document.ksd"));
    if (!exchange.issue(issued)) {
        state.SkipWithError("the issuance did not complete");
        return;
    }
    const QString received = exchange.bob.path(QStringLiteral("document.ksd"));
    QFile::rename(issued, received);
    Peer peer;
    peer.seal(exchange.source);
    Measured measured;
    for (auto _ : state) {
        measured.floorSeconds += physicalFloor(exchange.source);
        measured.peerSeconds += peer.open();

        exchange.bob.dialogs.answerOpen(received);
        measured.operation(state, [&] {
            // The request and, at once, the phone's approval.
            KSDDocumentService::ApproveStep approve;
            exchange.bob.ksd->openReceivedKSD([&](const QString &, KSDDocumentService::ApproveStep a,
                                                  KSDDocumentService::DenyStep) { approve = std::move(a); });
            if (approve)
                approve();
        });
        const bool opened = exchange.bob.ksd->previewPresented()
            && exchange.bob.ksd->previewText() && exchange.bob.ksd->previewText()->utf8().size() == kDocumentSize;
        exchange.bob.ksd->closePreview();
        if (!opened) {
            state.SkipWithError("the document did not open");
            break;
        }
    }
    measured.report(state, kDocumentSize);
}

BENCHMARK(BM_IssueKSD256MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(iterationsOf(3));
BENCHMARK(BM_VerifyKSD256MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(iterationsOf(3));
BENCHMARK(BM_OpenKSD256MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(iterationsOf(3));

} // namespace

int main(int argc, char **argv)
{
    // Images and PDFs are decoded for the preview; no window is shown.
    return holm::bench::runBenchmarks<QGuiApplication>(argc, argv);
}
