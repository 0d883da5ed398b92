// The window as a user finds it: the sidebar's eight rows, the header, the
// page of each section, the language picker and the quit confirmation.

#include "AppTestSupport.h"

#include "app/DetailHeader.h"
#include "app/HelpPage.h"
#include "app/HomePage.h"
#include "pages/AuthenticTransferPage.h"
#include "pages/DocumentJudgmentPage.h"
#include "pages/ProtectedFilesPage.h"
#include "pages/SecurityCenterPage.h"
#include "ui/MacVaultCardModifier.h"
#include "ui/PlaceholderPage.h"
#include "pages/PhishingDemoPage.h"
#include "pages/PointsPage.h"
#include "ui/QuickActionTile.h"
#include "ui/SymbolLabel.h"
#include "app/Sidebar.h"
#include "ui/UIText.h"

#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QToolTip>

using namespace holm;
using namespace holm::test;

namespace {

QString rowText(QListWidget &list, int row)
{
    return list.item(row)->text();
}

} // namespace

class NavigationTest : public ShellFixture {};

TEST_F(NavigationTest, StartsOnHomeWithTheEightSectionsInOrder)
{
    ContentView &window = view();
    EXPECT_EQ(window.selection(), VaultSection::home);
    EXPECT_EQ(window.languageCode(), QStringLiteral("ko"));
    const QStringList expected{QStringLiteral("홈"),         QStringLiteral("보호 파일"),
                               QStringLiteral("진본 전송"),  QStringLiteral("문서 판정"),
                               QStringLiteral("피싱 스미싱 검증 시현"), QStringLiteral("보안활동센터"),
                               QStringLiteral("나의 포인트"), QStringLiteral("사용법")};
    ASSERT_EQ(sectionList().count(), 8);
    for (int row = 0; row < 8; ++row)
        EXPECT_EQ(rowText(sectionList(), row), expected[row]);
    EXPECT_EQ(window.detailHeader()->title(), QStringLiteral("내 Mac 시스템 보호"));
    EXPECT_EQ(window.detailHeader()->subtitle(), QStringLiteral("파일은 이 Mac에서 로컬로 보호됩니다."));
    EXPECT_EQ(window.detailHeader()->caption(), QStringLiteral("KESTRUNE HOLMCREST"));
    EXPECT_EQ(window.sidebar()->brandName(), QStringLiteral("Kestrune"));
    EXPECT_EQ(window.sidebar()->brandCaption(), QStringLiteral("HOLMCREST · MAC"));
    EXPECT_EQ(window.sidebar()->versionCaption(), QStringLiteral("1.1.3 (22) · macOS"));
    EXPECT_NE(qobject_cast<HomePage *>(window.currentPage()), nullptr);
}

TEST_F(NavigationTest, EachRowSelectsItsPageAndTitle)
{
    struct Expected {
        VaultSection section;
        const char16_t *title;
        bool card;
    };
    const Expected rows[] = {
        {VaultSection::home, u"내 Mac 시스템 보호", false},
        {VaultSection::protectedFiles, u"보호 파일", true},
        {VaultSection::authenticTransfer, u"진본 전송", false},
        {VaultSection::documentJudgment, u"문서 판정", false},
        {VaultSection::phishing, u"피싱 스미싱 검증 시현", false},
        {VaultSection::security, u"보안활동센터", true},
        {VaultSection::points, u"나의 포인트", false},
        {VaultSection::help, u"사용법", false},
    };
    ContentView &window = view();
    // From the last row back, so every click is a change.
    for (int i = 7; i >= 0; --i) {
        const Expected &row = rows[i];
        clickRow(i);
        SCOPED_TRACE(rawValue(row.section).toStdString());
        EXPECT_EQ(window.selection(), row.section);
        EXPECT_EQ(window.sidebar()->selection(), row.section);
        EXPECT_EQ(window.detailHeader()->title(), QString::fromUtf16(row.title));
        QWidget *page = window.currentPage();
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(page->isVisible());
        EXPECT_EQ(qobject_cast<MacVaultCardModifier *>(page) != nullptr, row.card);
        if (row.section == VaultSection::home) {
            EXPECT_NE(qobject_cast<HomePage *>(page), nullptr);
        } else if (row.section == VaultSection::help) {
            EXPECT_NE(qobject_cast<HelpPage *>(page), nullptr);
        } else if (row.section == VaultSection::points) {
            EXPECT_NE(qobject_cast<PointsPage *>(page), nullptr);
        } else if (row.section == VaultSection::phishing) {
            EXPECT_NE(qobject_cast<PhishingDemoPage *>(page), nullptr);
        } else if (row.section == VaultSection::authenticTransfer) {
            EXPECT_NE(qobject_cast<AuthenticTransferPage *>(page), nullptr);
        } else if (row.section == VaultSection::documentJudgment) {
            EXPECT_NE(qobject_cast<DocumentJudgmentPage *>(page), nullptr);
        } else if (row.section == VaultSection::protectedFiles) {
            auto *files = page->findChild<ProtectedFilesPage *>();
            ASSERT_NE(files, nullptr);
            EXPECT_EQ(files->titleLabel()->text(), QString::fromUtf16(row.title));
        } else if (row.section == VaultSection::security) {
            auto *security = page->findChild<SecurityCenterPage *>();
            ASSERT_NE(security, nullptr);
            EXPECT_EQ(security->titleLabel()->text(), QString::fromUtf16(row.title));
        } else {
            ADD_FAILURE() << "no page for " << rawValue(row.section).toStdString();
        }
    }
}

