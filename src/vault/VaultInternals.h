#pragma once

// Names, constants and small helpers that the vault's flows share; the
// flows themselves live in the LocalVault*.cpp files of LocalVaultService.

#include "vault/PointLedgerEntry.h"
#include "vault/ProtectedFileRecord.h"

#include "crypto/Crypto.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <optional>

namespace holm {

class Dialogs;
class FileSystem;

namespace vaultinternal {

inline const QString kVaultFolder = QStringLiteral("KestruneHolmcrest/Vault");
inline const QString kSafeViewFolder = QStringLiteral("KestruneHolmcrest-SafeView");
inline const QString kInventoryFile = QStringLiteral("inventory.json");
inline const QString kCloakedFile = QStringLiteral("cloaked-files.json");
inline const QString kLedgerFile = QStringLiteral("point-ledger.json");
// Suffix of a store file that could not be read, kept beside the stores.
inline const QString kSetAsideMarker = QStringLiteral(".unreadable-");
inline const QString kProtectedExtension = QStringLiteral("ksvf");
inline const QString kCloakedExtension = QStringLiteral("kscl");

inline const QString kBindingSchema = QStringLiteral("kestrune.general.five-layer-authenticity-binding.v1");
inline const QString kLayerState = QStringLiteral("BOUND");
inline const QString kApprovalLine = QStringLiteral("approval-required");

// Issuance credits whose ledger save failed, made at the next start: a list
// of identifiers in the defaults store.
inline const QString kPendingCreditsKey = QStringLiteral("holm.vault.pending-issuance-credits.v1");
// The target of an issued document while it is being written, as earlier
// versions noted it; dropped at start.
inline const QString kIssuingTargetKey = QStringLiteral("holm.vault.issuing-target.v1");
// Files staged beside a target right now, one key per write ("p<process
// id>-<random>"), each holding the staged file's path, device and inode.
// Earlier versions kept the target's path there: such a note is dropped.
inline const QString kStagedWritesGroup = QStringLiteral("holm.vault.staged-writes.v1");
inline const QString kLedgerDecisionKey = QStringLiteral("holm.referral.ledger-decision.v1");
inline const QString kLanguageKey = QStringLiteral("holm.language");

inline const QString kFileProtect = QStringLiteral("FILE_PROTECT");
inline const QString kFileCloakApply = QStringLiteral("FILE_CLOAK_APPLY");
inline const QString kFileCloak = QStringLiteral("FILE_CLOAK");
inline const QString kFileUnprotect = QStringLiteral("FILE_UNPROTECT_RELEASE_OR_DELETE");
inline const QString kReleaseCloaking = QStringLiteral("RELEASE_FILE_CLOAKING");
inline const QString kKsdIssue = QStringLiteral("KSD_ISSUE");
inline const QString kReferralReward = QStringLiteral("REFERRAL_REWARD_CONFIRMED");

inline constexpr qint64 kReferralPoints = 5000;
inline constexpr qsizetype kContainerOverhead = crypto::aesgcm::kNonceSize + crypto::aesgcm::kTagSize;
// The crypto::CryptoError of a sealed copy shorter than nonce and tag.
[[noreturn]] void throwShortContainer();

// Linux mount roots of removable and external storage, and the one the
// stored paths of the other platform use. Compared as text prefixes with
// their trailing slash, so "/mediaX/" or "/VolumesX" never match.
inline const QStringList kExternalStorageRoots = {
    QStringLiteral("/Volumes/"),
    QStringLiteral("/media/"),
    QStringLiteral("/run/media/"),
    QStringLiteral("/mnt/"),
};

// A failed save of an issuance credit: kept for the next start, or lost.
inline constexpr char kCreditKeptText[]
    = "KSD는 저장되었습니다. 포인트 기록 저장에 실패하여 다음 실행 시 다시 적립합니다.";
inline constexpr char kCreditLostText[]
    = "KSD는 저장되었습니다. 포인트 기록 저장에 실패하여 이번 포인트는 적립되지 않았습니다.";

QString statusText(const char *utf8);

// The message of the exception being handled, for the status text.
QString currentErrorMessage();

// Runs forget when it goes: a staged write's note is forgotten once its file
// is gone or took its name.
struct StagedWriteNote {
    std::function<void()> forget;
    ~StagedWriteNote() { forget(); }
};

// Deletes a file when it can; a failure changes nothing for the caller.
void removeIfPossible(FileSystem &fs, const QString &path);

// The path chosen in an open panel; none when it was cancelled or came back empty.
std::optional<QString> chooseToOpen(Dialogs &dialogs, bool directories, const QString &prompt);

QString lastPathComponent(const QString &path);
QString parentFolder(const std::optional<QString> &path);

// The extension as the sweep compares it: the text after the last dot of a
// name that does not merely start with its only dot.
QString extensionOf(const QString &name);

QString lowerHex(QByteArrayView bytes);

template <typename T, typename Time> QList<T> sortedNewestFirst(QList<T> items, Time time)
{
    std::stable_sort(items.begin(), items.end(), [&](const T &a, const T &b) { return time(a) > time(b); });
    return items;
}

QList<ProtectedFileRecord> recordsNewestFirst(QList<ProtectedFileRecord> records);
qint64 balanceOf(const QList<PointLedgerEntry> &entries);
int useCountOf(const QList<PointLedgerEntry> &entries);

} // namespace vaultinternal
} // namespace holm
