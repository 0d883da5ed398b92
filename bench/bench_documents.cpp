// Issuing, verifying and opening a 268,435,456-byte sealed document through
// the document service's own operations, on two installations over
// temporary folders, each against the bare work on the same bytes measured
// in the same run: reading and writing the files, SHA-256, base64,
// AES-256-GCM, ECDH/HKDF and ECDSA as the format needs them.
//
// Counters:
//   vs_floor      operation time / bare-work time (target: at most 2)
//   peak_rss_mib  peak resident memory during the operation (target: at most
//                 6 times the document size, 1536 MiB)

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

constexpr qsizetype kDocumentSize = 268435456;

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

QByteArrayView textOf(const boost::json::value &value)
{
    const auto &text = value.as_string();
    return QByteArrayView(text.data(), qsizetype(text.size()));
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
        , folders(root.filePath(QStringLiteral("AppSupport")), root.filePath(QStringLiteral("PrivateTmp")))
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
            [](const QByteArray &envelope, const QString &to) { FileSystem::real().writeAtomic(to, envelope); }));
        return alice.ksd->shareableKSDURL() == target;
    }

    Installation alice { QStringLiteral("Alice") };
    Installation bob { QStringLiteral("Bob") };
    QString source;
};

// The primitives an envelope's reader needs, on the bytes of a real envelope.
struct EnvelopeParts {
    explicit EnvelopeParts(const QString &path, Exchange &exchange)
    {
        const QByteArray file = FileSystem::real().readAll(path);
        const boost::json::value envelope = json::parse(file);
        const auto &cryptoBlock = envelope.at("crypto");
        // Where the ciphertext's text lies in the file: the floor reads the
        // file and works on it there, holding nothing large between rounds.
        const QByteArrayView text = textOf(cryptoBlock.at("ciphertextBase64"));
        ciphertextFrom = file.indexOf(text);
        ciphertextLength = text.size();
        tag = *encoding::decodeBase64(textOf(cryptoBlock.at("tagBase64")));
        nonce = *encoding::decodeBase64(textOf(cryptoBlock.at("ivBase64")));
        salt = *encoding::decodeBase64(textOf(cryptoBlock.at("saltBase64")));
        documentId = textOf(envelope.at("documentId")).toByteArray();
        signature = *encoding::decodeBase64(textOf(envelope.at("signature")));
        senderKey = crypto::P256PublicKey::fromX963Representation(
            KSDDocumentService::x963FromJWK(envelope.at("crypto").at("senderEncryptionPublicJwk").as_object()));
        signingKey = crypto::P256PublicKey::fromX963Representation(
            KSDDocumentService::x963FromJWK(envelope.at("senderProfile").at("signingPublicJwk").as_object()));
        recipientKey = exchange.bob.ksd->loadOrCreateEncryptionKey();
    }

    // Read and hash the file, check the signature over a text of the
    // envelope's size, decode and hash the encrypted object; with open, also
    // agree the key, decrypt, and decode and hash the document.
    double bareWork(const QString &path, bool open) const
    {
        const auto start = Clock::now();
        QByteArray encrypted;
        {
            const QByteArray file = FileSystem::real().readAll(path);
            benchmark::DoNotOptimize(crypto::sha256(file).data());
            // The signed text is about the file's size; its largest member is
            // the ciphertext's text.
            const QByteArrayView text = QByteArrayView(file).sliced(ciphertextFrom, ciphertextLength);
            benchmark::DoNotOptimize(signingKey.verifyDer(signature, file));
            benchmark::DoNotOptimize(signingKey.verifyDer(signature, documentId));
            encrypted = *encoding::decodeBase64(text);
        }
        benchmark::DoNotOptimize(crypto::sha256(encrypted, tag).data());
        if (open) {
            const QByteArray key
                = crypto::hkdfSha256(recipientKey.sharedSecret(senderKey), salt, documentId, crypto::aesgcm::kKeySize);
            QByteArray payload = crypto::aesgcm::open(key, nonce, encrypted, tag);
            encrypted = QByteArray();
            const qsizetype from = payload.indexOf("\"bytesBase64\" : \"") + 17;
            const qsizetype to = payload.indexOf('"', from);
            const QByteArray document = *encoding::decodeBase64(QByteArrayView(payload).sliced(from, to - from));
            benchmark::DoNotOptimize(crypto::sha256(document).data());
        }
        return secondsSince(start);
    }

    qsizetype ciphertextFrom = 0;
    qsizetype ciphertextLength = 0;
    QByteArray tag;
    QByteArray nonce;
    QByteArray salt;
    QByteArray documentId;
    QByteArray signature;
    crypto::P256PublicKey senderKey;
    crypto::P256PublicKey signingKey;
    crypto::P256PrivateKey recipientKey;
};

