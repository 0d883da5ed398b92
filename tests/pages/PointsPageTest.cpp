// The points page through the window: balance, notice, referral card and
// history, against the loopback referral authority.

#include "../app/AppTestSupport.h"

#include "app/DetailColumn.h"
#include "pages/PointHistoryModel.h"
#include "pages/PointHistoryTable.h"
#include "pages/PointsPage.h"
#include "pages/StatusColors.h"
#include "pages/TintedPanel.h"
#include "ui/SymbolLabel.h"

#include "referral/ReferralService.h"
#include "vault/LocalVaultService.h"

#include <QAccessible>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

namespace bj = boost::json;

using namespace holm;
using namespace holm::test;

namespace {

const QString kFriendCode = QStringLiteral("KS-ABCDEF012345");
const QString kFriendWallet = QStringLiteral("hcwallet_macos_FRIEND");
const QString kReward = QStringLiteral("REFERRAL_REWARD_CONFIRMED");

// A dark theme's palette, every role set, as a desktop switch brings it.
QPalette darkPalette()
{
    const QPalette generated(QColor(40, 40, 44));
    QPalette dark;
    for (int group = 0; group < QPalette::NColorGroups; ++group)
        for (int role = 0; role < QPalette::NColorRoles; ++role)
            dark.setBrush(QPalette::ColorGroup(group), QPalette::ColorRole(role),
                generated.brush(QPalette::ColorGroup(group), QPalette::ColorRole(role)));
    return dark;
}

// The points page under a fixed locale, so grouping and dates are known.
class PointsPageTest : public ShellFixture {
protected:
    PointsPageTest()
        : m_savedLocale(QLocale())
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    ~PointsPageTest() override
    {
        closeView();
        QLocale::setDefault(m_savedLocale);
    }

    PointsPage &page()
    {
        view().setSelection(VaultSection::points);
        auto *points = qobject_cast<PointsPage *>(view().currentPage());
        EXPECT_NE(points, nullptr);
        return *points;
    }
    // Ledger entries written by an earlier run, oldest first.
    void recordEarlier(const QStringList &actions)
    {
        LocalVaultService vault(installation.services());
        for (const QString &action : actions)
            vault.appendPointEntry(action, action == kReward ? 5000 : 20, 0);
    }
    int rewardRows()
    {
        int count = 0;
        for (const PointLedgerEntry &entry : view().vault().pointEntries())
            count += entry.action == kReward ? 1 : 0;
        return count;
    }
    QList<FakeReferralAuthority::Request> claims() const { return authority.requestsTo(QStringLiteral("claims")); }
    QString cell(int row, int column) const
    {
        const PointHistoryModel &model = *m_page->historyModel();
        return model.data(model.index(row, column)).toString();
    }
    void typeCode(const QString &text)
    {
        QLineEdit *field = m_page->codeField();
        field->setFocus();
        QTest::keyClicks(field, text);
    }
    void waitForOwnCode()
    {
        ASSERT_TRUE(waitUntil([&] { return !authority.requestsTo(QStringLiteral("register")).isEmpty(); }));
    }
    void open() { m_page = &page(); }