TEST_F(NavigationTest, ClearedSelectionShowsHomePlaceholderCard)
{
    ContentView &window = view();
    clickRow(0, Qt::ControlModifier);  // deselects the highlighted Home row
    EXPECT_EQ(window.selection(), std::nullopt);
    EXPECT_EQ(window.detailHeader()->title(), QStringLiteral("홈"));
    auto *card = qobject_cast<MacVaultCardModifier *>(window.currentPage());
    ASSERT_NE(card, nullptr);
    auto *placeholder = card->findChild<PlaceholderPage *>();
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->titleText(), QStringLiteral("홈"));
    EXPECT_EQ(placeholder->symbol(), QStringLiteral("house"));

    clickRow(7);
    EXPECT_EQ(window.selection(), VaultSection::help);
    window.navigate(VaultSection::home);
    EXPECT_EQ(window.sidebar()->selection(), VaultSection::home);
    EXPECT_NE(qobject_cast<HomePage *>(window.currentPage()), nullptr);
}

TEST_F(NavigationTest, PagesVisitedEarlierFollowALanguageChange)
{
    ContentView &window = view();
    for (int row : {1, 5, 0})
        clickRow(row);
    window.setLanguageCode(QStringLiteral("en"));
    const std::pair<int, const char16_t *> visits[] = {{1, u"Protected files"}, {5, u"Security center"}};
    for (const auto &[row, title] : visits) {
        clickRow(row);
        EXPECT_EQ(window.detailHeader()->title(), QString::fromUtf16(title));
        if (auto *files = window.currentPage()->findChild<ProtectedFilesPage *>()) {
            EXPECT_EQ(files->titleLabel()->text(), QString::fromUtf16(title));
            continue;
        }
        auto *security = window.currentPage()->findChild<SecurityCenterPage *>();
        ASSERT_NE(security, nullptr);
        EXPECT_EQ(security->titleLabel()->text(), QString::fromUtf16(title));
    }
}

TEST_F(NavigationTest, WindowKeepsItsMinimumSizeAndPageWidth)
{
    ContentView &window = view();
    EXPECT_EQ(window.minimumSize(), QSize(1080, 720));
    window.resize(700, 500);
    QCoreApplication::processEvents();
    EXPECT_GE(window.width(), 1080);
    EXPECT_GE(window.height(), 720);

    window.resize(2400, 900);
    QCoreApplication::processEvents();
    QWidget *page = window.detailHeader()->parentWidget();
    EXPECT_LE(page->width(), ContentView::maximumPageWidth);
    EXPECT_EQ(page->x(), 0) << "the page stays at the leading edge";
}