// Reading the source, hashing, both base64 encodings, sealing, the signature
// over a text of the envelope's size, the key agreement, and writing.
double issueBareWork(const QString &source, const QString &target, Exchange &exchange)
{
    const crypto::P256PrivateKey own = exchange.alice.ksd->loadOrCreateEncryptionKey();
    const crypto::P256PrivateKey signing = exchange.alice.ksd->loadOrCreateSigningKey();
    const crypto::P256PublicKey peer = exchange.bob.ksd->loadOrCreateEncryptionKey().publicKey();
    const auto start = Clock::now();
    {
        QByteArray text;
        {
            QByteArray document = FileSystem::real().readAll(source);
            benchmark::DoNotOptimize(crypto::sha256(document).data());
            QByteArray payload = encoding::base64(document);
            document = QByteArray();
            const QByteArray salt = crypto::randomBytes(32);
            const QByteArray key = crypto::hkdfSha256(own.sharedSecret(peer), salt, "hcksd_", crypto::aesgcm::kKeySize);
            const QByteArray sealed = crypto::aesgcm::sealCombined(key, payload);
            payload = QByteArray();
            const QByteArrayView encrypted = QByteArrayView(sealed).sliced(crypto::aesgcm::kNonceSize);
            benchmark::DoNotOptimize(crypto::sha256(encrypted).data());
            text = encoding::base64(encrypted.first(encrypted.size() - crypto::aesgcm::kTagSize));
        }
        benchmark::DoNotOptimize(signing.signDer(text).data());
        FileSystem::real().writeAtomic(target, text);
    }
    const double seconds = secondsSince(start);
    QFile::remove(target);
    return seconds;
}

void report(benchmark::State &state, double operationSeconds, double floorSeconds, double peak)
{
    state.counters["vs_floor"] = floorSeconds > 0 ? operationSeconds / floorSeconds : 0;
    state.counters["peak_rss_mib"] = peak;
    state.SetBytesProcessed(int64_t(state.iterations()) * kDocumentSize);
}

void BM_IssueKSD256MiB(benchmark::State &state)
{
    Exchange exchange;
    const QString target = exchange.alice.path(QStringLiteral("document.ksd"));
    double operationSeconds = 0;
    double floorSeconds = 0;
    double peak = 0;
    for (auto _ : state) {
        floorSeconds += issueBareWork(exchange.source, exchange.alice.path(QStringLiteral("floor.ksd")), exchange);

        resetPeakRss();
        const auto start = Clock::now();
        const bool issued = exchange.issue(target);
        const double seconds = secondsSince(start);
        peak = std::max(peak, peakRssMiB());
        operationSeconds += seconds;
        state.SetIterationTime(seconds);
        if (!issued) {
            state.SkipWithError("the issuance did not complete");
            break;
        }
        QFile::remove(target);
    }
    report(state, operationSeconds, floorSeconds, peak);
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
    const EnvelopeParts parts(received, exchange);
    double operationSeconds = 0;
    double floorSeconds = 0;
    double peak = 0;
    for (auto _ : state) {
        floorSeconds += parts.bareWork(received, false);

        exchange.bob.dialogs.answerOpen(received);
        resetPeakRss();
        const auto start = Clock::now();
        exchange.bob.ksd->verifyReceivedKSD();
        const double seconds = secondsSince(start);
        peak = std::max(peak, peakRssMiB());
        operationSeconds += seconds;
        state.SetIterationTime(seconds);
        if (!exchange.bob.ksd->verificationSummary()) {
            state.SkipWithError("the verification did not succeed");
            break;
        }
    }
    report(state, operationSeconds, floorSeconds, peak);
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
    const EnvelopeParts parts(received, exchange);
    double operationSeconds = 0;
    double floorSeconds = 0;
    double peak = 0;
    for (auto _ : state) {
        floorSeconds += parts.bareWork(received, true);

        exchange.bob.dialogs.answerOpen(received);
        resetPeakRss();
        const auto start = Clock::now();
        {
            // The request and, at once, the phone's approval.
            KSDDocumentService::ApproveStep approve;
            exchange.bob.ksd->openReceivedKSD([&](const QString &, KSDDocumentService::ApproveStep a,
                                                  KSDDocumentService::DenyStep) { approve = std::move(a); });
            if (approve)
                approve();
        }
        const double seconds = secondsSince(start);
        peak = std::max(peak, peakRssMiB());
        operationSeconds += seconds;
        state.SetIterationTime(seconds);
        const bool opened = exchange.bob.ksd->previewPresented()
            && exchange.bob.ksd->previewText().value_or(QString()).size() == kDocumentSize;
        exchange.bob.ksd->closePreview();
        if (!opened) {
            state.SkipWithError("the document did not open");
            break;
        }
    }
    report(state, operationSeconds, floorSeconds, peak);
}

BENCHMARK(BM_IssueKSD256MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_VerifyKSD256MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenKSD256MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    // Images and PDFs are decoded for the preview; no window is shown.
    return holm::bench::runBenchmarks<QGuiApplication>(argc, argv);
}
