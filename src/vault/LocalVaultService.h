#pragma once

#include "vault/CloakedFileRecord.h"
#include "vault/InvisibleLayerBinding.h"
#include "vault/LocalVaultError.h"
#include "vault/PointLedgerEntry.h"
#include "vault/ProtectedFileRecord.h"
#include "vault/SealedCopyStream.h"

#include "PlatformServices.h"
#include "files/FileSystem.h"
#include "tasks/Tasks.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace holm {

class StagedFile;

// The three parts of a sealed container, as views into its bytes.
struct SealedBoxView {
    QByteArrayView nonce;
    QByteArrayView ciphertext;
    QByteArrayView tag;
};

// The local file vault: sealed copies of the user's files under a device key
// kept in the keychain, their inventory, the cloaked files, the point ledger,
// safe views and restores. Every user-started operation reports its outcome
// as the one status text; nothing here shows anything else except the panels.
// Main thread only.
class LocalVaultService : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<holm::ProtectedFileRecord> records READ records NOTIFY recordsChanged)
    Q_PROPERTY(QList<holm::PointLedgerEntry> pointEntries READ pointEntries NOTIFY pointEntriesChanged)
    Q_PROPERTY(QList<holm::CloakedFileRecord> cloakedRecords READ cloakedRecords NOTIFY cloakedRecordsChanged)
    Q_PROPERTY(
        std::optional<QString> statusMessage READ statusMessage WRITE setStatusMessage NOTIFY statusMessageChanged)
    Q_PROPERTY(qint64 currentPointBalance READ currentPointBalance NOTIFY currentPointBalanceChanged)
    Q_PROPERTY(int successfulUseCount READ successfulUseCount NOTIFY successfulUseCountChanged)

public:
    // Loads the three stores (sweeping sealed copies no record names), clears
    // the safe-view folder and makes issuance credits left over from a run
    // whose ledger save failed. The device key is not touched.
    explicit LocalVaultService(const PlatformServices &services, QObject *parent = nullptr);
    ~LocalVaultService() override;

    // Keychain item of the device key, and the binding's layer names.
    static QString service();
    static QString account();
    static QStringList invisibleLayerIDs();

    // Published fields.
    const QList<ProtectedFileRecord> &records() const { return m_records; } // newest first
    const QList<PointLedgerEntry> &pointEntries() const { return m_pointEntries; } // newest first
    const QList<CloakedFileRecord> &cloakedRecords() const { return m_cloakedRecords; }
    std::optional<QString> statusMessage() const { return m_statusMessage; }
    // The root view clears the text (section change, its own timer).
    void setStatusMessage(const std::optional<QString> &message);

    // Ledger.
    qint64 currentPointBalance() const;
    // Entries of "FILE_PROTECT", "FILE_CLOAK_APPLY", "FILE_CLOAK" and "KSD_ISSUE".
    int successfulUseCount() const;
    // Appends one entry and saves the ledger; a failed save is ignored.
    void appendPointEntry(const QString &action, qint64 earnedPoints, qint64 spentPoints);
    // Credits "REFERRAL_REWARD_CONFIRMED" 5000 at most once: never again for
    // the decision credited last, and never once the ledger holds such an entry.
    void applyReferralReward(const QString &decisionId, qint64 points);
    // Writes a finished sealed document atomically to the target (replacing a
    // file there) and credits "KSD_ISSUE" 20. Throws FileError when the
    // document cannot be written, LocalVaultError::insideVault for a target in
    // a place the application owns; a failed ledger save only sets the status
    // text and keeps the credit for the next start.
    void commitIssuedDocument(const QByteArray &envelopeBytes, const QString &targetPath);
    // The same for an envelope written in parts: write fills a file staged
    // beside the target, which then replaces the target whole; whatever write
    // throws ends the commit with nothing left behind and nothing credited.
    void commitIssuedDocument(const QString &targetPath, const std::function<void(StagedFile &)> &write);

    // User operations. Each runs its panels modally and reports through the
    // published fields; none throws.
    void protectSelectedFile();
    void protectSelectedFolder();
    void protectExternalFile();
    // The per-file step of the folder and external-file operations: true when
    // the file was protected and its original deleted.
    bool protectFile(const QString &path, const std::optional<QString> &successMessage);
    void cloakSelectedFile();
    // Called after the phone approved "VIEW_CLOAKED_FILE".
    void openCloakedFile(CloakedFileRecord record);
    // Called after the phone approved "RELEASE_FILE_CLOAKING".
    void restoreCloakedOriginal(CloakedFileRecord record);
    // Called after the phone approved "VIEW_FILE".
    void openProtectedSafeView(ProtectedFileRecord record);
    // Called after the phone approved "UNPROTECT_FILE".
    void restoreProtectedOriginal(ProtectedFileRecord record);
    // Clears the status text after the given seconds unless a newer call came first.
    void scheduleStatusClear(quint64 seconds);

    // Building blocks, public for the pages' sake and for tests.
    // "KestruneHolmcrest/Vault" under the application data folder, created
    // (0700) on every call. Throws FileError.
    QString vaultDirectory();
    // The safe-view folder inside the private folder in use now.
    QString safeViewDirectoryPath() const;
    // The saves throw when the store file keeps its previous content; once
    // they return, the new content stands, durably or not.
    CommitOutcome saveInventory(const QList<ProtectedFileRecord> &records);
    CommitOutcome saveCloakedRecords();
    CommitOutcome savePointLedger(const QList<PointLedgerEntry> &entries);
    // Reads the device key, creating it on first use. Throws LocalVaultError::keychain.
    QByteArray deviceSymmetricKey();
    // Splits a container into nonce, ciphertext and tag; fewer than 28 bytes
    // throws crypto::CryptoError.
    static SealedBoxView sealedBox(QByteArrayView container);
    static QStringList lowercaseHexDigits(QByteArrayView bytes);
    InvisibleLayerBinding makeInvisibleLayerBinding(
        const QUuid &id, const QString &name, QByteArrayView plaintext, QByteArrayView container);
    // Passes when the binding is absent or holds; throws
    // LocalVaultError::invalidContainer on any mismatch, or the key's error.
    void verifyInvisibleLayerBinding(const std::optional<InvisibleLayerBinding> &binding, const QUuid &id,
        const QString &name, QByteArrayView plaintext, QByteArrayView container);

