// Home's blocks, quick actions, status line and further protection actions,
// and the Help page.

#include "AppTestSupport.h"

#include "app/DetailHeader.h"
#include "ui/DisclosureGroup.h"
#include "app/HelpPage.h"
#include "app/HomePage.h"
#include "ui/InfoBlock.h"
#include "ui/KestruneHomeLogo.h"
#include "ui/QuickActionTile.h"
#include "ui/TitledText.h"
#include "ui/UIText.h"

#include "documents/KSDDocumentService.h"
#include "vault/LocalVaultService.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <cerrno>
#include <optional>

using namespace holm;
using namespace holm::test;

class HomeTest : public ShellFixture {
protected:
    HomePage &home()
    {
        auto *page = qobject_cast<HomePage *>(view().currentPage());
        EXPECT_NE(page, nullptr);
        return *page;
    }
    void unfold()
    {
        if (!home().moreProtection()->isExpanded())
            click(home().moreProtection()->toggle());
    }
    QString makeFile(const QString &name, const QByteArray &content)
    {
        const QString path = installation.path(name);
        writeFile(path, content);
        return path;
    }
};

TEST_F(HomeTest, ShowsLogoDeviceStatusAndOwner)
{
    installation.workspace.name = QStringLiteral("Studio Mac");
    HomePage &page = home();
    auto *logo = page.findChild<KestruneHomeLogo *>();
    ASSERT_NE(logo, nullptr);
    EXPECT_TRUE(KestruneHomeLogo::isAvailable());
    EXPECT_EQ(logo->height(), 118);
    EXPECT_EQ(logo->accessibleName(), QStringLiteral("Kestrune"));
    EXPECT_EQ(page.deviceStatusBlock()->title(), QStringLiteral("기기 상태"));
    EXPECT_EQ(page.deviceStatusBlock()->value(), QStringLiteral("모바일 결합 필요"));
    EXPECT_EQ(page.ownerBlock()->title(), QStringLiteral("소유자"));
    EXPECT_EQ(page.ownerBlock()->value(), QStringLiteral("Studio Mac"));
    EXPECT_FALSE(page.statusLine()->isVisible());
    EXPECT_FALSE(page.moreProtection()->isExpanded()) << "folded when first shown";
}

TEST_F(HomeTest, OwnerFallsBackToThisMac)
{
    installation.workspace.name.clear();
    EXPECT_EQ(home().ownerBlock()->value(), QStringLiteral("이 Mac"));
    view().setLanguageCode(QStringLiteral("ja"));
    EXPECT_EQ(home().ownerBlock()->value(), QStringLiteral("このMac"));
}

TEST(HomeDeviceStatus, CountGoesIntoTheBoundFormat)
{
    EXPECT_EQ(HomePage::deviceStatusText(UIText(AppLanguage::ko), 0), QStringLiteral("모바일 결합 필요"));
    EXPECT_EQ(HomePage::deviceStatusText(UIText(AppLanguage::en), -1), QStringLiteral("Mobile binding required"));
    EXPECT_EQ(HomePage::deviceStatusText(UIText(AppLanguage::ko), 1), QStringLiteral("모바일 1대 결합"));
    EXPECT_EQ(HomePage::deviceStatusText(UIText(AppLanguage::en), 2), QStringLiteral("2 mobile device(s) bound"));
    EXPECT_EQ(HomePage::deviceStatusText(UIText(AppLanguage::ja), 2), QStringLiteral("モバイル2台を結合"));
    EXPECT_EQ(HomePage::deviceStatusText(UIText(AppLanguage::ru), 12),
              QStringLiteral("Привязано мобильных устройств: 12"));
}

