// Status texts clear themselves a fixed time after they were set, and all of
// them clear at once when the user changes section.

#include "AppTestSupport.h"

#include "app/DetailColumn.h"
#include "app/HomePage.h"
#include "app/StatusAutoClear.h"
#include "pages/AuthenticTransferPage.h"
#include "pages/DocumentJudgmentPage.h"
#include "pages/ProtectedFilesPage.h"
#include "pages/SecurityCenterPage.h"
#include "pages/StatusBox.h"
#include "ui/VaultSection.h"

#include "support/AccessibleEventLog.h"

#include "approval/WebAuthnApprovalService.h"
#include "documents/KSDDocumentService.h"
#include "referral/ReferralService.h"
#include "vault/LocalVaultService.h"

#include <QAccessible>
#include <QCoroSignal>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QWheelEvent>

#include <deque>

using namespace holm;
using namespace holm::test;
using namespace std::chrono_literals;

namespace holm::test {

class Gate : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void opened();
};

// A clock the test moves by hand: each sleep waits for its own gate, which
// the test opens (the time has passed) or the sleep's token opens (cancelled).
class ManualSleeper {
public:
    StatusAutoClear::Sleeper sleeper()
    {
        return [this](CancelToken token, std::chrono::milliseconds duration) {
            durations.push_back(duration);
            return sleep(std::move(token));
        };
    }

    int started() const { return int(m_gates.size()); }
    // The time of sleep number index has passed.
    void elapse(int index) { Q_EMIT m_gates.at(static_cast<std::size_t>(index))->opened(); }

    std::vector<std::chrono::milliseconds> durations;

private:
    QCoro::Task<> sleep(CancelToken token)
    {
        auto gate = std::make_unique<Gate>();
        Gate *raw = gate.get();
        m_gates.push_back(std::move(gate));
        QObject::connect(token.state(), &CancelState::cancelRequested, raw, [raw] { Q_EMIT raw->opened(); });
        co_await qCoro(raw, &Gate::opened);
        if (token.isCancelled())
            throw TaskCancelled();
    }

    std::deque<std::unique_ptr<Gate>> m_gates;
};

} // namespace holm::test

namespace {

class StatusAutoClearTest : public ::testing::Test {
protected:
    StatusAutoClearTest()
        : clearer([this] { return value; },
                  [this] {
                      ++clears;
                      value.reset();
                  },
                  6000ms, nullptr, clock.sleeper())
    {
    }