Q_SIGNALS:
    void recordsChanged();
    void pointEntriesChanged();
    void cloakedRecordsChanged();
    void statusMessageChanged();
    void currentPointBalanceChanged(qint64 balance);
    void successfulUseCountChanged(int count);

private:
    // Credits "KSD_ISSUE" after an issued document was stored.
    void creditIssuance();

    void loadInventory();
    void loadPointLedger();
    void loadCloakedRecords();
    void rebuildPointLedger();
    void makePendingIssuanceCredits();
    // True when the credit was kept for the next start.
    bool keepPendingIssuanceCredit(const QUuid &id);

    // Reads and decodes one store file of the vault folder, whose path goes
    // to directoryOut once it is known. Nothing when the folder or the file
    // is missing or the file cannot be read or decoded: one that cannot be
    // read stays in place and is never replaced in this run; one that does
    // not decode is set aside first.
    template <typename T>
    std::optional<QList<T>> readStore(
        const QString &fileName, QList<T> (*decode)(QByteArrayView), QString *directoryOut = nullptr);
    void setAside(const QString &directory, const QString &fileName);
    // Deletes the staged files of writes that a stop interrupted: the vault's
    // own in its folder, and each noted one beside a restored original or an
    // issued document. What another running copy of the application is
    // writing at that moment stays.
    void removeInterruptedWrites();

    // The vault folder with symbolic links resolved.
    QString resolvedVaultDirectory();
    // The places the application owns and clears or replaces on its own, with
    // symbolic links resolved: the application's data folder (the vault's
    // among them), the private folders of the safe views that are this
    // user's own and the folder of the settings file; and the Secret
    // Service's stores in the data home, which the vault depends on. Where
    // the settings file or a file in those stores is a link, the file it
    // leads to is one of them too.
    QStringList ownedPlaces();
    // True for anything in one of them, symbolic links resolved.
    bool isOwnedPlace(const QString &path);
    // Throws LocalVaultError::insideVault for such a path: nothing there is
    // ever the user's file to protect, cloak or restore over.
    void refuseOwnedPlace(const QString &path);
    // A stored sealed-copy name is used only when it names a file directly
    // inside the vault folder: no separator, not "." or "..".
    static bool isPlainFileName(const QString &name);
    // Deletes sealed copies with the extension that no record names; skipped
    // when the folder cannot be listed.
    void sweep(
        const QString &directory, const QString &storeFile, const QString &extension, const QSet<QString> &named);
    CommitOutcome writeStore(const QString &fileName, const QByteArray &bytes);

    // Notes a file just staged, before its first byte: its own path and
    // which file it is, so that the next start can remove that file and
    // nothing else if a stop leaves it there. The note's key, or none when
    // the defaults store could not keep it.
    std::optional<QString> noteStagedWrite(const StagedFile &file);
    void forgetStagedWrite(const std::optional<QString> &note);
    // The status text of a change that took effect while its folder entry
    // could not be made durable.
    QString unconfirmedText(const FileError &error) const;

    void publishRecords(const QList<ProtectedFileRecord> &records);
    void publishCloakedRecords(const QList<CloakedFileRecord> &records);
    void publishPointEntries(const QList<PointLedgerEntry> &entries);

    int language() const;
    // Seals the file at path into the vault folder as storedName, in parts;
    // with readBack, the written copy is read back and matched before it
    // takes its name.
    vaultinternal::SealedDigests sealIntoVault(
        const QString &path, const QString &storedName, bool readBack, CommitOutcome &committed);
    // SHA-256 of what was written to the staged file, read back from it.
    QByteArray readBackDigest(StagedFile &file);
    // The sealed copy of that name in the vault folder, open for reading.
    std::unique_ptr<ReadableFile> openSealedCopy(const QString &storedName);
    InvisibleLayerBinding makeBinding(
        const QUuid &id, const QString &name, const QByteArray &contentDigest, const QByteArray &containerDigest);
    // Deletes a sealed copy from the vault folder when it can; one left behind
    // is swept at a later start once no record names it.
    void removeSealedCopy(const QString &storedName);
    void verifyBinding(const std::optional<InvisibleLayerBinding> &binding, const QUuid &id, const QString &name,
        const QByteArray &contentDigest, const QByteArray &containerDigest);
    // sealedVersion: the original's identity when it was read; unsynced: why
    // the sealed copy or the saved inventory may not survive a power cut.
    QList<ProtectedFileRecord> sealAndRecord(
        const QString &path, FileIdentity &sealedVersion, std::optional<FileError> &unsynced);
    // Deletes the original unless it changed since it was read (then
    // LocalVaultError::originalChanged), or the removal's error.
    void removeOriginal(const QString &path, const FileIdentity &sealedVersion, qint64 sealedSize);
    // Seals, records and then deletes the original; a failed deletion shows
    // removalFailurePrefix before the error.
    bool protectAndRemove(
        const QString &path, const std::optional<QString> &successMessage, const QString &removalFailurePrefix);
    // Why the cloaking stands with its original kept, when its copy or saved
    // list may not survive a power cut; none when the original went.
    std::optional<FileError> cloakFile(const QString &path, const QString &alias);
    void restoreCurrentCloaking(const CloakedFileRecord &record, int language);
    void restoreLegacyCloaking(const CloakedFileRecord &record, int language);
    // Takes the record out of the published and saved list; when the save
    // fails the list is put back, undo runs and the failure goes on. A save
    // that took effect stands, durably or not.
    CommitOutcome dropCloakedRecord(const QUuid &id, const std::function<void()> &undo);
    // The location chosen in a restore's save panel; none when cancelled, or
    // when it lies in a place the application owns (the status text says so).
    std::optional<QString> askRestoreTarget(const QString &title, const QString &prompt, const QString &proposedName,
        const std::optional<QString> &originalPath);
    // The same, also none when a file is there already (takenMessage becomes
    // the status text).
    std::optional<QString> chooseRestoreTarget(const QString &title, const QString &prompt, const QString &proposedName,
        const std::optional<QString> &originalPath, const QString &takenMessage);
    // Opens the sealed copy, checks its binding, writes the plaintext as a new
    // file at the target and reads it back; only what proved right takes the
    // target's name.
    CommitOutcome writeRestoredOriginal(const QString &storedName, const std::optional<InvisibleLayerBinding> &binding,
        const QUuid &id, const QString &name, const QString &target);
    void writeSafeViewCopy(const QString &storedName, const std::optional<InvisibleLayerBinding> &binding,
        const QUuid &id, const QString &name);

    SecureItemStore *m_keychain;
    Defaults *m_defaults;
    Dialogs *m_dialogs;
    Workspace *m_workspace;
    Folders *m_folders;
    FileSystem *m_fs;

    QList<ProtectedFileRecord> m_records;
    QList<PointLedgerEntry> m_pointEntries;
    QList<CloakedFileRecord> m_cloakedRecords;
    std::optional<QString> m_statusMessage;
    TaskHandle m_statusClearTask;
    // Store files that could not be read (a read error, or damaged and not
    // movable): never replaced in this run.
    QSet<QString> m_keptStoreFiles;
    // Where the damaged store files found at start were moved, for the notice.
    QStringList m_setAsideFiles;
    // Store files not read at start because the folder could not be resolved:
    // one that exists once the folder is back is never replaced in this run.
    QSet<QString> m_unreadStoreFiles;
};

} // namespace holm