    PointsPage *m_page = nullptr;

private:
    QLocale m_savedLocale;
};

TEST_F(PointsPageTest, EmptyLedgerShowsZeroAndNoHistoryWithoutHeader)
{
    open();
    EXPECT_EQ(m_page->balanceTitle()->text(), QStringLiteral("제공 포인트"));
    EXPECT_EQ(m_page->balanceLabel()->text(), QStringLiteral("0 HOLM"));
    EXPECT_EQ(
        m_page->noticeLabel()->text(), QStringLiteral("제공 포인트는 외부 환경에 의해 예고 없이 조정될 수 있습니다."));
    EXPECT_TRUE(m_page->noHistoryLabel()->isVisible());
    EXPECT_EQ(m_page->noHistoryLabel()->text(), QStringLiteral("아직 포인트 적립·사용 내역이 없습니다."));
    EXPECT_FALSE(m_page->historyTable()->isVisible()) << "no header row without entries";

    view().setLanguageCode(QStringLiteral("en"));
    EXPECT_EQ(m_page->balanceTitle()->text(), QStringLiteral("Provided points"));
    EXPECT_EQ(m_page->historyTitle()->text(), QStringLiteral("Point earning and usage history"));
    EXPECT_EQ(m_page->noHistoryLabel()->text(), QStringLiteral("No point earning or usage history yet."));
}

TEST_F(PointsPageTest, BalanceAndNumbersUseTheLocaleGrouping)
{
    recordEarlier({ kReward, QStringLiteral("FILE_PROTECT") });
    open();
    EXPECT_EQ(m_page->balanceLabel()->text(), QStringLiteral("5,020 HOLM"));
    EXPECT_EQ(cell(0, PointHistoryModel::balance), QStringLiteral("5,020"));
    EXPECT_EQ(cell(1, PointHistoryModel::earned), QStringLiteral("5,000"));
    EXPECT_EQ(cell(1, PointHistoryModel::used), QStringLiteral("0"));

    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(PointsPage::balanceText(1234567), QStringLiteral("1.234.567 HOLM"));
}

TEST_F(PointsPageTest, DatesAreNumericWithAShortTimeInTheLocale)
{
    // 2025-03-01 09:15:00 in local time, as the vault stores it.
    const QDateTime moment(QDate(2025, 3, 1), QTime(9, 15));
    const double stored = moment.toSecsSinceEpoch() - 978307200.0;
    const QString us = PointHistoryModel::dateText(stored, QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_TRUE(us.startsWith(QStringLiteral("3/1/2025"))) << us.toStdString();
    EXPECT_TRUE(us.contains(QStringLiteral("9:15"))) << us.toStdString();
    const QString korean = PointHistoryModel::dateText(stored, QLocale(QLocale::Korean, QLocale::SouthKorea));
    EXPECT_TRUE(korean.startsWith(QStringLiteral("2025. 3. 1."))) << korean.toStdString();
    EXPECT_TRUE(korean.contains(QStringLiteral("9:15"))) << korean.toStdString();
    const QString german = PointHistoryModel::dateText(stored, QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(german, QStringLiteral("01.03.2025 09:15"));
}

// Each ledger action and its label in every language.
TEST_F(PointsPageTest, HistoryLabelsByActionCode)
{
    const QStringList actions
        = { QStringLiteral("FILE_PROTECT"), QStringLiteral("KSD_ISSUE"), QStringLiteral("FILE_CLOAK_APPLY"),
              QStringLiteral("FILE_CLOAK"), QStringLiteral("FILE_UNPROTECT_RELEASE_OR_DELETE"), kReward,
              QStringLiteral("RELEASE_FILE_CLOAKING"), QStringLiteral("SOMETHING_NEW") };
    recordEarlier(actions);
    open();
    struct Row {
        const char *action;
        const char16_t *key; // nullptr: the fixed text below
        const char16_t *fixed;
    };
    const Row rows[] = {
        { "FILE_PROTECT", u"protect", nullptr },
        { "KSD_ISSUE", nullptr, u"KSD 발행" },
        { "FILE_CLOAK_APPLY", u"cloak", nullptr },
        { "FILE_CLOAK", u"cloak", nullptr },
        { "FILE_UNPROTECT_RELEASE_OR_DELETE", u"restore", nullptr },
        { "REFERRAL_REWARD_CONFIRMED", u"referral", nullptr },
        { "RELEASE_FILE_CLOAKING", nullptr, u"RELEASE_FILE_CLOAKING" },
        { "SOMETHING_NEW", nullptr, u"SOMETHING_NEW" },
    };
    ASSERT_EQ(m_page->historyModel()->rowCount(), actions.size());
    for (AppLanguage language : allAppLanguages) {
        view().setLanguageCode(rawValue(language));
        const UIText text(language);
        for (const Row &row : rows) {
            // Newest first: the last action written is the first row.
            const int index = int(actions.size()) - 1 - int(actions.indexOf(QString::fromLatin1(row.action)));
            const QString expected = row.key ? text.t(row.key) : QString::fromUtf16(row.fixed);
            EXPECT_EQ(cell(index, PointHistoryModel::details), expected)
                << row.action << " in " << rawValue(language).toStdString();
        }
        const QHeaderView *header = m_page->historyTable()->horizontalHeader();
        EXPECT_EQ(
            header->model()->headerData(PointHistoryModel::balance, Qt::Horizontal).toString(), text.t(u"balance"));
    }
}

TEST_F(PointsPageTest, OnlyTheNewestHundredOfAHundredAndFiftyAreShown)
{
    QStringList actions;
    for (int i = 0; i < 150; ++i)
        actions << QStringLiteral("FILE_PROTECT");
    recordEarlier(actions);
    open();
    ASSERT_EQ(view().vault().pointEntries().size(), 150);
    EXPECT_EQ(m_page->historyModel()->rowCount(), 100);
    EXPECT_EQ(cell(0, PointHistoryModel::balance), QStringLiteral("3,000")) << "newest first";
    EXPECT_EQ(cell(99, PointHistoryModel::balance), QStringLiteral("1,020"));
    EXPECT_EQ(m_page->balanceLabel()->text(), QStringLiteral("3,000 HOLM"));

    // Every row is laid out in the page; the table itself never scrolls.
    PointHistoryTable *table = m_page->historyTable();
    EXPECT_EQ(table->height(), table->horizontalHeader()->height() + 100 * table->rowHeight(0));
    EXPECT_EQ(table->rowViewportPosition(99) + table->rowHeight(99), table->viewport()->height());
}

TEST_F(PointsPageTest, ColumnWidthsFollowTheRowRule)
{
    recordEarlier({ QStringLiteral("FILE_PROTECT") });
    open();
    PointHistoryTable *table = m_page->historyTable();
    for (int width : { 700, 1000 }) {
        view().resize(width + 600, 820);
        QCoreApplication::processEvents();
        EXPECT_EQ(table->cellWidth(PointHistoryModel::earned), 70);
        EXPECT_EQ(table->cellWidth(PointHistoryModel::used), 70);
        EXPECT_EQ(table->cellWidth(PointHistoryModel::balance), 80);
        // Date and details share what is left equally.
        EXPECT_LE(std::abs(table->horizontalHeader()->sectionSize(PointHistoryModel::date)
                      - table->horizontalHeader()->sectionSize(PointHistoryModel::details)),
            1);
    }
}

// The fixed columns keep their widths in every language; a title or a number
// cut short in one shows whole in its tooltip. Whether a text is cut depends
// on the machine's fonts, so each case asks the fonts; a larger header font
// and a very large number make certain that the cut case is seen.
TEST_F(PointsPageTest, TextsCutByTheFixedColumnsShowWholeInTheirTooltips)
{
    {
        LocalVaultService vault(installation.services());
        vault.appendPointEntry(QStringLiteral("FILE_PROTECT"), 123'456'789'012'345, 0);
    }
    open();
    PointHistoryTable *table = m_page->historyTable();
    QHeaderView *header = table->horizontalHeader();
    const auto titleCentre = [&](int column) {
        return QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
            header->viewport()->height() / 2);
    };
    const std::array<std::pair<int, int>, 3> fixed { { { PointHistoryModel::earned, 70 },
        { PointHistoryModel::used, 70 }, { PointHistoryModel::balance, 80 } } };
    for (AppLanguage language : allAppLanguages) {
        SCOPED_TRACE(rawValue(language).toStdString());
        view().setLanguageCode(rawValue(language));
        QCoreApplication::processEvents();
        for (const auto &[column, width] : fixed) {
            const QString title = m_page->historyModel()->headerData(column, Qt::Horizontal).toString();
            EXPECT_EQ(table->cellWidth(column), width);
            const bool cut = header->fontMetrics().horizontalAdvance(title) > width;
            EXPECT_EQ(tooltipAt(header->viewport(), titleCentre(column)), cut ? title : QString()) << column;
        }
    }

    view().setLanguageCode(QStringLiteral("ru"));
    QFont large = header->font();
    large.setPixelSize(40);
    header->setFont(large);
    QCoreApplication::processEvents();
    EXPECT_EQ(table->cellWidth(PointHistoryModel::used), 70);
    EXPECT_EQ(tooltipAt(header->viewport(), titleCentre(PointHistoryModel::used)), UIText(AppLanguage::ru).t(u"used"));

    const QRect earned = table->visualRect(m_page->historyModel()->index(0, PointHistoryModel::earned));
    EXPECT_EQ(tooltipAt(table->viewport(), earned.center()), QStringLiteral("123,456,789,012,345"));
    const QRect used = table->visualRect(m_page->historyModel()->index(0, PointHistoryModel::used));
    EXPECT_EQ(tooltipAt(table->viewport(), used.center()), QString()) << "0 fits";
}

TEST_F(PointsPageTest, TheWheelOverTheHistoryScrollsThePage)
{
    QStringList actions;
    for (int i = 0; i < 40; ++i)
        actions << QStringLiteral("FILE_PROTECT");
    recordEarlier(actions);
    open();
    auto *column = view().findChild<DetailColumn *>();
    ASSERT_NE(column, nullptr);
    QScrollBar *bar = column->verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0; })) << "forty rows are taller than the window";
    bar->setValue(0);
    QWidget *rows = m_page->historyTable()->viewport();
    const QPoint inside = rows->rect().center();
    QWheelEvent wheel(inside, rows->mapToGlobal(inside), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    // As the window system delivers it, so that an unused wheel travels up.
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    QCoreApplication::sendEvent(rows, &wheel);
    EXPECT_GT(bar->value(), 0);
}