    void set(std::optional<QString> text)
    {
        value = std::move(text);
        clearer.valueChanged();
        QCoreApplication::processEvents();
    }
    void elapse(int index)
    {
        clock.elapse(index);
        // A cancelled sleep resumes through the event loop.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    std::optional<QString> value;
    int clears = 0;
    ManualSleeper clock;
    StatusAutoClear clearer;
};

} // namespace

TEST_F(StatusAutoClearTest, UnchangedTextClearsAfterTheDelay)
{
    value = QStringLiteral("완료");
    clearer.start();
    ASSERT_EQ(clock.started(), 1);
    EXPECT_EQ(clock.durations.front(), 6000ms);
    EXPECT_EQ(value, QStringLiteral("완료")) << "nothing happens before the time has passed";
    elapse(0);
    EXPECT_EQ(value, std::nullopt);
    EXPECT_EQ(clears, 1);
}

TEST_F(StatusAutoClearTest, ReplacedTextRestartsItsTime)
{
    value = QStringLiteral("A");
    clearer.start();
    set(QStringLiteral("B"));
    ASSERT_EQ(clock.started(), 2);
    // The first text's time passing leaves the second one alone.
    elapse(0);
    EXPECT_EQ(value, QStringLiteral("B"));
    EXPECT_EQ(clears, 0);
    elapse(1);
    EXPECT_EQ(value, std::nullopt);
    EXPECT_EQ(clears, 1);
}

TEST_F(StatusAutoClearTest, SameTextSetAgainDoesNotExtendItsTime)
{
    value = QStringLiteral("A");
    clearer.start();
    set(QStringLiteral("A"));
    set(QStringLiteral("A"));
    EXPECT_EQ(clock.started(), 1);
    elapse(0);
    EXPECT_EQ(value, std::nullopt);
}

TEST_F(StatusAutoClearTest, TextClearedEarlierIsNotTouched)
{
    value = QStringLiteral("A");
    clearer.start();
    set(std::nullopt);
    EXPECT_EQ(clock.started(), 1) << "an absent text waits for nothing";
    elapse(0);
    EXPECT_EQ(clears, 0);
    // A new text later gets its own full time.
    set(QStringLiteral("A"));
    ASSERT_EQ(clock.started(), 2);
    elapse(1);
    EXPECT_EQ(clears, 1);
}

TEST_F(StatusAutoClearTest, TextChangedUnnoticedIsLeftAlone)
{
    value = QStringLiteral("A");
    clearer.start();
    value = QStringLiteral("B");  // no change notification
    elapse(0);
    EXPECT_EQ(value, QStringLiteral("B"));
    EXPECT_EQ(clears, 0);
}

TEST_F(StatusAutoClearTest, NothingRunsBeforeTheWindowIsShown)
{
    set(QStringLiteral("A"));
    EXPECT_EQ(clock.started(), 0);
    clearer.start();
    EXPECT_EQ(clock.started(), 1);
    clearer.start();
    EXPECT_EQ(clock.started(), 1) << "started once";
}

TEST(StatusClearDelay, DefaultsToSixSeconds)
{
    EXPECT_EQ(ContentView::defaultStatusClearDelay, 6000ms);
    EXPECT_EQ(ContentView::Environment{}.statusClearDelay, 6000ms);
}

// --- in the window ---

// The section's page, whether it stands alone or inside its card.
template <typename Page> Page *pageOf(QWidget *current)
{
    if (auto *page = qobject_cast<Page *>(current))
        return page;
    return current->findChild<Page *>();
}

class WindowStatusTest : public ShellFixture {
protected:
    QLabel *statusLine() { return qobject_cast<HomePage *>(view().currentPage())->statusLine(); }
};

TEST_F(WindowStatusTest, StatusTextsAndNoticeClearThemselves)
{
    statusClearDelay = 50ms;
    ContentView &window = view();
    window.vault().setStatusMessage(QStringLiteral("파일 보호 완료"));
    EXPECT_TRUE(statusLine()->isVisible());
    EXPECT_EQ(statusLine()->text(), QStringLiteral("파일 보호 완료"));
    EXPECT_TRUE(waitUntil([&] { return !window.vault().statusMessage(); }));
    EXPECT_FALSE(statusLine()->isVisible());

    window.ksd().setStatusMessage(QStringLiteral("문서 확인 실패"));
    EXPECT_TRUE(waitUntil([&] { return !window.ksd().statusMessage(); }));

    window.showStopAllGuidance();
    ASSERT_TRUE(window.notice());
    EXPECT_TRUE(waitUntil([&] { return !window.notice(); }));
    EXPECT_FALSE(statusLine()->isVisible());
}

TEST_F(WindowStatusTest, SectionChangeClearsVaultDocumentAndNoticeAtOnce)
{
    ContentView &window = view();
    ASSERT_TRUE(waitUntil([&] { return authority.requests.size() >= 1; }));
    window.vault().setStatusMessage(QStringLiteral("보호 완료"));
    window.ksd().setStatusMessage(QStringLiteral("검증 실패"));
    window.showStopAllGuidance();
    const QString referralStatus = window.referral().status();

    clickRow(1);
    EXPECT_EQ(window.vault().statusMessage(), std::nullopt);
    EXPECT_EQ(window.ksd().statusMessage(), std::nullopt);
    EXPECT_EQ(window.notice(), std::nullopt);
    EXPECT_EQ(window.referral().status(), referralStatus) << "other services keep their texts";

    // Clicking the row already selected is no change.
    window.vault().setStatusMessage(QStringLiteral("보호 완료"));
    clickRow(1);
    EXPECT_EQ(window.vault().statusMessage(), QStringLiteral("보호 완료"));
}

// A status is the only report of what an action did: a screen reader is told
// each new text as an alert from the status itself, and nothing when it goes.
TEST_F(WindowStatusTest, AStatusThatAppearsIsAnnounced)
{
    struct Case {
        const char *name;
        VaultSection section;
        std::function<QWidget *(QWidget *page)> status;
        std::function<void(ContentView &, std::optional<QString>)> set;
    };
    const auto vaultStatus
        = [](ContentView &window, std::optional<QString> text) { window.vault().setStatusMessage(std::move(text)); };
    const auto documentStatus
        = [](ContentView &window, std::optional<QString> text) { window.ksd().setStatusMessage(std::move(text)); };
    const QList<Case> cases {
        { "home", VaultSection::home, [](QWidget *page) { return pageOf<HomePage>(page)->statusLine(); }, vaultStatus },
        { "protected files", VaultSection::protectedFiles,
            [](QWidget *page) { return pageOf<ProtectedFilesPage>(page)->statusLine(); }, vaultStatus },
        { "transfer", VaultSection::authenticTransfer,
            [](QWidget *page) { return pageOf<AuthenticTransferPage>(page)->statusBox(); }, documentStatus },
        { "judgment", VaultSection::documentJudgment,
            [](QWidget *page) { return pageOf<DocumentJudgmentPage>(page)->statusBox(); }, documentStatus },
    };
    ContentView &window = view();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        window.setSelection(c.section);
        QCoreApplication::processEvents();
        QWidget *status = c.status(window.currentPage());
        ASSERT_NE(status, nullptr);
        AccessibleEventLog log;
        c.set(window, QStringLiteral("파일 보호 완료"));
        QList<AccessibleEventLog::Entry> alerts = log.of(QAccessible::Alert, status);
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_EQ(alerts.front().name, QStringLiteral("파일 보호 완료"));
        c.set(window, QStringLiteral("파일 보호 완료"));
        EXPECT_EQ(log.of(QAccessible::Alert, status).size(), 1) << "the same text is no news";
        c.set(window, QStringLiteral("문서 확인 실패"));
        alerts = log.of(QAccessible::Alert, status);
        ASSERT_EQ(alerts.size(), 2);
        EXPECT_EQ(alerts.back().name, QStringLiteral("문서 확인 실패"));
        c.set(window, std::nullopt);
        EXPECT_EQ(log.of(QAccessible::Alert).size(), 2) << "a status that goes is not announced";
    }

