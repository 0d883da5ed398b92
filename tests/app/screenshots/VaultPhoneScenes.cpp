// The protected files page, the Security centre and the phone sheet in each
// of their states: empty, filled, unverified, verified, pairing, pairing
// with its code, and the approval of a protected file; the vault's status
// after the disk failed it in one of the ways it reports; and Home after a
// folder protection that passed over a keyring kept there.

#include "Scene.h"

#include "pages/ProtectedFilesList.h"
#include "pages/ProtectedFilesPage.h"
#include "pages/SecurityCenterPage.h"

#include "approval/WebAuthnApprovalService.h"
#include "vault/LocalVaultService.h"
#include "vault/VaultStoreCodec.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace holm::shots {
namespace {

void startTaskAndSettle(SceneContext &context, PageHost::AsyncAction action, int milliseconds = 500)
{
    context.window.startActionTask(std::move(action));
    context.settle(milliseconds);
}

// Verifies the account through the fake service, with this many phones bound.
void signIn(SceneContext &context, int64_t phones)
{
    WebAuthnApprovalService &approval = context.window.approval();
    approval.setEmail(QStringLiteral("me@example.org"));
    startTaskAndSettle(context, [](PageHost &root) -> QCoro::Task<> {
        QCoro::Task<> requesting = root.approval().requestEmailCode();
        co_await requesting;
    });
    context.account.boundDeviceCount = phones;
    approval.setCode(context.account.acceptedCode);
    startTaskAndSettle(context, [](PageHost &root) -> QCoro::Task<> {
        QCoro::Task<> verifying = root.approval().verifyEmailCode();
        co_await verifying;
    });
}

void protectFile(SceneContext &context, const QString &name, const QByteArray &content)
{
    const QString path = context.installation.path(QStringLiteral("User/") + name);
    test::writeFile(path, content);
    context.installation.dialogs.answerOpen(path);
    context.window.vault().protectSelectedFile();
}

void cloakFile(SceneContext &context, const QString &name, const QString &alias)
{
    const QString path = context.installation.path(QStringLiteral("User/") + name);
    test::writeFile(path, "cloaked content");
    context.installation.dialogs.answerOpen(path);
    context.installation.dialogs.answerAlert({ true, alias });
    context.window.vault().cloakSelectedFile();
}

void fillVault(SceneContext &context)
{
    protectFile(context, QStringLiteral("2026 tax return – final version signed by both parties.pdf"),
        QByteArray(2'400'000, 'x'));
    protectFile(context, QStringLiteral("계약서_최종본.docx"), QByteArray(48'000, 'y'));
    protectFile(context, QStringLiteral("passport-scan.png"), QByteArray(730, 'z'));
    cloakFile(context, QStringLiteral("family-budget.xlsx"), QStringLiteral("Groceries list"));
    cloakFile(context, QStringLiteral("diary.txt"), QStringLiteral("메모"));
}

void startPairing(SceneContext &context)
{
    startTaskAndSettle(context, [](PageHost &root) -> QCoro::Task<> {
        const bool replacement = root.approval().boundPhoneCount() > 0;
        QCoro::Task<> pairing = root.approval().startPhonePairing(replacement, QStringLiteral("PHONE_PAIRING"));
        co_await pairing;
    });
}

// Signs in, protects a file and taps its safe-view button: the phone sheet opens.
void askToViewAProtectedFile(SceneContext &context)
{
    signIn(context, 1);
    protectFile(context, QStringLiteral("report.pdf"), QByteArray(5'000, 'r'));
    context.window.setSelection(VaultSection::protectedFiles);
    auto *page = context.window.currentPage()->findChild<ProtectedFilesPage *>();
    if (!page)
        return;
    page->startRowAction(0, 0);
    context.settle(600);
}

// An earlier run protected a file; at this start the disk fails the first
// read of the inventory, which is then kept as it is, unread.
void inventoryUnreadableAtStart(test::Installation &installation)
{
    const QString path = installation.path(QStringLiteral("User/report.pdf"));
    test::writeFile(path, QByteArray(5'000, 'r'));
    {
        LocalVaultService earlier(installation.services());
        installation.dialogs.answerOpen(path);
        earlier.protectSelectedFile();
    }
    installation.files.failOn(test::FaultyFileSystem::Read, QStringLiteral("inventory.json"), 1);
}

// An earlier version's cloaked entry: the file hidden in its own folder.
void legacyCloakedEntry(test::Installation &installation)
{
    const QString hidden = installation.path(QStringLiteral("User/Ledgers/.ledger-2024.xlsx"));
    test::writeFile(hidden, QByteArray(12'000, 'l'));
    CloakedFileRecord legacy;
    legacy.id = QUuid::createUuid();
    legacy.path = hidden;
    legacy.name = QStringLiteral("ledger-2024.xlsx");
    legacy.createdAt = 10;
    test::writeFile(installation.path(QStringLiteral("AppSupport/KestruneHolmcrest/Vault/cloaked-files.json")),
        vaultstore::encodeCloakedRecords({ legacy }));
}

// A folder of the user's holding a file and the keyring that the desktop's
// store links to, protected: the summary tells of the one passed over.
void protectFolderBesideAKeyring(SceneContext &context)
{
    const QString folder = context.installation.path(QStringLiteral("User/Sync"));
    test::writeFile(folder + QStringLiteral("/notes.txt"), "notes");
    test::writeFile(folder + QStringLiteral("/login.keyring"), "the device key");
    const QString store = context.installation.path(QStringLiteral("AppSupport/keyrings"));
    QDir().mkpath(store);
    QFile::link(folder + QStringLiteral("/login.keyring"), store + QStringLiteral("/login.keyring"));
    context.installation.dialogs.answerOpen(folder);
    context.window.vault().protectSelectedFolder();
}

// An earlier run left many protected files.
void manyProtectedFiles(test::Installation &installation)
{
    QList<ProtectedFileRecord> records;
    for (int i = 0; i < 80; ++i) {
        ProtectedFileRecord record;
        record.id = QUuid::createUuid();
        record.originalName = QStringLiteral("scan-%1.pdf").arg(i + 1, 3, 10, QLatin1Char('0'));
        record.protectedName = vaultstore::uuidText(record.id) + QStringLiteral(".ksvf");
        record.createdAt = 800000000 - i * 3600;
        record.byteCount = 120'000 + i * 1000;
        records.append(record);
    }
    test::writeFile(installation.path(QStringLiteral("AppSupport/KestruneHolmcrest/Vault/inventory.json")),
        vaultstore::encodeInventory(records));
}

const SceneRegistrar registrar({
    { QStringLiteral("protected-empty"),
        [](SceneContext &context) { context.window.setSelection(VaultSection::protectedFiles); } },
    { QStringLiteral("protected-filled"),
        [](SceneContext &context) {
            fillVault(context);
            context.window.setSelection(VaultSection::protectedFiles);
            // A status at the foot and the keyboard on the second row's restore button.
            context.window.vault().setStatusMessage(QStringLiteral("선택한 위치에 파일을 복원했습니다."));
            if (auto *page = context.window.currentPage()->findChild<ProtectedFilesPage *>()) {
                page->list()->setFocus(Qt::OtherFocusReason);
                page->list()->setFocusedButton(1, 1);
            }
        } },
    // Scrolled to the middle of a long list, a status comes: the rows stay
    // and the status shows at the foot of the view.
    { QStringLiteral("protected-long-list-status"),
        [](SceneContext &context) {
            context.window.setSelection(VaultSection::protectedFiles);
            context.settle(100);
            if (auto *column = context.window.findChild<QScrollArea *>()) {
                QScrollBar *bar = column->verticalScrollBar();
                bar->setValue(bar->maximum() / 2);
            }
            context.window.vault().setStatusMessage(QStringLiteral("선택한 위치에 파일을 복원했습니다."));
        },
        false, manyProtectedFiles },
    { QStringLiteral("home-folder-skipped"), protectFolderBesideAKeyring },
    // A status of two lines at the foot of a long list, and the keyboard
    // gone down the rows to it: the focused button shows whole above it.
    { QStringLiteral("protected-long-list-two-line-status-keyboard"),
        [](SceneContext &context) {
            context.window.setSelection(VaultSection::protectedFiles);
            context.settle(100);
            // Protecting a file with a long name reports it by name.
            context.window.vault().setStatusMessage(QStringLiteral("2026년-분기별-재무-보고서-")
                + QStringLiteral("최종-검토본-서명본-").repeated(6)
                + QStringLiteral(".pdf을 보호하고 5계층 비가시적 결박을 완료했습니다."));
            context.settle(100);
            context.window.activateWindow();
            if (!QTest::qWaitForWindowActive(&context.window))
                return;
            if (auto *page = context.window.currentPage()->findChild<ProtectedFilesPage *>()) {
                page->protectButton()->setFocus(Qt::OtherFocusReason);
                QTest::keyClick(page->protectButton(), Qt::Key_Tab);
                for (int row = 0; row < 11; ++row) {
                    QTest::keyClick(page->list(), Qt::Key_Down);
                    context.settle(10);
                }
            }
        },
        false, manyProtectedFiles },
    { QStringLiteral("security-unverified"),
        [](SceneContext &context) {
            context.window.setSelection(VaultSection::security);
            if (auto *page = context.window.currentPage()->findChild<SecurityCenterPage *>())
                QTest::keyClicks(page->emailField(), QStringLiteral("me@example.org"));
        } },
    { QStringLiteral("security-verified"),
        [](SceneContext &context) {
            signIn(context, 1);
            context.window.setSelection(VaultSection::security);
        } },
    { QStringLiteral("security-pairing"),
        [](SceneContext &context) {
            signIn(context, 0);
            context.window.setSelection(VaultSection::security);
            startPairing(context);
        } },
    { QStringLiteral("security-pairing-code"),
        [](SceneContext &context) {
            signIn(context, 1);
            context.window.setSelection(VaultSection::security);
            context.account.scanOnPoll = test::FakeAccountServer::ScanScript { 1, QStringLiteral("482913") };
            startPairing(context);
            context.settle(1500);
        } },
    { QStringLiteral("protected-approval"), askToViewAProtectedFile },
    // The sealed copy and the record took their names, but the vault
    // folder's sync failed: the protection stands and the original stays.
    { QStringLiteral("protected-unconfirmed"),
        [](SceneContext &context) {
            context.window.setSelection(VaultSection::protectedFiles);
            context.installation.files.failOn(
                test::FaultyFileSystem::SyncFolder, QStringLiteral("KestruneHolmcrest/Vault"));
            protectFile(context, QStringLiteral("report.pdf"), QByteArray(5'000, 'r'));
        } },
    // The inventory could not be read at start: the notice names it in the
    // window as it starts (opening a section clears every status).
    { QStringLiteral("protected-store-unreadable"), [](SceneContext &) {}, false, inventoryUnreadableAtStart },
    // ... and a protection after it saves nothing, saying why.
    { QStringLiteral("protected-store-unreadable-protect"),
        [](SceneContext &context) {
            context.window.setSelection(VaultSection::protectedFiles);
            protectFile(context, QStringLiteral("notes.txt"), QByteArray(700, 'n'));
        },
        false, inventoryUnreadableAtStart },
    // A restore whose staged file could not be noted in the settings file
    // for the next start's clean-up writes nothing.
    { QStringLiteral("protected-write-not-noted"),
        [](SceneContext &context) {
            context.window.setSelection(VaultSection::protectedFiles);
            protectFile(context, QStringLiteral("report.pdf"), QByteArray(5'000, 'r'));
            LocalVaultService &vault = context.window.vault();
            if (vault.records().isEmpty())
                return;
            context.installation.dialogs.answerSave(context.installation.path(QStringLiteral("User/report.pdf")));
            // No file grows past a few bytes, as on a full disk: the settings
            // file, rewritten whole on every change, cannot be saved.
            const test::WriteLimit full(8);
            vault.restoreProtectedOriginal(vault.records().first());
        } },
    // A legacy cloaked file released onto another file system: the copy
    // stands at the target, but the hidden file could not be removed.
    { QStringLiteral("protected-legacy-original-kept"),
        [](SceneContext &context) {
            context.window.setSelection(VaultSection::protectedFiles);
            LocalVaultService &vault = context.window.vault();
            if (vault.cloakedRecords().isEmpty())
                return;
            const QString hidden = vault.cloakedRecords().first().path;
            context.installation.files.failOn(test::FaultyFileSystem::CrossDevice, hidden);
            context.installation.files.failOn(test::FaultyFileSystem::Remove, hidden);
            context.installation.dialogs.answerSave(context.installation.path(QStringLiteral("User/ledger-2024.xlsx")));
            vault.restoreCloakedOriginal(vault.cloakedRecords().first());
        },
        false, legacyCloakedEntry },
    // A file of the application's own (an imported recipient card) chosen
    // for protection is refused, in the interface language.
    { QStringLiteral("protected-owned-file-refused"),
        [](SceneContext &context) {
            context.window.setSelection(VaultSection::protectedFiles);
            const QString card = context.installation.path(
                QStringLiteral("AppSupport/KestruneHolmcrest/KSD/Recipients/card.json"));
            context.installation.dialogs.answerOpen(card);
            context.window.vault().protectSelectedFile();
        } },
    // The sheet's title is taken in the language of the tap and stays so when
    // the user changes the language while the sheet is open.
    { QStringLiteral("protected-approval-language-switched"), askToViewAProtectedFile, true },
});

} // namespace
} // namespace holm::shots
