#pragma once

#include "KSDKeyStore.h"
#include "defaults/Defaults.h"
#include "files/FileSystem.h"
#include "keychain/MemorySecureItemStore.h"
#include "workspace/Workspace.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <memory>

// What the fuzz targets share with each other and with the seed generator:
// one installation whose keys and identifiers are fixed, so that documents,
// cards and decisions signed by the generator verify inside the targets and
// the fuzzer can mutate inputs that reach past the signature checks.
namespace holm::fuzz {

// A fault: the target reports it and aborts, so both libFuzzer and the corpus
// replay stop on it with the input named.
[[noreturn]] void finding(const char *what, const char *detail = nullptr);

inline QByteArrayView bytes(const uint8_t *data, size_t size)
{
    return QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Some services make Qt objects that expect an application object.
void ensureApplication();

// The referral claim and wallet the decisions of the corpus are made for.
QString claimId();
QString walletId();
// The stand-in referral authority's Ed25519 key: fixed, so the corpus's
// decisions stay valid. Public key as unpadded base64url (the setting).
QString authorityPublicKey();
QByteArray authoritySign(QByteArrayView message);

// An installation of the document exchange with fixed keys and profile time.
class Installation {
public:
    // own: the fuzzed installation; otherwise a second one (another issuer or
    // recipient) with its own fixed keys.
    explicit Installation(bool own = true);

    MemorySecureItemStore keychain;
    RecordingWorkspace workspace;
    QTemporaryDir folder;
    std::unique_ptr<Defaults> defaults;
    std::unique_ptr<KSDKeyStore> keys;
};

// The fuzzed installation, made on first use.
Installation &installation();

// Hands out one buffer as the content of any path it is asked for.
class BufferFileSystem final : public FileSystem {
public:
    QByteArray content;

    bool exists(const QString &) const override { return true; }
    bool isDirectory(const QString &) const override { return false; }
    qint64 size(const QString &) const override { return content.size(); }
    QByteArray readAll(const QString &) override { return content; }
    void readInto(const QString &, QByteArray &buffer) override { buffer = content; }
};

} // namespace holm::fuzz