    // The Security centre's line is always there; each new answer of the account service is news.
    window.setSelection(VaultSection::security);
    QCoreApplication::processEvents();
    SecurityCenterPage *security = pageOf<SecurityCenterPage>(window.currentPage());
    ASSERT_NE(security, nullptr);
    AccessibleEventLog log;
    click(security->requestCodeButton());
    ASSERT_TRUE(
        waitUntil([&] { return window.approval().statusMessage() == QStringLiteral("이메일 주소를 확인하세요."); }));
    const QList<AccessibleEventLog::Entry> alerts = log.of(QAccessible::Alert, security->statusLine());
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.front().name, QStringLiteral("이메일 주소를 확인하세요."));
}

// After an issuance the user scrolls to the status at the foot; when the
// status goes, nothing above it moves under the pointer. Its place stays
// blank until the user scrolls.
TEST_F(WindowStatusTest, ControlsStayPutWhenTheStatusGoes)
{
    ContentView &window = view();
    window.resize(ContentView::minimumWindowWidth, ContentView::minimumWindowHeight);
    auto *column = window.findChild<DetailColumn *>();
    ASSERT_NE(column, nullptr);
    QScrollBar *bar = column->verticalScrollBar();
    window.setSelection(VaultSection::authenticTransfer);
    QCoreApplication::processEvents();
    QWidget *page = window.currentPage();
    QWidget *status = pageOf<AuthenticTransferPage>(page)->statusBox();
    window.ksd().setStatusMessage(QStringLiteral("KSD 발행 실패: 파일을 읽을 수 없습니다."));
    QCoreApplication::processEvents();
    // Short of the page's end, as a notch of the wheel leaves it.
    bar->setValue(bar->maximum() - 10);
    ASSERT_TRUE(waitUntil([&] {
        const QRect inView(status->mapTo(column->viewport(), QPoint(0, 0)), status->size());
        return status->isVisible() && column->viewport()->rect().contains(inView);
    }));
    ASSERT_GT(bar->value(), 0) << "the page scrolls at this size";
    const QPoint placed = page->mapTo(column->viewport(), QPoint(0, 0));
    const int height = column->widget()->height();

    window.ksd().setStatusMessage(std::nullopt);
    spin(std::chrono::milliseconds(50));
    EXPECT_FALSE(status->isVisible());
    EXPECT_EQ(page->mapTo(column->viewport(), QPoint(0, 0)), placed) << "the controls moved";

    // The user scrolls up a notch with the wheel: the blank goes.
    const QPoint centre = column->viewport()->rect().center();
    QWheelEvent wheel(centre, column->viewport()->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(column->viewport(), &wheel);
    spin(std::chrono::milliseconds(50));
    EXPECT_LT(column->widget()->height(), height);

    // A new status takes its place again.
    window.ksd().setStatusMessage(QStringLiteral("다른 결과"));
    EXPECT_TRUE(waitUntil([&] { return status->isVisible(); }));
}

#include "StatusClearingTest.moc"