// The three rules that keep the register button disabled.
TEST_F(PointsPageTest, RegisterButtonDisablingRules)
{
    struct Row {
        bool claimed;
        bool working;
        const char *input;
        bool enabled;
    };
    const Row rows[] = {
        { false, false, "", false },
        { false, false, "   ", false },
        { false, false, " \t\n\r ", false },
        { false, false, "  k", true },
        { false, false, "x", true },
        { true, false, "KS-ABCDEF012345", false },
        { false, true, "KS-ABCDEF012345", false },
    };
    for (const Row &row : rows)
        EXPECT_EQ(PointsPage::canRegister(row.claimed, row.working, QString::fromLatin1(row.input)), row.enabled)
            << row.claimed << row.working << '"' << row.input << '"';

    // The same rules on the real widgets: typing blanks, then a character.
    open();
    EXPECT_FALSE(m_page->registerButton()->isEnabled());
    typeCode(QStringLiteral("   "));
    EXPECT_EQ(view().referral().inputCode(), QStringLiteral("   ")) << "the field is bound to the typed code";
    EXPECT_FALSE(m_page->registerButton()->isEnabled());
    typeCode(QStringLiteral("k"));
    EXPECT_TRUE(m_page->registerButton()->isEnabled());
    // The field shows capitals; the typed text stays as typed.
    EXPECT_EQ(m_page->codeField()->font().capitalization(), QFont::AllUppercase);
    EXPECT_EQ(view().referral().inputCode(), QStringLiteral("   k"));
}