// A title the sidebar cuts short (the Russian phishing demonstration's) shows
// whole in the row's tooltip, as every row's title does.
TEST_F(NavigationTest, SidebarRowsShowTheirWholeTitlesInTooltips)
{
    ContentView &window = view();
    window.setLanguageCode(QStringLiteral("ru"));
    QListWidget *list = window.sidebar()->sectionList();
    const UIText ru(AppLanguage::ru);
    for (VaultSection section : allVaultSections) {
        SCOPED_TRACE(rawValue(section).toStdString());
        const QPoint rest = list->visualItemRect(list->item(int(section))).center();
        QHelpEvent help(QEvent::ToolTip, rest, list->viewport()->mapToGlobal(rest));
        QCoreApplication::sendEvent(list->viewport(), &help);
        EXPECT_TRUE(QToolTip::isVisible());
        EXPECT_EQ(QToolTip::text(), title(section, ru));
    }
}

// --- languages ---

struct LanguageTexts {
    AppLanguage language;
    const char16_t *homeTitle;
    const char16_t *quit;
    const char16_t *security;
    const char16_t *subtitle;
};

class LanguageSwitchTest : public ShellFixture, public ::testing::WithParamInterface<LanguageTexts> { };

TEST_P(LanguageSwitchTest, RelabelsTheWholeWindowAndPersists)
{
    const LanguageTexts &expected = GetParam();
    ContentView &window = view();
    clickRow(7);  // Help, so its page exists too
    clickRow(0);
    // From another language, so the choice is a change.
    chooseLanguage(
        allAppLanguages[static_cast<std::size_t>(columnIndex(expected.language) + 1) % allAppLanguages.size()]);
    chooseLanguage(expected.language);

    const QString code = rawValue(expected.language);
    EXPECT_EQ(window.languageCode(), code);
    EXPECT_EQ(installation.defaults->string(QStringLiteral("holm.language")), code);
    EXPECT_EQ(window.detailHeader()->languagePicker()->currentIndex(), columnIndex(expected.language));

    EXPECT_EQ(window.detailHeader()->title(), QString::fromUtf16(expected.homeTitle));
    EXPECT_EQ(window.detailHeader()->subtitle(), QString::fromUtf16(expected.subtitle));
    EXPECT_EQ(window.sidebar()->quitButton()->text(), QString::fromUtf16(expected.quit));
    EXPECT_EQ(rowText(sectionList(), 5), QString::fromUtf16(expected.security));
    EXPECT_EQ(rowText(sectionList(), 3), QStringLiteral("문서 판정"));
    // Brand and version are the platform's literals, not the table's.
    EXPECT_EQ(window.sidebar()->brandCaption(), QStringLiteral("HOLMCREST · MAC"));
    EXPECT_EQ(window.sidebar()->versionCaption(), QStringLiteral("1.1.3 (22) · macOS"));
    EXPECT_EQ(window.detailHeader()->caption(), QStringLiteral("KESTRUNE HOLMCREST"));

    const UIText text(expected.language);
    auto *home = qobject_cast<HomePage *>(window.currentPage());
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(home->quickTitle()->text(), text.t(u"quick"));
    EXPECT_EQ(home->protectTile()->text(), text.t(u"protect"));
    EXPECT_EQ(home->cloakTile()->text(), text.t(u"cloak"));
    EXPECT_EQ(home->stopAllButton()->text(), text.t(u"unprotectAll"));

    clickRow(7);
    auto *help = qobject_cast<HelpPage *>(window.currentPage());
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->guideTitle()->text(), text.t(u"helpQuick"));
    EXPECT_EQ(help->legend()->text(), text.t(u"cardLegend"));
    EXPECT_EQ(window.detailHeader()->title(), text.t(u"help"));

    // The next start reads the stored language.
    ContentView &next = restart();
    EXPECT_EQ(next.languageCode(), code);
    EXPECT_EQ(next.detailHeader()->title(), QString::fromUtf16(expected.homeTitle));
}