TEST_F(HomeTest, ProtectTileProtectsTheChosenFile)
{
    const QString file = makeFile(QStringLiteral("report.txt"), "quarterly numbers");
    installation.dialogs.answerOpen(file);
    click(home().protectTile());
    ASSERT_EQ(installation.dialogs.openRequests.size(), 1);
    EXPECT_FALSE(installation.dialogs.openRequests[0].chooseDirectories);
    ASSERT_EQ(view().vault().records().size(), 1);
    EXPECT_EQ(view().vault().records().front().originalName, QStringLiteral("report.txt"));
    // The vault's outcome shows in the status line.
    ASSERT_TRUE(view().vault().statusMessage());
    EXPECT_TRUE(home().statusLine()->isVisible());
    EXPECT_EQ(home().statusLine()->text(), *view().vault().statusMessage());
}

TEST_F(HomeTest, CloakTileCloaksUnderTheTypedAlias)
{
    const QString file = makeFile(QStringLiteral("diary.txt"), "private");
    installation.dialogs.answerOpen(file);
    installation.dialogs.answerAlert(TextAlertResult{true, QStringLiteral("shopping list")});
    click(home().cloakTile());
    EXPECT_EQ(installation.dialogs.openRequests.size(), 1);
    ASSERT_EQ(view().vault().cloakedRecords().size(), 1);
    EXPECT_EQ(view().vault().cloakedRecords().front().name, QStringLiteral("diary.txt"));
}

TEST_F(HomeTest, SafeViewTileGoesToProtectedFiles)
{
    click(home().viewTile());
    EXPECT_EQ(view().selection(), VaultSection::protectedFiles);
    EXPECT_EQ(view().detailHeader()->title(), QStringLiteral("보호 파일"));
    EXPECT_TRUE(installation.dialogs.openRequests.isEmpty());
}

TEST_F(HomeTest, ReceivedTileStartsTheSafeViewFlow)
{
    HomePage &page = home();
    click(page.receivedTile());
    // The flow begins by asking for a sealed document; cancelled, nothing is armed.
    ASSERT_EQ(installation.dialogs.openRequests.size(), 1);
    EXPECT_FALSE(view().isKSDApprovalRequest());
    EXPECT_FALSE(view().ksdApprovalRequestID());
}

TEST_F(HomeTest, FurtherProtectionButtonsCallTheVault)
{
    unfold();
    EXPECT_TRUE(home().protectFolderButton()->isVisible());
    click(home().protectFolderButton());
    ASSERT_EQ(installation.dialogs.openRequests.size(), 1);
    EXPECT_TRUE(installation.dialogs.openRequests[0].chooseDirectories);

    click(home().protectExternalButton());
    ASSERT_EQ(installation.dialogs.openRequests.size(), 2);
    EXPECT_FALSE(installation.dialogs.openRequests[1].chooseDirectories);
}

TEST_F(HomeTest, StopAllOnlyShowsGuidanceInTheLanguageOfTheClick)
{
    const QString file = makeFile(QStringLiteral("kept.txt"), "stays protected");
    installation.dialogs.answerOpen(file);
    click(home().protectTile());
    ASSERT_EQ(view().vault().records().size(), 1);
    view().vault().setStatusMessage(std::nullopt);

    view().setLanguageCode(QStringLiteral("en"));
    unfold();
    click(home().stopAllButton());
    const QString guidance =
        QStringLiteral("Restore each original safely in Protected Files before stopping all protection.");
    EXPECT_EQ(view().notice(), guidance);
    EXPECT_EQ(home().statusLine()->text(), guidance);
    EXPECT_EQ(view().vault().records().size(), 1) << "no protection is removed";

    view().setLanguageCode(QStringLiteral("ko"));
    EXPECT_EQ(home().statusLine()->text(), guidance) << "kept as stored, not re-translated";
}

