#pragma once

#include "FakeAccountServer.h"
#include "app/AppTestSupport.h"

#include "pages/ApprovalSheetView.h"
#include "pages/ProtectedFilesList.h"
#include "pages/ProtectedFilesModel.h"
#include "pages/ProtectedFilesPage.h"
#include "pages/SecurityCenterPage.h"
#include "ui/SheetDialog.h"

#include "approval/WebAuthnApprovalService.h"
#include "vault/LocalVaultService.h"
#include "vault/VaultStoreCodec.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace holm::test {

// The window against the loopback account and MFA service, with helpers to
// reach the protected files page, the Security centre and the phone sheet
// and to drive them through their real widgets.
class VaultPhoneFixture : public ShellFixture {
protected:
    VaultPhoneFixture()
    {
        EXPECT_TRUE(account.start());
        settings.accountBaseUrl = account.accountBase();
        settings.mfaBaseUrl = account.mfaBase();
        settings.websiteBaseUrl = account.websiteBase();
    }
    ~VaultPhoneFixture() override { closeView(); }

    // The window of an installation signed in earlier, with this many bound phones.
    ContentView &signedInView(int64_t phones = 1)
    {
        account.boundDeviceCount = phones;
        installation.keychain.set(QStringLiteral("com.kestrune.holmcrest.account"), QStringLiteral("session-token"),
            account.issueToken().toUtf8());
        ContentView &window = view();
        EXPECT_TRUE(waitUntil([&] { return window.approval().authenticated(); }));
        EXPECT_TRUE(waitUntil([&] { return window.approval().boundPhoneCount() == phones; }));
        return window;
    }

    void setLanguage(const char *code)
    {
        installation.defaults->setValue(ContentView::languageKey(), QString::fromLatin1(code));
    }

    QString vaultFolder() const { return installation.path(QStringLiteral("AppSupport/KestruneHolmcrest/Vault")); }
    // Stores read by the next window's vault.
    void storeInventory(const QList<ProtectedFileRecord> &records)
    {
        writeFile(vaultFolder() + QStringLiteral("/inventory.json"), vaultstore::encodeInventory(records));
    }
    // A long list for the next window: count records named file-000 on,
    // newest first, with real standing at row `at`.
    void storeListAround(const ProtectedFileRecord &real, int count, int at)
    {
        QList<ProtectedFileRecord> records;
        for (int i = 0; i < count; ++i) {
            ProtectedFileRecord record = protectedRecord(QStringLiteral("file-%1.txt").arg(i, 3, 10, QLatin1Char('0')));
            record.createdAt = real.createdAt + at - i;
            records.append(i == at ? real : record);
        }
        storeInventory(records);
    }
    void storeCloaked(const QList<CloakedFileRecord> &records)
    {
        writeFile(vaultFolder() + QStringLiteral("/cloaked-files.json"), vaultstore::encodeCloakedRecords(records));
    }
    static ProtectedFileRecord protectedRecord(const QString &name, qint64 bytes = 1200)
    {
        ProtectedFileRecord record;
        record.id = QUuid::createUuid();
        record.originalName = name;
        record.protectedName = vaultstore::uuidText(record.id) + QStringLiteral(".ksvf");
        record.createdAt = 800000000;
        record.byteCount = bytes;
        return record;
    }
    static CloakedFileRecord cloakedRecord(const QString &name, std::optional<QString> alias, bool legacy = false)
    {
        CloakedFileRecord record;
        record.id = QUuid::createUuid();
        record.name = name;
        record.alias = std::move(alias);
        record.createdAt = 800000000;
        if (!legacy) {
            record.encryptedName = vaultstore::uuidText(record.id) + QStringLiteral(".kscl");
            record.byteCount = 10;
        }
        record.path = QStringLiteral("/nowhere/") + record.encryptedName.value_or(name);
        return record;
    }

    QString userFile(const QString &name, const QByteArray &content)
    {
        const QString path = installation.path(QStringLiteral("User/") + name);
        writeFile(path, content);
        return path;
    }

    template <typename Page> Page *page(VaultSection section)
    {
        view().setSelection(section);
        QCoreApplication::processEvents();
        auto *page = view().currentPage()->findChild<Page *>();
        if (!page)
            page = qobject_cast<Page *>(view().currentPage());
        EXPECT_NE(page, nullptr);
        return page;
    }
    ProtectedFilesPage *filesPage() { return page<ProtectedFilesPage>(VaultSection::protectedFiles); }
    SecurityCenterPage *securityPage() { return page<SecurityCenterPage>(VaultSection::security); }

    // The sheet's body while it is open; nullptr otherwise.
    ApprovalSheetView *sheetBody()
    {
        SheetDialog *sheet = view().approvalSheet();
        if (!sheet || !sheet->isVisible())
            return nullptr;
        return sheet->findChild<ApprovalSheetView *>();
    }
    bool sheetOpen() { return sheetBody() != nullptr; }

    // Protects the file through the page's protect button and the scripted open panel.
    void protectThroughPage(ProtectedFilesPage *page, const QString &path)
    {
        installation.dialogs.answerOpen(path);
        click(page->protectButton());
    }
    static void clickRowButton(ProtectedFilesPage *page, int row, int button)
    {
        ProtectedFilesList *list = page->list();
        const QRect rect = list->buttonRect(row, button);
        ASSERT_TRUE(rect.isValid()) << "row " << row << " button " << button;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    }
    // Waits for the approval session the last gated action opened and answers it.
    void phoneDecides(const QString &decision)
    {
        ASSERT_TRUE(waitUntil([&] { return sheetOpen(); })) << "the sheet opens with the approval";
        account.decideApproval(account.lastApprovalId(), decision);
        ASSERT_TRUE(waitUntil([&] { return !sheetOpen(); })) << "the phone's answer closes the sheet";
        spin(std::chrono::milliseconds(30));
    }

    FakeAccountServer account;
};

} // namespace holm::test
