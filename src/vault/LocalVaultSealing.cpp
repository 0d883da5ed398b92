/*
 * Holds the vault's device key and its sealing and binding primitives. The key is read from the
 * keychain, or created there on first use. A binding ties a record's id and name to the SHA-256 of
 * its plaintext and of its sealed container, under an HMAC keyed with that same device key.
 * sealIntoVault streams a file into a staged copy in the vault folder, and openSealedCopy and
 * removeSealedCopy accept only plain stored names. makeBinding and verifyBinding both build their
 * message through composeBindingMessage, so any change there makes every saved tag fail.
 */
#include "LocalVaultService.h"

#include "vault/VaultInternals.h"

#include "vault/SealedCopyStream.h"
#include "vault/VaultDate.h"
#include "vault/VaultStoreCodec.h"
#include "vault/VaultTexts.h"

#include "crypto/Crypto.h"
#include "defaults/Defaults.h"
#include "dialogs/Dialogs.h"
#include "files/FileSystem.h"
#include "files/Folders.h"
#include "keychain/SecureItemStore.h"
#include "tasks/SideWork.h"
#include "workspace/Workspace.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace holm {

using namespace vaultinternal;

namespace {

// The signed text is seven newline-joined lines in UTF-8, with the id lowercased and without
// braces and the layer names comma-joined. Changing the order or the formatting of any field
// breaks every stored tag.
QByteArray composeBindingMessage(
    const QUuid &id, const QString &name, const QString &contentDigest, const QString &containerDigest)
{
    const QStringList lines = {
        kBindingSchema,
        id.toString(QUuid::WithoutBraces).toLower(),
        name,
        LocalVaultService::invisibleLayerIDs().join(QLatin1Char(',')),
        contentDigest,
        containerDigest,
        kApprovalLine,
    };
    return lines.join(QLatin1Char('\n')).toUtf8();
}

} // namespace

// ---------------------------------------------------------------------------
// Device key, container and binding

QByteArray LocalVaultService::deviceSymmetricKey()
{
    const SecureItemResult found = m_keychain->copy(service(), account());
    // Only a missing item creates a key. Any other status, or a success that carries no data,
    // throws instead, since a fresh key could not open copies sealed under the old one.
    if (found.status == keychain::kItemNotFound) {
        const QByteArray key = crypto::randomBytes(crypto::aesgcm::kKeySize);
        const int32_t status = m_keychain->add(service(), account(), key);
        if (status != keychain::kSuccess)
            throw LocalVaultError::keychain(status);
        return key;
    }
    if (found.status == keychain::kSuccess && found.hasData)
        return found.data;
    throw LocalVaultError::keychain(found.status);
}

SealedBoxView LocalVaultService::sealedBox(QByteArrayView container)
{
    // The header gives the overhead as 28 bytes. A 100-byte container then yields 72 bytes of
    // ciphertext between nonce and tag, and a 28-byte container yields empty ciphertext.
    if (container.size() < kContainerOverhead)
        throwShortContainer();
    SealedBoxView box;
    box.nonce = container.first(crypto::aesgcm::kNonceSize);
    box.ciphertext = container.sliced(crypto::aesgcm::kNonceSize, container.size() - kContainerOverhead);
    box.tag = container.last(crypto::aesgcm::kTagSize);
    return box;
}

QStringList LocalVaultService::lowercaseHexDigits(QByteArrayView bytes)
{
    // Each byte becomes its own two-character element rather than part of one joined string: 0xA5
    // gives "a5".
    static const char digits[] = "0123456789abcdef";
    QStringList out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        const QChar pair[2] = { QLatin1Char(digits[b >> 4]), QLatin1Char(digits[b & 0x0F]) };
        out.append(QString(pair, 2));
    }
    return out;
}

InvisibleLayerBinding LocalVaultService::makeInvisibleLayerBinding(
    const QUuid &id, const QString &name, QByteArrayView plaintext, QByteArrayView container)
{
    return makeBinding(id, name, crypto::sha256(plaintext), crypto::sha256(container));
}

InvisibleLayerBinding LocalVaultService::makeBinding(
    const QUuid &id, const QString &name, const QByteArray &contentDigest, const QByteArray &containerDigest)
{
    InvisibleLayerBinding binding;
    binding.schema = kBindingSchema;
    binding.layerIDs = invisibleLayerIDs();
    binding.layerCount = binding.layerIDs.size();
    binding.layerState = kLayerState;
    binding.contentSHA256 = lowerHex(contentDigest);
    binding.encryptedObjectSHA256 = lowerHex(containerDigest);
    binding.approvalRequired = true;
    const QByteArray message = composeBindingMessage(id, name, binding.contentSHA256, binding.encryptedObjectSHA256);
    const QByteArray key = deviceSymmetricKey();
    // The tag covers the hex digests rather than the raw bytes. It verifies only where the
    // keychain holds the same device key.
    binding.authenticationTag = lowerHex(crypto::hmacSha256(key, message));
    return binding;
}