INSTANTIATE_TEST_SUITE_P(
    SixLanguages, LanguageSwitchTest,
    ::testing::Values(
        LanguageTexts{AppLanguage::ko, u"내 Mac 시스템 보호", u"앱 종료", u"보안활동센터",
                      u"파일은 이 Mac에서 로컬로 보호됩니다."},
        LanguageTexts{AppLanguage::en, u"Protect my Mac", u"Quit app", u"Security center",
                      u"Files are protected locally on this Mac."},
        LanguageTexts{AppLanguage::ja, u"Macを保護", u"アプリを終了", u"セキュリティセンター",
                      u"ファイルはこのMacでローカルに保護されます。"},
        LanguageTexts{AppLanguage::zh, u"保护我的 Mac", u"退出应用", u"安全中心", u"文件在此 Mac 上本地保护。"},
        LanguageTexts{AppLanguage::hi, u"मेरे Mac की सुरक्षा", u"ऐप बंद करें", u"सुरक्षा केंद्र",
                      u"फ़ाइलें इस Mac पर स्थानीय रूप से सुरक्षित रहती हैं।"},
        LanguageTexts{AppLanguage::ru, u"Защита моего Mac", u"Выйти из приложения", u"Центр безопасности",
                      u"Файлы защищаются локально на этом Mac."}),
    [](const auto &info) { return rawValue(info.param.language).toStdString(); });

class UnknownStoredLanguageTest : public ShellFixture, public ::testing::WithParamInterface<const char *> {};

TEST_P(UnknownStoredLanguageTest, ShowsKoreanWithNoPickerRowMarked)
{
    installation.defaults->setValue(QStringLiteral("holm.language"), QString::fromUtf8(GetParam()));
    ContentView &window = view();
    EXPECT_EQ(window.language(), AppLanguage::ko);
    EXPECT_EQ(window.detailHeader()->title(), QStringLiteral("내 Mac 시스템 보호"));
    EXPECT_EQ(window.sidebar()->quitButton()->text(), QStringLiteral("앱 종료"));
    EXPECT_EQ(window.detailHeader()->languagePicker()->currentIndex(), -1);

    // Choosing a row replaces the stored code.
    QComboBox *picker = window.detailHeader()->languagePicker();
    picker->setFocus();
    QTest::keyClick(picker, Qt::Key_End);
    EXPECT_EQ(installation.defaults->string(QStringLiteral("holm.language")), QStringLiteral("ru"));
    EXPECT_EQ(window.detailHeader()->title(), QStringLiteral("Защита моего Mac"));
}

INSTANTIATE_TEST_SUITE_P(Codes, UnknownStoredLanguageTest, ::testing::Values("fr", "EN", "", "ko-KR", "Japanese"));

// --- quit ---

class QuitTest : public ShellFixture {
protected:
    QPushButton *button(const char *name)
    {
        return view().quitConfirmation()->findChild<QPushButton *>(QString::fromLatin1(name));
    }
};

TEST_F(QuitTest, CancelClosesTheConfirmationAndChangesNothing)
{
    ContentView &window = view();
    click(window.sidebar()->quitButton());
    ASSERT_TRUE(window.quitConfirmationPresented());
    QMessageBox *box = window.quitConfirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text(), QStringLiteral("앱 종료"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("Kestrune Holmcrest를 종료하시겠습니까?"));
    EXPECT_EQ(button("quitCancel")->text(), QStringLiteral("취소"));
    EXPECT_EQ(button("quitConfirm")->text(), QStringLiteral("종료"));

    click(button("quitCancel"));
    EXPECT_FALSE(window.quitConfirmationPresented());
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(terminated, 0);
    EXPECT_EQ(window.selection(), VaultSection::home);
}

TEST_F(QuitTest, ConfirmEndsTheApplicationAtOnce)
{
    ContentView &window = view();
    window.setLanguageCode(QStringLiteral("en"));
    click(window.sidebar()->quitButton());
    EXPECT_EQ(window.quitConfirmation()->text(), QStringLiteral("Quit app"));
    EXPECT_EQ(window.quitConfirmation()->informativeText(), QStringLiteral("Quit Kestrune Holmcrest?"));
    EXPECT_EQ(button("quitCancel")->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(button("quitConfirm")->text(), QStringLiteral("Quit"));
    click(button("quitConfirm"));
    EXPECT_EQ(terminated, 1);
    EXPECT_FALSE(window.quitConfirmationPresented());
    EXPECT_TRUE(installation.dialogs.alertRequests.isEmpty()) << "no further prompt";
}
