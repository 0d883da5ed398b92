#include "LocalVaultService.h"

#include "vault/VaultDate.h"
#include "vault/VaultStoreCodec.h"
#include "vault/VaultTexts.h"

#include "crypto/Crypto.h"
#include "defaults/Defaults.h"
#include "dialogs/Dialogs.h"
#include "files/FileSystem.h"
#include "files/Folders.h"
#include "json/Json.h"
#include "keychain/SecureItemStore.h"
#include "workspace/Workspace.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace holm {

namespace {

const QString kVaultFolder = QStringLiteral("KestruneHolmcrest/Vault");
const QString kSafeViewFolder = QStringLiteral("KestruneHolmcrest-SafeView");
const QString kInventoryFile = QStringLiteral("inventory.json");
const QString kCloakedFile = QStringLiteral("cloaked-files.json");
const QString kLedgerFile = QStringLiteral("point-ledger.json");
// Issuance credits whose ledger save failed, made at the next start.
const QString kPendingCreditsFile = QStringLiteral("pending-issuance-credits.json");
// Suffix of a store file that could not be read, kept beside the stores.
const QString kSetAsideMarker = QStringLiteral(".unreadable-");
const QString kProtectedExtension = QStringLiteral("ksvf");
const QString kCloakedExtension = QStringLiteral("kscl");

const QString kBindingSchema = QStringLiteral("kestrune.general.five-layer-authenticity-binding.v1");
const QString kLayerState = QStringLiteral("BOUND");
const QString kApprovalLine = QStringLiteral("approval-required");

const QString kLedgerDecisionKey = QStringLiteral("holm.referral.ledger-decision.v1");
const QString kLanguageKey = QStringLiteral("holm.language");

const QString kFileProtect = QStringLiteral("FILE_PROTECT");
const QString kFileCloakApply = QStringLiteral("FILE_CLOAK_APPLY");
const QString kFileCloak = QStringLiteral("FILE_CLOAK");
const QString kFileUnprotect = QStringLiteral("FILE_UNPROTECT_RELEASE_OR_DELETE");
const QString kReleaseCloaking = QStringLiteral("RELEASE_FILE_CLOAKING");
const QString kKsdIssue = QStringLiteral("KSD_ISSUE");
const QString kReferralReward = QStringLiteral("REFERRAL_REWARD_CONFIRMED");

constexpr qint64 kReferralPoints = 5000;
constexpr qsizetype kContainerOverhead = crypto::aesgcm::kNonceSize + crypto::aesgcm::kTagSize;

// Linux mount roots of removable and external storage, and the one the
// stored paths of the other platform use. Compared as text prefixes with
// their trailing slash, so "/mediaX/" or "/VolumesX" never match.
const QStringList kExternalStorageRoots = {
    QStringLiteral("/Volumes/"),
    QStringLiteral("/media/"),
    QStringLiteral("/run/media/"),
    QStringLiteral("/mnt/"),
};

QString statusText(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// The message of the exception being handled, for the status text.
QString currentErrorMessage()
{
    try {
        throw;
    } catch (const LocalVaultError &e) {
        return e.message();
    } catch (const FileError &e) {
        return e.message();
    } catch (const crypto::CryptoError &e) {
        return e.message();
    } catch (const json::JsonError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

// Deletes a file when it can; a failure changes nothing for the caller.
void removeIfPossible(FileSystem &fs, const QString &path)
{
    try {
        fs.remove(path);
    } catch (...) {
    }
}

// The path chosen in an open panel; none when it was cancelled or came back empty.
std::optional<QString> chooseToOpen(Dialogs &dialogs, bool directories, const QString &prompt)
{
    OpenPanelRequest request;
    request.chooseDirectories = directories;
    request.prompt = prompt;
    std::optional<QString> chosen = dialogs.openPanel(request);
    if (!chosen || chosen->isEmpty())
        return std::nullopt;
    return chosen;
}

QString lastPathComponent(const QString &path)
{
    return QFileInfo(QDir::cleanPath(path)).fileName();
}

QString parentFolder(const std::optional<QString> &path)
{
    if (!path || path->isEmpty())
        return {};
    return QFileInfo(QDir::cleanPath(*path)).path();
}

// The extension as the sweep compares it: the text after the last dot of a
// name that does not merely start with its only dot.
QString extensionOf(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return {};
    return name.mid(dot + 1);
}

QString lowerHex(QByteArrayView bytes)
{
    return LocalVaultService::lowercaseHexDigits(bytes).join(QString());
}

template<typename T, typename Time>
QList<T> sortedNewestFirst(QList<T> items, Time time)
{
    std::stable_sort(items.begin(), items.end(), [&](const T &a, const T &b) { return time(a) > time(b); });
    return items;
}

QList<ProtectedFileRecord> recordsNewestFirst(QList<ProtectedFileRecord> records)
{
    return sortedNewestFirst(std::move(records), [](const ProtectedFileRecord &r) { return r.createdAt; });
}

qint64 balanceOf(const QList<PointLedgerEntry> &entries)
{
    return entries.isEmpty() ? 0 : entries.first().balance;
}

int useCountOf(const QList<PointLedgerEntry> &entries)
{
    return int(std::count_if(entries.begin(), entries.end(), [](const PointLedgerEntry &e) {
        return e.action == kFileProtect || e.action == kFileCloakApply || e.action == kFileCloak
            || e.action == kKsdIssue;
    }));
}

QByteArray composeBindingMessage(const QUuid &id, const QString &name, const QString &contentDigest,
                                 const QString &containerDigest)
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

QCoro::Task<> clearStatusLater(QPointer<LocalVaultService> service, CancelToken token,
                               std::chrono::milliseconds delay)
{
    try {
        co_await cancellableSleep(token, delay);
    } catch (const TaskCancelled &) {
        co_return;
    } catch (...) {
        co_return;
    }
    if (token.isCancelled() || !service)
        co_return;
    service->setStatusMessage(std::nullopt);
}

} // namespace

LocalVaultService::LocalVaultService(const PlatformServices &services, QObject *parent)
    : QObject(parent)
    , m_keychain(services.keychain)
    , m_defaults(services.defaults)
    , m_dialogs(services.dialogs)
    , m_workspace(services.workspace)
    , m_folders(services.folders)
    , m_fs(services.files ? services.files : &FileSystem::real())
{
    // Decrypted copies of the previous run go first, whatever else fails;
    // only inside a temporary folder that is checked to be this user's own.
    try {
        m_folders->privateTemporary(*m_fs);
        m_fs->removeRecursively(safeViewDirectoryPath());
    } catch (...) {
    }
    loadInventory();
    loadPointLedger();
    loadCloakedRecords();
    makePendingIssuanceCredits();
}

LocalVaultService::~LocalVaultService() = default;

QString LocalVaultService::service()
{
    return QStringLiteral("com.kestrune.holmcrest.local-vault");
}

QString LocalVaultService::account()
{
    return QStringLiteral("bkucq37.6.vlrejy.lobixnxhj-mmr");
}

QStringList LocalVaultService::invisibleLayerIDs()
{
    return {
        QStringLiteral("identity-layer"),
        QStringLiteral("device-context-layer"),
        QStringLiteral("policy-decision-layer"),
        QStringLiteral("file-integrity-layer"),
        QStringLiteral("approval-viewer-session-layer"),
    };
}

void LocalVaultService::setStatusMessage(const std::optional<QString> &message)
{
    if (m_statusMessage == message)
        return;
    m_statusMessage = message;
    Q_EMIT statusMessageChanged();
}

// ---------------------------------------------------------------------------
// Folders and stores

QString LocalVaultService::vaultDirectory()
{
    const QString support = m_folders->applicationSupport(*m_fs);
    const QString directory = QDir(support).filePath(kVaultFolder);
    m_fs->makeDirectory(directory, 0700);
    return directory;
}

QString LocalVaultService::safeViewDirectoryPath() const
{
    return QDir(m_folders->privateTemporaryPath()).filePath(kSafeViewFolder);
}

void LocalVaultService::writeStore(const QString &fileName, const QByteArray &bytes)
{
    const QString path = QDir(vaultDirectory()).filePath(fileName);
    if (m_keptStoreFiles.contains(fileName)) {
        // The file on disk could not be read at start and could not be moved
        // aside either; replacing it would lose whatever it still holds.
        throw FileError(QStringLiteral("Store file could not be read and is kept unchanged: ") + path, EIO);
    }
    if (m_unreadStoreFiles.contains(fileName)) {
        // The folder came back after a start that could not read it: a file
        // there holds records this run never saw, and the next start's sweep
        // would delete their sealed copies if it were replaced now.
        if (m_fs->exists(path))
            throw FileError(QStringLiteral("Store file was not read at start and is kept unchanged: ") + path, EIO);
        m_unreadStoreFiles.remove(fileName);
    }
    m_fs->writeAtomic(path, bytes);
}

void LocalVaultService::saveInventory(const QList<ProtectedFileRecord> &records)
{
    writeStore(kInventoryFile, vaultstore::encodeInventory(records));
}

void LocalVaultService::saveCloakedRecords()
{
    writeStore(kCloakedFile, vaultstore::encodeCloakedRecords(m_cloakedRecords));
}

void LocalVaultService::savePointLedger(const QList<PointLedgerEntry> &entries)
{
    writeStore(kLedgerFile, vaultstore::encodePointLedger(entries));
}

void LocalVaultService::setAside(const QString &directory, const QString &fileName)
{
    const QDir dir(directory);
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString target = dir.filePath(fileName + kSetAsideMarker + stamp);
    for (int n = 2; m_fs->exists(target); ++n)
        target = dir.filePath(fileName + kSetAsideMarker + stamp + QLatin1Char('-') + QString::number(n));
    try {
        m_fs->move(dir.filePath(fileName), target);
    } catch (...) {
        m_keptStoreFiles.insert(fileName);
    }
}

template<typename T>
std::optional<QList<T>> LocalVaultService::readStore(const QString &fileName, QList<T> (*decode)(QByteArrayView),
                                                     QString *directoryOut)
{
    try {
        const QString directory = vaultDirectory();
        if (directoryOut)
            *directoryOut = directory;
        const QString path = QDir(directory).filePath(fileName);
        if (!m_fs->exists(path))
            return std::nullopt;
        try {
            return decode(m_fs->readAll(path));
        } catch (...) {
            // A store that exists but cannot be read must survive: saving its
            // list later would replace it, and the sweep would then delete the
            // sealed copies only it names.
            setAside(directory, fileName);
            return std::nullopt;
        }
    } catch (...) {
        m_unreadStoreFiles.insert(fileName);
        return std::nullopt;
    }
}

void LocalVaultService::sweep(const QString &directory, const QString &storeFile, const QString &extension,
                              const QSet<QString> &named)
{
    QStringList entries;
    try {
        entries = m_fs->list(directory);
    } catch (...) {
        // The records were read; only the sweep is skipped. Dropping them
        // here would let the next save forget them.
        return;
    }
    // While an unreadable store is kept aside, the copies it names must stay.
    const QString setAsidePrefix = storeFile + kSetAsideMarker;
    for (const QString &name : entries) {
        if (name.startsWith(setAsidePrefix))
            return;
    }
    const QDir dir(directory);
    for (const QString &name : entries) {
        if (extensionOf(name) != extension || named.contains(name))
            continue;
        // One that cannot be deleted is left for the next start.
        removeIfPossible(*m_fs, dir.filePath(name));
    }
}

void LocalVaultService::loadInventory()
{
    QString directory;
    const std::optional<QList<ProtectedFileRecord>> loaded =
        readStore(kInventoryFile, vaultstore::decodeInventory, &directory);
    if (!loaded) {
        publishRecords({});
        return;
    }
    publishRecords(recordsNewestFirst(*loaded));

    QSet<QString> named;
    for (const ProtectedFileRecord &r : std::as_const(m_records))
        named.insert(r.protectedName);
    sweep(directory, kInventoryFile, kProtectedExtension, named);
}

void LocalVaultService::loadCloakedRecords()
{
    QString directory;
    std::optional<QList<CloakedFileRecord>> loaded =
        readStore(kCloakedFile, vaultstore::decodeCloakedRecords, &directory);
    if (!loaded) {
        publishCloakedRecords({});
        return;
    }
    publishCloakedRecords(
        sortedNewestFirst(std::move(*loaded), [](const CloakedFileRecord &r) { return r.createdAt; }));

    QSet<QString> named;
    for (const CloakedFileRecord &r : std::as_const(m_cloakedRecords)) {
        if (r.encryptedName)
            named.insert(*r.encryptedName);
    }
    sweep(directory, kCloakedFile, kCloakedExtension, named);
}

void LocalVaultService::loadPointLedger()
{
    std::optional<QList<PointLedgerEntry>> loaded = readStore(kLedgerFile, vaultstore::decodePointLedger);
    if (!loaded) {
        rebuildPointLedger();
        return;
    }
    publishPointEntries(
        sortedNewestFirst(std::move(*loaded), [](const PointLedgerEntry &e) { return e.committedAt; }));
}

void LocalVaultService::rebuildPointLedger()
{
    // Only protections can be recovered: their records carry id and time.
    const QList<ProtectedFileRecord> oldestFirst = [this] {
        QList<ProtectedFileRecord> records = m_records;
        std::stable_sort(records.begin(), records.end(),
                         [](const ProtectedFileRecord &a, const ProtectedFileRecord &b) { return a.createdAt < b.createdAt; });
        return records;
    }();
    QList<PointLedgerEntry> entries;
    qint64 k = 0;
    for (const ProtectedFileRecord &r : oldestFirst) {
        ++k;
        entries.append({r.id, r.createdAt, kFileProtect, 20, 0, 20 * k});
    }
    entries = sortedNewestFirst(std::move(entries), [](const PointLedgerEntry &e) { return e.committedAt; });
    publishPointEntries(entries);
    if (entries.isEmpty())
        return;
    try {
        savePointLedger(entries);
    } catch (...) {
    }
}

void LocalVaultService::makePendingIssuanceCredits()
{
    QString directory;
    const std::optional<QList<QUuid>> pending =
        readStore(kPendingCreditsFile, vaultstore::decodeIdentifierList, &directory);
    if (!pending)
        return;

    QList<PointLedgerEntry> ledger = m_pointEntries;
    bool added = false;
    for (const QUuid &id : std::as_const(*pending)) {
        // A credit made by an earlier pass whose clean-up failed is not made twice.
        const bool present = std::any_of(ledger.begin(), ledger.end(), [&](const PointLedgerEntry &e) { return e.id == id; });
        if (present)
            continue;
        ledger.prepend({id, vaultdate::now(), kKsdIssue, 20, 0, balanceOf(ledger) + 20});
        added = true;
    }
    if (added) {
        try {
            savePointLedger(ledger);
        } catch (...) {
            setStatusMessage(statusText("KSD는 저장되었습니다. 포인트 기록 저장에 실패하여 다음 실행 시 다시 적립합니다."));
            return;
        }
        publishPointEntries(ledger);
    }
    // Harmless when it stays: every identifier in it is in the ledger now.
    removeIfPossible(*m_fs, QDir(directory).filePath(kPendingCreditsFile));
}

void LocalVaultService::keepPendingIssuanceCredit(const QUuid &id)
{
    try {
        const QString directory = vaultDirectory();
        const QString path = QDir(directory).filePath(kPendingCreditsFile);
        QList<QUuid> pending;
        if (m_fs->exists(path))
            pending = vaultstore::decodeIdentifierList(m_fs->readAll(path));
        pending.append(id);
        m_fs->writeAtomic(path, vaultstore::encodeIdentifierList(pending));
    } catch (...) {
        // Nothing more can be kept when the vault folder refuses this too.
    }
}

// ---------------------------------------------------------------------------
// Publishing

void LocalVaultService::publishRecords(const QList<ProtectedFileRecord> &records)
{
    if (m_records == records)
        return;
    m_records = records;
    Q_EMIT recordsChanged();
}

void LocalVaultService::publishCloakedRecords(const QList<CloakedFileRecord> &records)
{
    if (m_cloakedRecords == records)
        return;
    m_cloakedRecords = records;
    Q_EMIT cloakedRecordsChanged();
}

void LocalVaultService::publishPointEntries(const QList<PointLedgerEntry> &entries)
{
    if (m_pointEntries == entries)
        return;
    const qint64 oldBalance = currentPointBalance();
    const int oldCount = successfulUseCount();
    m_pointEntries = entries;
    Q_EMIT pointEntriesChanged();
    const qint64 balance = currentPointBalance();
    if (balance != oldBalance)
        Q_EMIT currentPointBalanceChanged(balance);
    const int count = successfulUseCount();
    if (count != oldCount)
        Q_EMIT successfulUseCountChanged(count);
}

// ---------------------------------------------------------------------------
// Ledger

qint64 LocalVaultService::currentPointBalance() const
{
    return balanceOf(m_pointEntries);
}

int LocalVaultService::successfulUseCount() const
{
    return useCountOf(m_pointEntries);
}

void LocalVaultService::appendPointEntry(const QString &action, qint64 earnedPoints, qint64 spentPoints)
{
    const qint64 balance = std::max<qint64>(0, currentPointBalance() + earnedPoints - spentPoints);
    QList<PointLedgerEntry> entries = m_pointEntries;
    entries.prepend({QUuid::createUuid(), vaultdate::now(), action, earnedPoints, spentPoints, balance});
    publishPointEntries(entries);
    try {
        savePointLedger(entries);
    } catch (...) {
        // The entry stays in this run's ledger; the file keeps its previous content.
    }
}

void LocalVaultService::applyReferralReward(const QString &decisionId, qint64 points)
{
    if (points != kReferralPoints)
        return;
    if (m_defaults) {
        const std::optional<QString> credited = m_defaults->string(kLedgerDecisionKey);
        if (credited && *credited == decisionId)
            return;
    }
    const bool alreadyCredited = std::any_of(m_pointEntries.begin(), m_pointEntries.end(),
                                             [](const PointLedgerEntry &e) { return e.action == kReferralReward; });
    if (alreadyCredited)
        return;
    appendPointEntry(kReferralReward, kReferralPoints, 0);
    if (m_defaults)
        m_defaults->setValue(kLedgerDecisionKey, decisionId);
}

void LocalVaultService::commitIssuedDocument(const QByteArray &envelopeBytes, const QString &targetPath)
{
    m_fs->writeAtomic(targetPath, envelopeBytes);

    QList<PointLedgerEntry> ledger = m_pointEntries;
    const PointLedgerEntry credit{QUuid::createUuid(), vaultdate::now(), kKsdIssue, 20, 0, currentPointBalance() + 20};
    ledger.prepend(credit);
    try {
        savePointLedger(ledger);
    } catch (...) {
        keepPendingIssuanceCredit(credit.id);
        setStatusMessage(statusText("KSD는 저장되었습니다. 포인트 기록 저장에 실패하여 다음 실행 시 다시 적립합니다."));
        return;
    }
    publishPointEntries(ledger);
}

// ---------------------------------------------------------------------------
// Device key, container and binding

QByteArray LocalVaultService::deviceSymmetricKey()
{
    const SecureItemResult found = m_keychain->copy(service(), account());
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
    if (container.size() < kContainerOverhead)
        throw crypto::CryptoError("incorrect parameter size: a sealed box needs at least 28 bytes");
    SealedBoxView box;
    box.nonce = container.first(crypto::aesgcm::kNonceSize);
    box.ciphertext = container.sliced(crypto::aesgcm::kNonceSize, container.size() - kContainerOverhead);
    box.tag = container.last(crypto::aesgcm::kTagSize);
    return box;
}

QStringList LocalVaultService::lowercaseHexDigits(QByteArrayView bytes)
{
    static const char digits[] = "0123456789abcdef";
    QStringList out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        const QChar pair[2] = {QLatin1Char(digits[b >> 4]), QLatin1Char(digits[b & 0x0F])};
        out.append(QString(pair, 2));
    }
    return out;
}

InvisibleLayerBinding LocalVaultService::makeInvisibleLayerBinding(const QUuid &id, const QString &name,
                                                                   QByteArrayView plaintext, QByteArrayView container)
{
    InvisibleLayerBinding binding;
    binding.schema = kBindingSchema;
    binding.layerIDs = invisibleLayerIDs();
    binding.layerCount = binding.layerIDs.size();
    binding.layerState = kLayerState;
    binding.contentSHA256 = lowerHex(crypto::sha256(plaintext));
    binding.encryptedObjectSHA256 = lowerHex(crypto::sha256(container));
    binding.approvalRequired = true;
    const QByteArray message = composeBindingMessage(id, name, binding.contentSHA256, binding.encryptedObjectSHA256);
    const QByteArray key = deviceSymmetricKey();
    binding.authenticationTag = lowerHex(crypto::hmacSha256(key, message));
    return binding;
}

void LocalVaultService::verifyInvisibleLayerBinding(const std::optional<InvisibleLayerBinding> &binding,
                                                    const QUuid &id, const QString &name, QByteArrayView plaintext,
                                                    QByteArrayView container)
{
    if (!binding)
        return;
    verifyBinding(binding, id, name, crypto::sha256(plaintext), crypto::sha256(container));
}

void LocalVaultService::verifyBinding(const std::optional<InvisibleLayerBinding> &binding, const QUuid &id,
                                      const QString &name, const QByteArray &contentDigest,
                                      const QByteArray &containerDigest)
{
    if (!binding)
        return;
    const InvisibleLayerBinding &b = *binding;
    const QStringList layers = invisibleLayerIDs();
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

QByteArray LocalVaultService::sealAndCheck(const QByteArray &plaintext)
{
    // Nothing is written until the sealed form has been opened again and
    // matched, byte for byte, against what was read.
    QByteArray container = crypto::aesgcm::sealCombined(deviceSymmetricKey(), plaintext);
    if (container.size() != plaintext.size() + kContainerOverhead)
        throw LocalVaultError::invalidContainer();
    const SealedBoxView box = sealedBox(container);
    const QByteArray reopened = crypto::aesgcm::open(deviceSymmetricKey(), box.nonce, box.ciphertext, box.tag);
    if (reopened != plaintext)
        throw LocalVaultError::invalidContainer();
    return container;
}

void LocalVaultService::removeSealedCopy(const QString &storedName)
{
    try {
        m_fs->remove(QDir(vaultDirectory()).filePath(storedName));
    } catch (...) {
    }
}

LocalVaultService::OpenedCopy LocalVaultService::openSealedCopy(const QString &storedName)
{
    OpenedCopy copy;
    copy.container = m_fs->readAll(QDir(vaultDirectory()).filePath(storedName));
    const SealedBoxView box = sealedBox(copy.container);
    copy.plaintext = crypto::aesgcm::open(deviceSymmetricKey(), box.nonce, box.ciphertext, box.tag);
    return copy;
}

int LocalVaultService::language() const
{
    if (!m_defaults)
        return 0;
    return vaulttexts::languageIndex(m_defaults->string(kLanguageKey).value_or(QString()));
}

// ---------------------------------------------------------------------------
// Protecting

QList<ProtectedFileRecord> LocalVaultService::sealAndRecord(const QString &path)
{
    // Security-scoped access has no counterpart here: the file is read directly.
    const QByteArray plaintext = m_fs->readAll(path);
    QByteArray container = sealAndCheck(plaintext);

    const QUuid id = QUuid::createUuid();
    const QString protectedName = vaultstore::uuidText(id) + QLatin1Char('.') + kProtectedExtension;
    m_fs->writeAtomic(QDir(vaultDirectory()).filePath(protectedName), container);

    ProtectedFileRecord record;
    record.id = id;
    record.originalName = lastPathComponent(path);
    record.protectedName = protectedName;
    record.invisibleLayerBinding = makeInvisibleLayerBinding(id, record.originalName, plaintext, container);
    record.createdAt = vaultdate::now();
    record.byteCount = plaintext.size();
    record.originalPath = path;

    QList<ProtectedFileRecord> saved = m_records;
    saved.append(record);
    saveInventory(saved);
    return saved;
}

void LocalVaultService::protectSelectedFile()
{
    const std::optional<QString> chosen = chooseToOpen(*m_dialogs, false, vaulttexts::protectFileButton(language()));
    if (!chosen)
        return;
    protectAndRemove(*chosen, lastPathComponent(*chosen) + statusText("을 보호하고 5계층 비가시적 결박을 완료했습니다."),
                     statusText("암호화 사본은 검증됐지만 원본을 제거하지 못했습니다: "));
}

bool LocalVaultService::protectFile(const QString &path, const std::optional<QString> &successMessage)
{
    return protectAndRemove(path, successMessage, QString());
}

bool LocalVaultService::protectAndRemove(const QString &path, const std::optional<QString> &successMessage,
                                         const QString &removalFailurePrefix)
{
    QList<ProtectedFileRecord> saved;
    try {
        saved = sealAndRecord(path);
    } catch (...) {
        setStatusMessage(currentErrorMessage());
        return false;
    }
    // The original goes only now that a saved record names its sealed copy.
    try {
        m_fs->remove(path);
    } catch (...) {
        publishRecords(recordsNewestFirst(saved));
        setStatusMessage(removalFailurePrefix + currentErrorMessage());
        return false;
    }
    publishRecords(recordsNewestFirst(saved));
    appendPointEntry(kFileProtect, 20, 0);
    if (successMessage)
        setStatusMessage(*successMessage);
    return true;
}

namespace {

// Regular files below folder in a depth-first walk, names in order. Hidden
// entries are skipped and not entered; symbolic links are not regular files
// and are not followed. Folders that cannot be listed are passed over.
void collectRegularFiles(FileSystem &fs, const QString &folder, QStringList &files)
{
    QStringList names;
    try {
        names = fs.list(folder);
    } catch (...) {
        return;
    }
    const QDir dir(folder);
    for (const QString &name : std::as_const(names)) {
        if (name.startsWith(QLatin1Char('.')))
            continue;
        const QString path = dir.filePath(name);
        const QFileInfo info(path);
        if (info.isSymLink())
            continue;
        if (info.isDir())
            collectRegularFiles(fs, path, files);
        else if (info.isFile())
            files.append(path);
    }
}

} // namespace

void LocalVaultService::protectSelectedFolder()
{
    const std::optional<QString> chosen = chooseToOpen(*m_dialogs, true, vaulttexts::selectFolderButton(language()));
    if (!chosen)
        return;

    try {
        m_fs->list(*chosen);
    } catch (...) {
        setStatusMessage(statusText("선택한 폴더를 읽을 수 없습니다."));
        return;
    }
    QStringList files;
    collectRegularFiles(*m_fs, *chosen, files);
    if (files.isEmpty()) {
        setStatusMessage(statusText("보호할 파일이 없는 폴더입니다."));
        return;
    }
    int succeeded = 0;
    for (const QString &file : std::as_const(files)) {
        if (protectFile(file, std::nullopt))
            ++succeeded;
    }
    const qsizetype total = files.size();
    if (succeeded == total) {
        setStatusMessage(statusText("폴더의 파일 ") + QString::number(succeeded) + statusText("개를 검증·보호했습니다."));
    } else {
        setStatusMessage(statusText("폴더 파일 ") + QString::number(total) + statusText("개 중 ")
                         + QString::number(succeeded) + statusText("개를 보호했습니다. 실패 파일은 원본을 유지했습니다."));
    }
}

void LocalVaultService::protectExternalFile()
{
    const std::optional<QString> chosen =
        chooseToOpen(*m_dialogs, false, vaulttexts::protectExternalButton(language()));
    if (!chosen)
        return;

    const bool external = std::any_of(kExternalStorageRoots.begin(), kExternalStorageRoots.end(),
                                      [&](const QString &root) { return chosen->startsWith(root); });
    if (!external) {
        setStatusMessage(statusText("외장기기에 있는 파일을 선택하세요."));
        return;
    }
    protectFile(*chosen, statusText("외장기기 파일을 보호하고 원본을 제거했습니다."));
}

// ---------------------------------------------------------------------------
// Cloaking

void LocalVaultService::cloakSelectedFile()
{
    const int lang = language();
    setStatusMessage(std::nullopt);

    const std::optional<QString> chosen = chooseToOpen(*m_dialogs, false, vaulttexts::cloakButton(lang));
    if (!chosen)
        return;

    TextAlertRequest alert;
    alert.messageText = vaulttexts::aliasMessage(lang);
    alert.informativeText = vaulttexts::aliasInformative(lang);
    alert.firstButton = vaulttexts::aliasApply(lang);
    alert.secondButton = vaulttexts::aliasCancel(lang);
    alert.placeholder = vaulttexts::aliasPlaceholder(lang);
    const TextAlertResult answer = m_dialogs->textAlert(alert);
    if (!answer.confirmed)
        return;
    const QString alias = answer.text.trimmed();
    if (alias.isEmpty()) {
        setStatusMessage(statusText("클로킹 별칭을 입력하세요."));
        return;
    }

    try {
        cloakFile(*chosen, alias);
    } catch (...) {
        setStatusMessage(statusText("클로킹하지 못했습니다: ") + currentErrorMessage());
        return;
    }
    setStatusMessage(alias + statusText(" 별칭으로 암호화 클로킹하고 5계층 비가시적 결박을 완료했습니다."));
}

void LocalVaultService::cloakFile(const QString &path, const QString &alias)
{
    const QByteArray plaintext = m_fs->readAll(path);
    QByteArray container = sealAndCheck(plaintext);

    const QUuid id = QUuid::createUuid();
    const QString encryptedName = vaultstore::uuidText(id) + QLatin1Char('.') + kCloakedExtension;
    const QString copyPath = QDir(vaultDirectory()).filePath(encryptedName);
    m_fs->writeAtomic(copyPath, container);
    if (m_fs->readAll(copyPath) != container) {
        removeIfPossible(*m_fs, copyPath);
        throw LocalVaultError::invalidContainer();
    }

    CloakedFileRecord record;
    record.id = id;
    record.path = copyPath;
    record.name = lastPathComponent(path);
    record.invisibleLayerBinding = makeInvisibleLayerBinding(id, record.name, plaintext, container);
    record.createdAt = vaultdate::now();
    record.alias = alias;
    record.originalPath = path;
    record.encryptedName = encryptedName;
    record.byteCount = plaintext.size();

    auto withoutNew = [&] {
        QList<CloakedFileRecord> list = m_cloakedRecords;
        list.removeIf([&](const CloakedFileRecord &r) { return r.id == id; });
        return list;
    };
    QList<CloakedFileRecord> list = m_cloakedRecords;
    list.prepend(record);
    publishCloakedRecords(list);
    try {
        saveCloakedRecords();
    } catch (...) {
        publishCloakedRecords(withoutNew());
        removeIfPossible(*m_fs, copyPath);
        throw;
    }
    try {
        m_fs->remove(path);
    } catch (...) {
        publishCloakedRecords(withoutNew());
        try {
            saveCloakedRecords();
        } catch (...) {
        }
        removeIfPossible(*m_fs, copyPath);
        throw;
    }
    appendPointEntry(kFileCloakApply, 20, 0);
}

void LocalVaultService::openCloakedFile(CloakedFileRecord record)
{
    if (record.encryptedName) {
        try {
            writeSafeViewCopy(*record.encryptedName, record.invisibleLayerBinding, record.id, record.name);
        } catch (...) {
            setStatusMessage(statusText("클로킹 파일을 열지 못했습니다: ") + currentErrorMessage());
            return;
        }
        setStatusMessage(statusText("5계층 결박을 검증하고 안전 열람용 임시 사본을 열었습니다."));
        scheduleStatusClear(4);
        return;
    }
    // A legacy file lies hidden in its own place; a stored bookmark never
    // resolves here, so its path is used.
    if (m_fs->exists(record.path))
        m_workspace->open(QUrl::fromLocalFile(record.path));
    else
        setStatusMessage(statusText("클로킹된 원본 파일을 찾을 수 없습니다."));
}

void LocalVaultService::restoreCloakedOriginal(CloakedFileRecord record)
{
    const int lang = language();
    setStatusMessage(std::nullopt);
    try {
        if (record.encryptedName)
            restoreCurrentCloaking(record, lang);
        else
            restoreLegacyCloaking(record, lang);
    } catch (...) {
        setStatusMessage(statusText("클로킹을 해제하지 못했습니다: ") + currentErrorMessage());
    }
}

void LocalVaultService::restoreCurrentCloaking(const CloakedFileRecord &record, int lang)
{
    const std::optional<QString> target =
        chooseRestoreTarget(vaulttexts::restoreCloakedTitle(lang), vaulttexts::restoreCloakedButton(lang), record.name,
                            record.originalPath, statusText("선택한 위치에 같은 이름의 파일이 있어 덮어쓰지 않았습니다."));
    if (!target)
        return;

    writeRestoredOriginal(*record.encryptedName, record.invisibleLayerBinding, record.id, record.name, *target);
    dropCloakedRecord(record.id, [&] { removeIfPossible(*m_fs, *target); });
    // No record names the copy now; one that cannot be deleted is swept at the next start.
    removeSealedCopy(*record.encryptedName);
    appendPointEntry(kReleaseCloaking, 0, 0);
    setStatusMessage(statusText("선택한 위치에 원본을 복원하고 클로킹을 해제했습니다."));
}

void LocalVaultService::restoreLegacyCloaking(const CloakedFileRecord &record, int lang)
{
    // A stored bookmark never resolves here, so the stored path is the file.
    const QString hiddenPath = record.path;
    if (!m_fs->exists(hiddenPath))
        throw LocalVaultError::recordNotFound();

    const std::optional<QString> target =
        chooseRestoreTarget(vaulttexts::restoreLegacyTitle(lang), vaulttexts::restoreCloakedButton(lang), record.name,
                            record.originalPath, statusText("선택한 위치에 같은 이름의 파일이 있어 덮어쓰지 않았습니다."));
    if (!target)
        return;

    m_fs->move(hiddenPath, *target);
    // There is no hidden flag to clear on this platform.

    dropCloakedRecord(record.id, [&] {
        try {
            m_fs->move(*target, hiddenPath);
        } catch (...) {
        }
    });
    setStatusMessage(statusText("선택한 위치에 기존 클로킹 파일을 복원했습니다."));
}

void LocalVaultService::dropCloakedRecord(const QUuid &id, const std::function<void()> &undo)
{
    const QList<CloakedFileRecord> previous = m_cloakedRecords;
    QList<CloakedFileRecord> remaining = previous;
    remaining.removeIf([&](const CloakedFileRecord &r) { return r.id == id; });
    publishCloakedRecords(remaining);
    try {
        saveCloakedRecords();
    } catch (...) {
        publishCloakedRecords(previous);
        undo();
        throw;
    }
}

// ---------------------------------------------------------------------------
// Safe view and restore

std::optional<QString> LocalVaultService::chooseRestoreTarget(const QString &title, const QString &prompt,
                                                              const QString &proposedName,
                                                              const std::optional<QString> &originalPath,
                                                              const QString &takenMessage)
{
    SavePanelRequest request;
    request.title = title;
    request.prompt = prompt;
    request.proposedName = proposedName;
    request.startDirectory = parentFolder(originalPath);
    const std::optional<QString> target = m_dialogs->savePanel(request);
    if (!target || target->isEmpty())
        return std::nullopt;
    if (m_fs->exists(*target)) {
        setStatusMessage(takenMessage);
        return std::nullopt;
    }
    return target;
}

void LocalVaultService::writeRestoredOriginal(const QString &storedName,
                                              const std::optional<InvisibleLayerBinding> &binding, const QUuid &id,
                                              const QString &name, const QString &target)
{
    OpenedCopy opened = openSealedCopy(storedName);
    const QByteArray contentDigest = crypto::sha256(opened.plaintext);
    if (binding)
        verifyBinding(binding, id, name, contentDigest, crypto::sha256(opened.container));
    opened.container.clear();

    m_fs->writeNew(target, opened.plaintext, 0666);
    // Only the digest of the plaintext is needed from here on, so the file is
    // read back into the plaintext's own memory rather than into fresh pages.
    m_fs->readInto(target, opened.plaintext);
    const QByteArray writtenDigest = crypto::sha256(opened.plaintext);
    opened.plaintext.clear();
    if (writtenDigest != contentDigest) {
        removeIfPossible(*m_fs, target);
        throw LocalVaultError::invalidContainer();
    }
}

void LocalVaultService::writeSafeViewCopy(const QString &storedName,
                                          const std::optional<InvisibleLayerBinding> &binding, const QUuid &id,
                                          const QString &name)
{
    OpenedCopy opened = openSealedCopy(storedName);
    verifyInvisibleLayerBinding(binding, id, name, opened.plaintext, opened.container);
    opened.container.clear();

    // Decrypted copies live only in this user's private temporary folder.
    m_folders->privateTemporary(*m_fs);
    const QString folder = safeViewDirectoryPath();
    m_fs->makeDirectory(folder, 0700);
    const QString copyPath = QDir(folder).filePath(vaultstore::uuidText(id) + QLatin1Char('-') + name);
    removeIfPossible(*m_fs, copyPath);
    m_fs->writeAtomic(copyPath, opened.plaintext);
    m_workspace->open(QUrl::fromLocalFile(copyPath));
}

void LocalVaultService::openProtectedSafeView(ProtectedFileRecord record)
{
    try {
        writeSafeViewCopy(record.protectedName, record.invisibleLayerBinding, record.id, record.originalName);
    } catch (...) {
        setStatusMessage(currentErrorMessage());
        return;
    }
    setStatusMessage(statusText("5계층 결박을 검증하고 안전 열람용 임시 사본을 기본 앱에서 열었습니다."));
    scheduleStatusClear(4);
}

void LocalVaultService::restoreProtectedOriginal(ProtectedFileRecord record)
{
    const int lang = language();
    const std::optional<QString> target =
        chooseRestoreTarget(vaulttexts::restoreProtectedTitle(lang), vaulttexts::restoreProtectedButton(lang),
                            record.originalName, record.originalPath,
                            statusText("원래 위치에 같은 이름의 파일이 있어 덮어쓰지 않았습니다."));
    if (!target)
        return;

    try {
        writeRestoredOriginal(record.protectedName, record.invisibleLayerBinding, record.id, record.originalName,
                              *target);

        // The record leaves the saved inventory before its sealed copy is
        // deleted: a failed save then leaves record and copy together, and a
        // copy whose deletion fails is swept at the next start.
        QList<ProtectedFileRecord> remaining = m_records;
        remaining.removeIf([&](const ProtectedFileRecord &r) { return r.id == record.id; });
        saveInventory(remaining);
        publishRecords(remaining);
        removeSealedCopy(record.protectedName);
    } catch (...) {
        setStatusMessage(statusText("복원하지 못했습니다: ") + currentErrorMessage());
        return;
    }
    appendPointEntry(kFileUnprotect, 0, 0);
    setStatusMessage(statusText("선택한 위치에 파일을 복원했습니다."));
}

void LocalVaultService::scheduleStatusClear(quint64 seconds)
{
    m_statusClearTask.cancel();
    const auto delay = std::chrono::milliseconds(qint64(seconds) * 1000);
    QPointer<LocalVaultService> self(this);
    m_statusClearTask = startTask([self, delay](CancelToken token) { return clearStatusLater(self, token, delay); });
}

} // namespace holm