void LocalVaultService::verifyInvisibleLayerBinding(const std::optional<InvisibleLayerBinding> &binding,
    const QUuid &id, const QString &name, QByteArrayView plaintext, QByteArrayView container)
{
    // An absent binding passes before either SHA-256 is computed.
    if (!binding)
        return;
    verifyBinding(binding, id, name, crypto::sha256(plaintext), crypto::sha256(container));
}

void LocalVaultService::verifyBinding(const std::optional<InvisibleLayerBinding> &binding, const QUuid &id,
    const QString &name, const QByteArray &contentDigest, const QByteArray &containerDigest)
{
    if (!binding)
        return;
    const InvisibleLayerBinding &b = *binding;
    const QStringList layers = invisibleLayerIDs();
    // Every mismatch throws the same invalidContainer, so a caller cannot tell which field failed.
    // The keychain is read only after the cheaper field and digest checks have passed.
    if (b.schema != kBindingSchema)
        throw LocalVaultError::invalidContainer();
    if (b.layerCount != layers.size() || b.layerState != kLayerState || b.layerIDs != layers || !b.approvalRequired)
        throw LocalVaultError::invalidContainer();
    if (lowerHex(contentDigest) != b.contentSHA256)
        throw LocalVaultError::invalidContainer();
    if (lowerHex(containerDigest) != b.encryptedObjectSHA256)
        throw LocalVaultError::invalidContainer();
    const QByteArray message = composeBindingMessage(id, name, b.contentSHA256, b.encryptedObjectSHA256);
    const QByteArray key = deviceSymmetricKey();
    if (lowerHex(crypto::hmacSha256(key, message)) != b.authenticationTag)
        throw LocalVaultError::invalidContainer();
}

SealedDigests LocalVaultService::sealIntoVault(
    const QString &path, const QString &storedName, bool readBack, CommitOutcome &committed)
{
    const std::unique_ptr<ReadableFile> source = m_fs->openForReading(path);
    const QByteArray key = deviceSymmetricKey();
    SealedDigests digests;
    // Sealing and read-back run inside the staged write, so a mismatch throws before the copy
    // takes its stored name.
    committed = m_fs->writeStaged(QDir(vaultDirectory()).filePath(storedName), [&](StagedFile &copy) {
        digests = sealInParts(*source, key, copy);
        if (readBack && readBackDigest(copy) != digests.container)
            throw LocalVaultError::invalidContainer();
    });
    return digests;
}

QByteArray LocalVaultService::readBackDigest(StagedFile &file)
{
    // The disk catches up on another core while the bytes are read back.
    const std::unique_ptr<ReadableFile> written = m_fs->readBack(file);
    // The sync runs alongside the digest and is joined before returning. This join is required
    // because the task holds file by reference.
    SideWork syncing;
    syncing.start(file.size(), [&file] { file.sync(); });
    const QByteArray digest = digestOf(*written);
    syncing.wait();
    return digest;
}

void LocalVaultService::removeSealedCopy(const QString &storedName)
{
    // A name that is not plain is ignored, and removal errors are swallowed; the header says a
    // copy left behind is swept at a later start.
    if (!isPlainFileName(storedName))
        return;
    try {
        m_fs->remove(QDir(vaultDirectory()).filePath(storedName));
    } catch (...) {
    }
}

std::unique_ptr<ReadableFile> LocalVaultService::openSealedCopy(const QString &storedName)
{
    const QString path = QDir(vaultDirectory()).filePath(storedName);
    // A stored name that would lead out of the vault folder (or to the folder
    // itself) names no sealed copy: it fails as a missing one would.
    if (!isPlainFileName(storedName))
        throw FileError(QString::fromLocal8Bit(std::strerror(ENOENT)) + QStringLiteral(": ") + path, ENOENT);
    std::unique_ptr<ReadableFile> copy = m_fs->openForReading(path);
    // A file too short to hold nonce and tag fails here, before any decryption starts.
    if (copy->size() < kContainerOverhead)
        throwShortContainer();
    return copy;
}

} // namespace holm