// A language chosen while the disk is full is not taken: the defaults file
// stays whole, the picker and the pages keep the stored language (which the
// services read too), and Home says the choice was not saved. With room
// again the same choice goes through.
TEST_F(HomeTest, ALanguageThatCannotBeSavedIsNotTaken)
{
    const QString file = installation.defaultsFile();
    installation.defaults = std::make_unique<Defaults>(file, installation.files);
    ASSERT_TRUE(installation.defaults->setValue(ContentView::languageKey(), QStringLiteral("en")));
    ContentView &window = view();
    QComboBox *picker = window.detailHeader()->languagePicker();
    const QByteArray before = readFile(file);
    const QString title = window.detailHeader()->title();
    const QString notSaved =
        QStringLiteral("The language setting could not be saved. Check the free disk space, then choose again.");

    for (const int injected : {0, ENOSPC, EIO}) {
        SCOPED_TRACE(injected);
        {
            // 0: a real short write, and then the failure.
            std::optional<WriteLimit> limit;
            if (injected == 0)
                limit.emplace(16);
            else
                installation.files.failOn(FaultyFileSystem::WriteAtomic, QStringLiteral("defaults.ini"), -1, injected);
            picker->setCurrentIndex(picker->findData(QStringLiteral("ja")));
        }
        installation.files.clearFailures();
        EXPECT_EQ(readFile(file), before);
        EXPECT_EQ(window.languageCode(), QStringLiteral("en"));
        EXPECT_EQ(picker->currentData().toString(), QStringLiteral("en"));
        EXPECT_EQ(window.detailHeader()->title(), title);
        EXPECT_EQ(home().statusLine()->text(), notSaved);
        window.setNotice(std::nullopt);
    }

    picker->setCurrentIndex(picker->findData(QStringLiteral("ja")));
    EXPECT_EQ(window.languageCode(), QStringLiteral("ja"));
    EXPECT_EQ(Defaults(file).string(ContentView::languageKey()), QStringLiteral("ja"));
}

// Chosen on any other page, a language the disk has no room for is refused
// there too: the page's foot says so, in sight even below a page longer than
// the window, and the line goes with the notice.
TEST_F(HomeTest, ALanguageThatCannotBeSavedIsReportedOnEveryPage)
{
    const QString file = installation.path(QStringLiteral("defaults.ini"));
    installation.defaults = std::make_unique<Defaults>(file, installation.files);
    ASSERT_TRUE(installation.defaults->setValue(ContentView::languageKey(), QStringLiteral("ru")));
    ContentView &window = view();
    window.resize(ContentView::minimumWindowWidth, ContentView::minimumWindowHeight);
    QComboBox *picker = window.detailHeader()->languagePicker();
    const QString notSaved
        = QStringLiteral("Не удалось сохранить язык интерфейса. Проверьте свободное место на диске и выберите снова.");
    const auto shownLine = [&]() -> QLabel * {
        for (QLabel *label : window.findChildren<QLabel *>()) {
            if (label->isVisible() && label->text() == notSaved)
                return label;
        }
        return nullptr;
    };
    for (const VaultSection section : { VaultSection::points, VaultSection::protectedFiles,
             VaultSection::authenticTransfer, VaultSection::security, VaultSection::help }) {
        SCOPED_TRACE(static_cast<int>(section));
        window.setSelection(section);
        QCoreApplication::processEvents();
        {
            const WriteLimit full(16);
            picker->setCurrentIndex(picker->findData(QStringLiteral("en")));
        }
        EXPECT_EQ(window.languageCode(), QStringLiteral("ru"));
        EXPECT_EQ(picker->currentData().toString(), QStringLiteral("ru"));
        QLabel *line = shownLine();
        ASSERT_NE(line, nullptr) << "nothing says why";
        EXPECT_TRUE(waitUntil([&] { return statusInSight(line); }));
        window.setNotice(std::nullopt);
        EXPECT_FALSE(line->isVisible());
    }
}