// A code written through the accessible interface (as assistive tools and
// input methods write) is the programme's code as a typed one is.
TEST_F(PointsPageTest, TheCodeFieldTakesTextSetThroughTheAccessibleInterface)
{
    open();
    QAccessibleInterface *field = QAccessible::queryAccessibleInterface(m_page->codeField());
    ASSERT_NE(field, nullptr);
    field->setText(QAccessible::Value, kFriendCode);
    EXPECT_EQ(view().referral().inputCode(), kFriendCode);
    EXPECT_TRUE(m_page->registerButton()->isEnabled());
    EXPECT_EQ(m_page->codeField()->text(), kFriendCode);
}

TEST_F(PointsPageTest, TheButtonIsDisabledWhileASubmissionRuns)
{
    authority.answerClaims(FakeReferralAuthority::stall());
    open();
    waitForOwnCode();
    typeCode(kFriendCode);
    click(m_page->registerButton());
    ASSERT_TRUE(waitUntil([&] { return authority.stalledCount() == 1; }));
    EXPECT_TRUE(view().referral().isWorking());
    EXPECT_FALSE(m_page->registerButton()->isEnabled());
    EXPECT_TRUE(m_page->codeField()->isEnabled());
}

TEST_F(PointsPageTest, StartRegistersTheOwnCodeShownOnTheCard)
{
    open();
    waitForOwnCode();
    const QString own = view().referral().ownCode();
    ASSERT_TRUE(own.startsWith(QStringLiteral("KS-")));
    EXPECT_EQ(m_page->ownCodeLabel()->text(), QStringLiteral("내 추천 코드 · ") + own);
    EXPECT_TRUE(m_page->ownCodeLabel()->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    const auto registered = authority.requestsTo(QStringLiteral("register"));
    EXPECT_EQ(QString::fromStdString(std::string(registered.front().object.at("referralCode").as_string())), own);
    EXPECT_EQ(m_page->statusLabel()->text(), ReferralService::initialText);
    EXPECT_NE(m_page->statusLabel()->palette().color(QPalette::WindowText), systemGreen());
}

// A friend's code typed in lower case between blanks, before any protective
// use: sent upper-cased with the flag false; the claim waits, and the first
// use then brings the reward, which turns the card green and locks it.
TEST_F(PointsPageTest, ClaimWithoutAUseWaitsThenTheFirstUseCreditsIt)
{
    authority.registerCode(kFriendCode, kFriendWallet);
    authority.setSigningKey(&key);
    open();
    waitForOwnCode();
    typeCode(QStringLiteral(" ks-abcdef012345 "));
    ASSERT_TRUE(m_page->registerButton()->isEnabled());
    click(m_page->registerButton());
    ASSERT_TRUE(waitUntil([&] { return !view().referral().isWorking() && claims().size() == 1; }));
    const bj::object sent = claims().front().object;
    EXPECT_EQ(sent.at("referralCode").as_string(), "KS-ABCDEF012345");
    EXPECT_FALSE(sent.at("firstEligibleUseCompleted").as_bool());
    EXPECT_EQ(m_page->statusLabel()->text(), ReferralService::submittedClaimText);
    EXPECT_TRUE(m_page->codeField()->text().isEmpty());
    EXPECT_FALSE(m_page->registerButton()->isEnabled());
    EXPECT_EQ(rewardRows(), 0);

    view().vault().appendPointEntry(QStringLiteral("FILE_PROTECT"), 20, 0);
    ASSERT_TRUE(waitUntil([&] { return rewardRows() == 1; }));
    EXPECT_EQ(m_page->balanceLabel()->text(), QStringLiteral("5,020 HOLM"));
    EXPECT_EQ(m_page->statusLabel()->text(), ReferralService::appliedDecisionText);
    EXPECT_EQ(m_page->statusLabel()->palette().color(QPalette::WindowText), systemGreen());
    EXPECT_FALSE(m_page->codeField()->isEnabled());
    EXPECT_FALSE(m_page->registerButton()->isEnabled());
}

TEST_F(PointsPageTest, AConfirmedSignedDecisionAddsOneRewardRowAndLocksTheCard)
{
    recordEarlier({ QStringLiteral("FILE_PROTECT") });
    authority.registerCode(kFriendCode, kFriendWallet);
    authority.setSigningKey(&key);
    open();
    waitForOwnCode();
    ASSERT_EQ(m_page->historyModel()->rowCount(), 1);
    typeCode(kFriendCode);
    click(m_page->registerButton());
    ASSERT_TRUE(waitUntil([&] { return rewardRows() == 1; }));
    ASSERT_EQ(claims().size(), 1);
    EXPECT_TRUE(claims().front().object.at("firstEligibleUseCompleted").as_bool());

    ASSERT_EQ(m_page->historyModel()->rowCount(), 2);
    EXPECT_EQ(cell(0, PointHistoryModel::details), QStringLiteral("추천 보상"));
    EXPECT_EQ(cell(0, PointHistoryModel::earned), QStringLiteral("5,000"));
    EXPECT_EQ(cell(0, PointHistoryModel::balance), QStringLiteral("5,020"));
    EXPECT_EQ(m_page->balanceLabel()->text(), QStringLiteral("5,020 HOLM"));
    EXPECT_EQ(m_page->statusLabel()->text(), ReferralService::appliedDecisionText);
    EXPECT_EQ(m_page->statusLabel()->palette().color(QPalette::WindowText), systemGreen());
    EXPECT_FALSE(m_page->codeField()->isEnabled());
    EXPECT_FALSE(m_page->registerButton()->isEnabled());

    // Locked for good: the next start shows the same card.
    restart();
    open();
    EXPECT_FALSE(m_page->codeField()->isEnabled());
    EXPECT_FALSE(m_page->registerButton()->isEnabled());
    EXPECT_EQ(m_page->statusLabel()->text(), ReferralService::appliedDecisionText);
    EXPECT_EQ(rewardRows(), 1);
}

TEST_F(PointsPageTest, AForgedDecisionAddsNothing)
{
    FakeReferralSigningKey forger;
    recordEarlier({ QStringLiteral("FILE_PROTECT") });
    authority.registerCode(kFriendCode, kFriendWallet);
    authority.setSigningKey(&forger);
    open();
    waitForOwnCode();
    typeCode(kFriendCode);
    click(m_page->registerButton());
    ASSERT_TRUE(waitUntil([&] { return !view().referral().isWorking() && claims().size() == 1; }));
    test::spin(std::chrono::milliseconds(50));
    EXPECT_EQ(rewardRows(), 0);
    EXPECT_EQ(m_page->historyModel()->rowCount(), 1);
    EXPECT_EQ(m_page->balanceLabel()->text(), QStringLiteral("20 HOLM"));
    EXPECT_FALSE(view().referral().claimed());
    EXPECT_EQ(m_page->statusLabel()->text(), ReferralService::failureMessage(nullptr));
    EXPECT_NE(m_page->statusLabel()->palette().color(QPalette::WindowText), systemGreen());
}

TEST_F(PointsPageTest, TheStatusStaysSecondaryThroughAThemeSwitch)
{
    open();
    const QPalette light = QApplication::palette();
    const auto status = [&] { return m_page->statusLabel()->palette().color(QPalette::WindowText); };
    ASSERT_LT(status().lightnessF(), 0.5);
    QApplication::setPalette(darkPalette());
    QCoreApplication::processEvents();
    EXPECT_GT(status().lightnessF(), 0.5);
    EXPECT_LT(status().alphaF(), 1.0);
    QApplication::setPalette(light);
    QCoreApplication::processEvents();
    EXPECT_LT(status().lightnessF(), 0.5);
}

TEST_F(PointsPageTest, TheCardTextsStayAsWrittenInEveryLanguage)
{
    open();
    view().setLanguageCode(QStringLiteral("ru"));
    EXPECT_EQ(m_page->codeField()->placeholderText(), QStringLiteral("KS-추천코드"));
    EXPECT_EQ(m_page->registerButton()->text(), QStringLiteral("추천 코드 등록"));
    EXPECT_TRUE(m_page->ownCodeLabel()->text().startsWith(QStringLiteral("내 추천 코드 · ")));
    EXPECT_EQ(m_page->statusLabel()->text(), ReferralService::initialText);
    EXPECT_EQ(m_page->noticeLabel()->text(),
        QStringLiteral("Предоставленные баллы могут быть изменены без уведомления из-за внешних обстоятельств."));
}

} // namespace