// A defaults file that is there but cannot be read (here a folder in its
// place, which root cannot read as a file either) leaves the window without
// the saved language, referral claim and notes: Home says so at the start,
// in the language the window starts in, rather than pass for a first start.
TEST_F(HomeTest, ADefaultsFileThatCannotBeReadIsReportedAtTheStart)
{
    const QString file = installation.defaultsFile();
    const auto makeUnreadable = [&] {
        ASSERT_TRUE(QFile::remove(file));
        ASSERT_TRUE(QDir().mkpath(file));
    };
    const QString korean
        = QStringLiteral(
              "설정 파일을 읽지 못해 저장된 설정 없이 시작했습니다. 바꾼 설정은 저장되지 않습니다. 파일을 확인하세요: ")
        + file;
    const QString russian = QStringLiteral("Не удалось прочитать файл настроек, поэтому приложение запущено без "
                                           "сохранённых настроек. Изменения настроек не будут сохранены. Проверьте "
                                           "файл: ")
        + file;

    // From the start.
    ASSERT_TRUE(installation.defaults->setValue(ContentView::languageKey(), QStringLiteral("ru")));
    ASSERT_NO_FATAL_FAILURE(makeUnreadable());
    installation.defaults = std::make_unique<Defaults>(file);
    EXPECT_EQ(view().languageCode(), QStringLiteral("ko"));
    EXPECT_EQ(home().statusLine()->text(), korean);
    EXPECT_TRUE(home().statusLine()->isVisible());

    // Read once, and unreadable by the time the window starts: the language
    // read stays.
    closeView();
    ASSERT_TRUE(QDir(file).removeRecursively());
    installation.defaults = std::make_unique<Defaults>(file);
    ASSERT_TRUE(installation.defaults->setValue(ContentView::languageKey(), QStringLiteral("ru")));
    ASSERT_NO_FATAL_FAILURE(makeUnreadable());
    EXPECT_TRUE(installation.defaults->childKeys(QStringLiteral("holm.vault.staged-writes.v1")).isEmpty());
    EXPECT_EQ(view().languageCode(), QStringLiteral("ru"));
    EXPECT_EQ(home().statusLine()->text(), russian);

    // Readable again: a start says nothing.
    closeView();
    ASSERT_TRUE(QDir(file).removeRecursively());
    installation.defaults = std::make_unique<Defaults>(file);
    EXPECT_FALSE(view().notice().has_value());
    EXPECT_TRUE(home().statusLine()->text().isEmpty());
}

TEST_F(HomeTest, StatusLineShowsTheFirstPresentTextTranslated)
{
    ContentView &window = view();
    window.setLanguageCode(QStringLiteral("en"));
    window.showStopAllGuidance();
    window.ksd().setStatusMessage(QStringLiteral("KSD 발행 실패: 디스크"));
    window.vault().setStatusMessage(QStringLiteral("실패"));
    EXPECT_EQ(home().statusLine()->text(), QStringLiteral("Failed"));
    window.vault().setStatusMessage(std::nullopt);
    EXPECT_EQ(home().statusLine()->text(), QStringLiteral("KSD issuance failed: 디스크"));
    window.ksd().setStatusMessage(std::nullopt);
    EXPECT_EQ(home().statusLine()->text(), UIText(AppLanguage::en).t(u"stopHelp"));
    window.setLanguageCode(QStringLiteral("ko"));
    window.vault().setStatusMessage(QStringLiteral("실패"));
    EXPECT_EQ(home().statusLine()->text(), QStringLiteral("실패"));
}

TEST_F(HomeTest, HelpPageHasFiveRowsAndTheCardNote)
{
    clickRow(7);
    auto *help = qobject_cast<HelpPage *>(view().currentPage());
    ASSERT_NE(help, nullptr);
    const UIText ko(AppLanguage::ko);
    EXPECT_EQ(help->guideTitle()->text(), QStringLiteral("간략 사용법"));
    const std::pair<const char16_t *, const char16_t *> rows[] = {
        {u"protect", u"helpFileProtection"}, {u"view", u"helpView"},   {u"transfer", u"helpKSD"},
        {u"helpJudgmentTitle", u"helpJudgment"}, {u"problem", u"helpProblem"}};
    ASSERT_EQ(help->rows().size(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(help->rows()[i]->title(), ko.t(rows[i].first));
        EXPECT_EQ(help->rows()[i]->body(), ko.t(rows[i].second));
    }
    EXPECT_EQ(help->rows()[3]->title(), QStringLiteral("문서 판정과 안전 열람"));
    EXPECT_EQ(help->legend()->text(), QStringLiteral("수신카드(.kscrd)와 암호문서(.ksd)는 다릅니다."));
    EXPECT_EQ(help->legendGuide()->text(), ko.t(u"cardGuide"));
}
