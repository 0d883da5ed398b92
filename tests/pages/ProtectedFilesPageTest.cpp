// The protected files page: its rows and their order, the empty state, the
// status line, the gated row actions with their subjects and sheet titles,
// and the keyboard, against the loopback account and MFA service.

#include "VaultPhoneFixture.h"

#include "support/AccessibleEventLog.h"

#include "ui/PhraseTranslator.h"
#include "ui/SymbolLabel.h"
#include "ui/UIText.h"

#include "app/DetailColumn.h"

#include <QAccessible>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

using namespace holm;
using namespace holm::test;

namespace {

class ProtectedFilesPageTest : public VaultPhoneFixture {
public:
    using VaultPhoneFixture::protectedRecord;
};

QStringList rowTitles(ProtectedFilesPage *page)
{
    QStringList titles;
    for (int row = 0; row < page->entries()->rowCount(); ++row)
        titles.append(page->entries()->title(row));
    return titles;
}

QStringList rowDetails(ProtectedFilesPage *page)
{
    QStringList details;
    for (int row = 0; row < page->entries()->rowCount(); ++row)
        details.append(page->entries()->detail(row));
    return details;
}

QRect onScreen(ProtectedFilesList *list, const QRect &inViewport)
{
    return QRect(list->viewport()->mapToGlobal(inViewport.topLeft()), inViewport.size());
}

// The strip that stands for a status at the foot of the view, while it shows.
QWidget *footStrip(QScrollArea *column)
{
    auto *strip = column->findChild<QWidget *>(QStringLiteral("statusInSight"), Qt::FindDirectChildrenOnly);
    return strip && strip->isVisible() ? strip : nullptr;
}

// A long list, newest first, of files named file-000.txt and on.
QList<ProtectedFileRecord> longList(int count)
{
    QList<ProtectedFileRecord> records;
    for (int i = 0; i < count; ++i) {
        ProtectedFileRecord record
            = ProtectedFilesPageTest::protectedRecord(QStringLiteral("file-%1.txt").arg(i, 3, 10, QLatin1Char('0')));
        record.createdAt -= i;
        records.append(record);
    }
    return records;
}

// A result naming a file whose name takes the status to two lines.
const QString twoLineStatus = QStringLiteral("선택한 위치에 파일을 복원했습니다: ")
    + QStringLiteral("분기별-재무-보고서-최종-검토본-").repeated(8) + QStringLiteral(".pdf");

} // namespace

TEST_F(ProtectedFilesPageTest, RowsFollowTheVaultsListsOrEmptyState)
{
    const UIText ko(AppLanguage::ko);
    const ProtectedFileRecord newer = protectedRecord(QStringLiteral("newer.pdf"), 2500);
    const ProtectedFileRecord older = protectedRecord(QStringLiteral("older.txt"), 12);
    const CloakedFileRecord aliased = cloakedRecord(QStringLiteral("plan.key"), QStringLiteral("Groceries"));
    const CloakedFileRecord bare = cloakedRecord(QStringLiteral("bare.doc"), std::nullopt);
    const CloakedFileRecord legacy = cloakedRecord(QStringLiteral("old.png"), QStringLiteral("Old"), true);
    const QString originalName = ko.t(u"originalName") + QStringLiteral(": ");

    struct Case {
        const char *name;
        QList<ProtectedFileRecord> records;
        QList<CloakedFileRecord> cloaked;
        QStringList titles;
        QStringList details; // empty: not checked
    };
    const QList<Case> cases {
        { "both empty", {}, {}, {}, {} },
        { "only cloaked: no empty state, cloaked rows first", {}, { aliased, bare },
            { QStringLiteral("Groceries"), QStringLiteral("bare.doc") },
            { originalName + QStringLiteral("plan.key"), originalName + QStringLiteral("bare.doc") } },
        { "protected first in list order, then cloaked", { newer, older }, { legacy },
            { QStringLiteral("newer.pdf"), QStringLiteral("older.txt"), QStringLiteral("Old") }, {} },
        { "a legacy entry shows the legacy caption", {}, { legacy }, { QStringLiteral("Old") },
            { ko.t(u"legacyCloak") } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        storeInventory(c.records);
        storeCloaked(c.cloaked);
        restart();
        ProtectedFilesPage *page = filesPage();
        ASSERT_NE(page, nullptr);
        const bool empty = c.titles.isEmpty();
        EXPECT_EQ(page->emptyState()->isVisible(), empty);
        EXPECT_EQ(page->list()->isVisible(), !empty);
        EXPECT_EQ(rowTitles(page), c.titles);
        if (!c.details.isEmpty()) {
            EXPECT_EQ(rowDetails(page), c.details);
        }
        // As tall as its rows: the detail column scrolls, never the list.
        EXPECT_EQ(page->list()->sizeHint().height(), c.titles.size() * page->list()->rowHeight());
        if (empty) {
            EXPECT_GE(page->emptyState()->height(), 150);
        }
    }
}

TEST_F(ProtectedFilesPageTest, ProtectedRowShowsDateAndSize)
{
    const ProtectedFileRecord record = protectedRecord(QStringLiteral("report.pdf"), 2'500'000);
    storeInventory({ record });
    ProtectedFilesPage *page = filesPage();
    const QString detail = page->entries()->detail(0);
    EXPECT_EQ(detail,
        ProtectedFilesModel::dateText(record.createdAt) + QStringLiteral(" · ")
            + ProtectedFilesModel::byteCountText(2'500'000));
    // Decimal units, as file managers show file sizes.
    EXPECT_EQ(ProtectedFilesModel::byteCountText(2'500'000),
        QLocale().formattedDataSize(2'500'000, 1, QLocale::DataSizeSIFormat));
    // The buttons of a protected and of a cloaked row.
    storeCloaked({ cloakedRecord(QStringLiteral("a.txt"), QStringLiteral("A")) });
    restart();
    page = filesPage();
    const UIText ko(AppLanguage::ko);
    EXPECT_EQ(page->entries()->buttonTitles(0), (std::array<QString, 2> { ko.t(u"view"), ko.t(u"restore") }));
    EXPECT_EQ(page->entries()->buttonTitles(1), (std::array<QString, 2> { ko.t(u"open"), ko.t(u"uncloak") }));
}

TEST_F(ProtectedFilesPageTest, StatusLineIsOrangeAndTranslatedWhereAPhraseIsKnown)
{
    struct Case {
        const char *language;
        QString status;
        bool translated;
    };
    const QList<Case> cases {
        { "en", QStringLiteral("선택한 위치에 파일을 복원했습니다."), true },
        { "ja", QStringLiteral("선택한 위치에 파일을 복원했습니다."), true },
        { "en", QStringLiteral("알 수 없는 상태"), false },
        { "ko", QStringLiteral("선택한 위치에 파일을 복원했습니다."), false },
    };
    ProtectedFilesPage *page = filesPage();
    EXPECT_FALSE(page->statusLine()->isVisible()) << "no status, no line";
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.status.toStdString());
        view().setLanguageCode(QString::fromLatin1(c.language));
        view().vault().setStatusMessage(c.status);
        EXPECT_TRUE(page->statusLine()->isVisible());
        const QString shown = page->statusLine()->text();
        EXPECT_EQ(shown, holm::tr(c.status, currentLanguage(QString::fromLatin1(c.language))));
        EXPECT_EQ(shown != c.status, c.translated);
        EXPECT_EQ(page->statusLine()->palette().color(QPalette::WindowText), QColor::fromRgbF(1.0f, 0.584f, 0.0f));
    }
    view().vault().setStatusMessage(std::nullopt);
    EXPECT_FALSE(page->statusLine()->isVisible());
}

// Each row button asks the phone with its action, its subject and its sheet
// title in the interface language at the moment of the tap.
TEST_F(ProtectedFilesPageTest, RowButtonsAskThePhoneWithActionSubjectAndTitle)
{
    storeInventory({ protectedRecord(QStringLiteral("report.pdf")) });
    storeCloaked({ cloakedRecord(QStringLiteral("plan.key"), QStringLiteral("Groceries")),
        cloakedRecord(QStringLiteral("bare.doc"), std::nullopt) });
    struct Case {
        int row;
        int button;
        const char *language;
        const char *action;
        QString subject;
        std::function<QString(const UIText &)> title;
    };
    const QList<Case> cases {
        { 0, 0, "ko", "VIEW_FILE", QStringLiteral("report.pdf"), [](const UIText &t) { return t.t(u"view"); } },
        { 0, 1, "en", "UNPROTECT_FILE", QStringLiteral("report.pdf"), [](const UIText &t) { return t.t(u"restore"); } },
        { 1, 0, "ja", "VIEW_CLOAKED_FILE", QStringLiteral("Groceries"),
            [](const UIText &t) { return t.t(u"cloak") + QStringLiteral(" · ") + t.t(u"open"); } },
        { 2, 0, "ko", "VIEW_CLOAKED_FILE", QStringLiteral("bare.doc"),
            [](const UIText &t) { return t.t(u"cloak") + QStringLiteral(" · ") + t.t(u"open"); } },
        { 2, 1, "ru", "RELEASE_FILE_CLOAKING", QStringLiteral("bare.doc"),
            [](const UIText &t) { return t.t(u"uncloak"); } },
    };
    ContentView &window = signedInView();
    ProtectedFilesPage *page = filesPage();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + c.language);
        window.setLanguageCode(QString::fromLatin1(c.language));
        const QString before = account.lastApprovalId();
        clickRowButton(page, c.row, c.button);
        ASSERT_TRUE(waitUntil([&] { return account.lastApprovalId() != before && sheetOpen(); }));
        const std::optional<FakeAccountServer::Approval> asked = account.approval(account.lastApprovalId());
        ASSERT_TRUE(asked);
        const QString title = c.title(UIText(currentLanguage(QString::fromLatin1(c.language))));
        EXPECT_EQ(asked->action, QString::fromLatin1(c.action));
        EXPECT_EQ(asked->displayName, c.subject);
        EXPECT_EQ(asked->operationLabel, title);
        EXPECT_EQ(window.approval().approvalTitle(), title) << "the sheet's title";
        window.approval().resetPairingState();
        ASSERT_TRUE(waitUntil([&] { return !sheetOpen(); }));
    }
}

TEST_F(ProtectedFilesPageTest, WithoutABoundPhoneNothingIsAsked)
{
    storeInventory({ protectedRecord(QStringLiteral("report.pdf")) });
    ContentView &window = signedInView(0);
    ProtectedFilesPage *page = filesPage();
    account.clearRequests();
    clickRowButton(page, 0, 0);
    EXPECT_TRUE(waitUntil(
        [&] { return window.approval().statusMessage() == QStringLiteral("이 계정에 결박된 휴대폰이 없습니다."); }));
    spin(std::chrono::milliseconds(50));
    EXPECT_TRUE(account.requestsTo(QStringLiteral("/v1/mfa/approval/sessions")).isEmpty());
    EXPECT_FALSE(sheetOpen());
}

TEST_F(ProtectedFilesPageTest, AGatedActionCancelsTheHeldTaskAndStoresItsOwnBeforeItRuns)
{
    storeInventory({ protectedRecord(QStringLiteral("a.pdf")), protectedRecord(QStringLiteral("b.pdf")) });
    ContentView &window = signedInView();
    ProtectedFilesPage *page = filesPage();
    clickRowButton(page, 0, 0);
    const TaskHandle first = window.approval().approvalTask();
    ASSERT_TRUE(first.isValid());
    EXPECT_FALSE(first.isCancelled());
    clickRowButton(page, 1, 1);
    const TaskHandle second = window.approval().approvalTask();
    EXPECT_TRUE(first.isCancelled());
    EXPECT_TRUE(second.isValid());
    EXPECT_FALSE(second == first);
    EXPECT_FALSE(second.isCancelled());
    window.approval().resetPairingState();
}

TEST_F(ProtectedFilesPageTest, KeyboardWalksEveryRowButtonAndActivatesIt)
{
    storeInventory({ protectedRecord(QStringLiteral("a.pdf")) });
    storeCloaked({ cloakedRecord(QStringLiteral("b.key"), QStringLiteral("B")) });
    ContentView &window = signedInView();
    ProtectedFilesPage *page = filesPage();
    ProtectedFilesList *list = page->list();
    using RowButton = ProtectedFilesDelegate::RowButton;

    // Tab from the protect button enters the list on its first button.
    page->protectButton()->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(page->protectButton(), Qt::Key_Tab);
    ASSERT_TRUE(list->hasFocus());
    EXPECT_EQ(list->focusedButton(), (RowButton { 0, 0 }));
    EXPECT_FALSE(list->accessibleDescription().isEmpty());
    EXPECT_TRUE(list->accessibleDescription().contains(QStringLiteral("a.pdf")));
    QTest::keyClick(list, Qt::Key_Tab);
    EXPECT_EQ(list->focusedButton(), (RowButton { 0, 1 }));
    QTest::keyClick(list, Qt::Key_Tab);
    EXPECT_EQ(list->focusedButton(), (RowButton { 1, 0 }));
    QTest::keyClick(list, Qt::Key_Backtab);
    EXPECT_EQ(list->focusedButton(), (RowButton { 0, 1 }));
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->focusedButton(), (RowButton { 1, 1 }));
    QTest::keyClick(list, Qt::Key_Left);
    EXPECT_EQ(list->focusedButton(), (RowButton { 1, 0 }));

    // Return and Space press the focused button.
    struct Case {
        Qt::Key key;
        RowButton at;
        const char *action;
    };
    for (const Case &c : { Case { Qt::Key_Return, { 1, 0 }, "VIEW_CLOAKED_FILE" },
             Case { Qt::Key_Space, { 0, 1 }, "UNPROTECT_FILE" } }) {
        list->setFocusedButton(c.at.row, c.at.button);
        const QString before = account.lastApprovalId();
        QTest::keyClick(list, c.key);
        ASSERT_TRUE(waitUntil([&] { return account.lastApprovalId() != before; }));
        EXPECT_EQ(account.approval(account.lastApprovalId())->action, QString::fromLatin1(c.action));
        window.approval().resetPairingState();
        ASSERT_TRUE(waitUntil([&] { return !sheetOpen(); }));
    }

    // Tab on the last button leaves the list.
    list->setFocus(Qt::OtherFocusReason);
    list->setFocusedButton(1, 1);
    QTest::keyClick(list, Qt::Key_Tab);
    EXPECT_FALSE(list->hasFocus());
}

TEST_F(ProtectedFilesPageTest, KeyboardStaysOnItsEntryWhenAnotherIsAdded)
{
    storeInventory({ protectedRecord(QStringLiteral("a.pdf")) });
    ProtectedFilesPage *page = filesPage();
    ProtectedFilesList *list = page->list();
    list->setFocus(Qt::OtherFocusReason);
    list->setFocusedButton(0, 1);
    protectThroughPage(page, userFile(QStringLiteral("new.txt"), "fresh"));
    ASSERT_EQ(page->entries()->rowCount(), 2);
    EXPECT_EQ(page->entries()->title(0), QStringLiteral("new.txt")) << "newest first";
    EXPECT_EQ(list->focusedButton(), (ProtectedFilesDelegate::RowButton { 1, 1 }));
    EXPECT_EQ(list->sizeHint().height(), 2 * list->rowHeight());
}

// A name far wider than any window is cut short before the buttons; resting
// the pointer on the row's text shows it whole. A name that fits has no tooltip.
TEST_F(ProtectedFilesPageTest, ANameCutShortShowsWholeInTheTooltip)
{
    const QString longName = QStringLiteral("quarterly report ").repeated(30) + QStringLiteral(".pdf");
    storeInventory({ protectedRecord(longName), protectedRecord(QStringLiteral("a.pdf")) });
    ProtectedFilesPage *page = filesPage();
    ProtectedFilesList *list = page->list();
    QWidget *rows = list->viewport();
    const auto textOf = [&](int row, int dy) {
        const QRect rect = list->visualRect(page->entries()->index(row, 0));
        return QPoint(rect.left() + 20, rect.center().y() + dy);
    };
    EXPECT_EQ(tooltipAt(rows, textOf(0, -8)), longName) << "over the name";
    EXPECT_EQ(tooltipAt(rows, textOf(0, 8)), longName) << "over the caption";
    EXPECT_EQ(tooltipAt(rows, list->buttonRect(0, 1).center()), QString()) << "over a button";
    EXPECT_EQ(tooltipAt(rows, textOf(1, 0)), QString()) << "a name that fits";
}

// The drawn buttons reach assistive technology as buttons: each entry is an
// item of the list named by its file, holding its two buttons named by their
// titles, and the press action acts as a click does.
TEST_F(ProtectedFilesPageTest, RowButtonsReachAssistiveTechnology)
{
    storeInventory({ protectedRecord(QStringLiteral("report.pdf")) });
    storeCloaked({ cloakedRecord(QStringLiteral("plan.key"), QStringLiteral("Groceries")) });
    ContentView &window = signedInView();
    ProtectedFilesPage *page = filesPage();
    ProtectedFilesList *list = page->list();
    const UIText ko(AppLanguage::ko);

    QAccessibleInterface *entries = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(entries, nullptr);
    EXPECT_EQ(entries->role(), QAccessible::List);
    EXPECT_EQ(entries->text(QAccessible::Name), ko.t(u"protected"));
    ASSERT_EQ(entries->childCount(), 2);
    struct Row {
        QString name;
        std::array<QString, 2> buttons;
    };
    const std::array<Row, 2> expected { { { QStringLiteral("report.pdf"), { ko.t(u"view"), ko.t(u"restore") } },
        { QStringLiteral("Groceries"), { ko.t(u"open"), ko.t(u"uncloak") } } } };
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        QAccessibleInterface *entry = entries->child(row);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->role(), QAccessible::ListItem);
        EXPECT_EQ(entry->text(QAccessible::Name), expected[row].name);
        EXPECT_EQ(entry->text(QAccessible::Description), page->entries()->detail(row));
        EXPECT_EQ(entry->parent(), entries);
        EXPECT_EQ(entries->indexOfChild(entry), row);
        EXPECT_EQ(entries->child(row), entry) << "the same interface each time";
        ASSERT_EQ(entry->childCount(), 2);
        for (int b = 0; b < 2; ++b) {
            QAccessibleInterface *button = entry->child(b);
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->role(), QAccessible::Button);
            EXPECT_EQ(button->text(QAccessible::Name), expected[row].buttons[b]);
            EXPECT_EQ(button->text(QAccessible::Description), expected[row].name);
            EXPECT_EQ(button->parent(), entry);
            EXPECT_EQ(entry->indexOfChild(button), b);
            EXPECT_TRUE(button->state().focusable);
            const QRect rect = onScreen(list, list->buttonRect(row, b));
            EXPECT_EQ(button->rect(), rect);
            EXPECT_EQ(entries->childAt(rect.center().x(), rect.center().y()), entry);
            EXPECT_EQ(entry->childAt(rect.center().x(), rect.center().y()), button);
            ASSERT_NE(button->actionInterface(), nullptr);
            EXPECT_TRUE(button->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        }
    }

    // Pressing asks the phone as the click does.
    const QString before = account.lastApprovalId();
    entries->child(1)->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(waitUntil([&] { return account.lastApprovalId() != before && sheetOpen(); }));
    EXPECT_EQ(account.approval(account.lastApprovalId())->action, QStringLiteral("RELEASE_FILE_CLOAKING"));
    EXPECT_EQ(account.approval(account.lastApprovalId())->displayName, QStringLiteral("Groceries"));
    window.approval().resetPairingState();
    ASSERT_TRUE(waitUntil([&] { return !sheetOpen(); }));

    // The keyboard's button is the focused child.
    QApplication::setActiveWindow(&window);
    list->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(waitUntil([&] { return list->hasFocus(); }));
    list->setFocusedButton(1, 0);
    QAccessibleInterface *focused = entries->focusChild();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused, entries->child(1)->child(0));
    EXPECT_TRUE(focused->state().focused);

    // The titles follow the language; a new entry comes first.
    window.setLanguageCode(QStringLiteral("en"));
    EXPECT_EQ(entries->child(0)->child(0)->text(QAccessible::Name), UIText(AppLanguage::en).t(u"view"));
    QAccessibleInterface *replaced = entries->child(0);
    protectThroughPage(page, userFile(QStringLiteral("new.txt"), "fresh"));
    ASSERT_EQ(entries->childCount(), 3);
    EXPECT_FALSE(replaced->isValid()) << "an entry's interface ends with the entries it was made for";
    EXPECT_EQ(entries->child(0)->text(QAccessible::Name), QStringLiteral("new.txt"));
    EXPECT_EQ(entries->child(1)->text(QAccessible::Name), QStringLiteral("report.pdf"));
}

// Tab into the list lands on the first row's first button, and that button is
// the last thing a screen reader is told has the focus (not the list after
// it); Shift+Tab into it lands on the last row's last button.
TEST_F(ProtectedFilesPageTest, TabIntoTheListLandsOnARowButton)
{
    storeInventory({ protectedRecord(QStringLiteral("report.pdf")) });
    storeCloaked({ cloakedRecord(QStringLiteral("plan.key"), QStringLiteral("Groceries")) });
    ContentView &window = signedInView();
    ProtectedFilesPage *page = filesPage();
    ProtectedFilesList *list = page->list();
    const UIText ko(AppLanguage::ko);
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    struct Case {
        const char *name;
        Qt::KeyboardModifiers modifiers;
        QString button;
        QString entry;
    };
    const QList<Case> cases {
        { "Tab from the protect button", Qt::NoModifier, ko.t(u"view"), QStringLiteral("report.pdf") },
        { "Shift+Tab from after the list", Qt::ShiftModifier, ko.t(u"uncloak"), QStringLiteral("Groceries") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget *from = c.modifiers == Qt::NoModifier ? static_cast<QWidget *>(page->protectButton()) : nullptr;
        if (!from) {
            // Whatever follows the list in the Tab order.
            list->setFocus(Qt::TabFocusReason);
            list->setFocusedButton(1, 1);
            QTest::keyClick(list, Qt::Key_Tab);
            from = QApplication::focusWidget();
            ASSERT_NE(from, list);
        }
        from->setFocus(Qt::TabFocusReason);
        AccessibleEventLog log;
        QTest::keyClick(from, Qt::Key_Tab, c.modifiers);
        QCoreApplication::processEvents();
        ASSERT_TRUE(list->hasFocus());
        const QList<AccessibleEventLog::Entry> focus = log.of(QAccessible::Focus);
        ASSERT_FALSE(focus.isEmpty());
        EXPECT_EQ(focus.last().role, QAccessible::Button);
        EXPECT_EQ(focus.last().name, c.button);
        EXPECT_EQ(focus.last().description, c.entry);
        QAccessibleInterface *entries = QAccessible::queryAccessibleInterface(list);
        ASSERT_NE(entries->focusChild(), nullptr);
        EXPECT_EQ(entries->focusChild()->text(QAccessible::Name), c.button);
    }
}

// A screen reader hears the row the keyboard is on from the first focus
// event on: Tab into a long list, then Down row by row. The list's own focus
// event carries the focused button in its description.
TEST_F(ProtectedFilesPageTest, EveryFocusEventNamesTheRowTheKeyboardIsOn)
{
    QList<ProtectedFileRecord> records;
    for (int i = 0; i < 300; ++i) {
        ProtectedFileRecord record = protectedRecord(QStringLiteral("file-%1.txt").arg(i, 3, 10, QLatin1Char('0')));
        record.createdAt -= i;
        records.append(record);
    }
    storeInventory(records);
    ContentView &window = view();
    ProtectedFilesPage *page = filesPage();
    ProtectedFilesList *list = page->list();
    ASSERT_EQ(page->entries()->rowCount(), 300);
    const QString viewTitle = UIText(AppLanguage::ko).t(u"view");
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    page->protectButton()->setFocus(Qt::OtherFocusReason);

    AccessibleEventLog log;
    for (int row = 0; row < 6; ++row) {
        SCOPED_TRACE(row);
        log.clear();
        QTest::keyClick(QApplication::focusWidget(), row == 0 ? Qt::Key_Tab : Qt::Key_Down);
        QCoreApplication::processEvents();
        ASSERT_TRUE(list->hasFocus());
        ASSERT_EQ(list->focusedButton(), (ProtectedFilesDelegate::RowButton { row, 0 }));
        const QString title = page->entries()->title(row);
        ASSERT_EQ(title, records[row].originalName);
        const QList<AccessibleEventLog::Entry> focus = log.of(QAccessible::Focus);
        ASSERT_FALSE(focus.isEmpty());
        for (const AccessibleEventLog::Entry &event : focus) {
            if (event.role == QAccessible::List) {
                EXPECT_EQ(event.description, viewTitle + QStringLiteral(": ") + title);
                continue;
            }
            EXPECT_EQ(event.role, QAccessible::Button) << event.name.toStdString();
            EXPECT_EQ(event.name, viewTitle);
            EXPECT_EQ(event.description, title);
        }
        EXPECT_EQ(focus.last().role, QAccessible::Button);
    }
}

// Below a long list the status stands under the window's edge: when it
// appears, the view stays where the user has it and the status shows at the
// foot of the view, in the language of the page, until the user scrolls to
// its own place or it goes.
TEST_F(ProtectedFilesPageTest, ANewStatusShowsWithoutMovingTheView)
{
    QList<ProtectedFileRecord> records;
    for (int i = 0; i < 30; ++i)
        records.append(protectedRecord(QStringLiteral("file-%1.pdf").arg(i)));
    storeInventory(records);
    ProtectedFilesPage *page = filesPage();
    auto *column = view().findChild<DetailColumn *>();
    ASSERT_NE(column, nullptr);
    QScrollBar *bar = column->verticalScrollBar();
    QLabel *status = page->statusLine();
    const auto ownPlaceShows = [&] { return statusAtItsPlace(status, column); };
    for (const QString &text : { QStringLiteral("선택한 위치에 파일을 복원했습니다."), QStringLiteral("다른 결과") }) {
        SCOPED_TRACE(text.toStdString());
        bar->setValue(0);
        QCoreApplication::processEvents();
        ASSERT_FALSE(ownPlaceShows());
        view().vault().setStatusMessage(text);
        EXPECT_TRUE(waitUntil([&] { return statusInSight(status); }));
        EXPECT_EQ(bar->value(), 0);
    }
    // A change of language redraws the status where it shows and leaves the view where the user has it.
    view().setLanguageCode(QStringLiteral("en"));
    view().vault().setStatusMessage(QStringLiteral("선택한 위치에 파일을 복원했습니다."));
    ASSERT_EQ(status->text(), holm::tr(QStringLiteral("선택한 위치에 파일을 복원했습니다."), AppLanguage::en));
    EXPECT_TRUE(waitUntil([&] { return statusInSight(status); }));
    EXPECT_EQ(bar->value(), 0);
    // A lower window: the status stands at the foot of the smaller view.
    view().resize(view().width(), ContentView::minimumWindowHeight);
    EXPECT_TRUE(waitUntil([&] { return statusInSight(status); }));
    EXPECT_EQ(bar->value(), 0);

    // Scrolled to its own place, the status shows there alone; scrolled away
    // again, it does not follow.
    bar->setValue(bar->maximum());
    EXPECT_TRUE(waitUntil([&] { return !column->findChild<QWidget *>(QStringLiteral("statusInSight")); }));
    EXPECT_TRUE(ownPlaceShows());
    bar->setValue(0);
    spin(std::chrono::milliseconds(30));
    EXPECT_EQ(column->findChild<QWidget *>(QStringLiteral("statusInSight")), nullptr);

    // A status that goes takes its copy along, as does leaving the page.
    for (const bool leave : { false, true }) {
        SCOPED_TRACE(leave ? "leaving the page" : "the status goes");
        view().vault().setStatusMessage(QStringLiteral("다른 결과 %1").arg(int(leave)));
        ASSERT_TRUE(waitUntil([&] { return column->findChild<QWidget *>(QStringLiteral("statusInSight")); }));
        if (leave)
            view().setSelection(VaultSection::points);
        else
            view().vault().setStatusMessage(std::nullopt);
        EXPECT_TRUE(waitUntil([&] { return !column->findChild<QWidget *>(QStringLiteral("statusInSight")); }));
        page = filesPage();
    }
}

// The strip at the foot of the view stands over the page, not in the way:
// the wheel over it scrolls the view as it does over the page.
TEST_F(ProtectedFilesPageTest, TheWheelOverTheStatusAtTheFootScrollsTheView)
{
    storeInventory(longList(300));
    ContentView &window = view();
    window.resize(ContentView::minimumWindowWidth, ContentView::minimumWindowHeight);
    ProtectedFilesPage *page = filesPage();
    auto *column = window.findChild<DetailColumn *>();
    QScrollBar *bar = column->verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0; }));
    bar->setValue(bar->maximum() / 2);
    QCoreApplication::processEvents();
    view().vault().setStatusMessage(QStringLiteral("선택한 위치에 파일을 복원했습니다."));
    ASSERT_TRUE(waitUntil([&] { return footStrip(column) && statusInSight(page->statusLine()); }));
    QWidget *strip = footStrip(column);

    for (const int delta : { -120, 120 }) {
        SCOPED_TRACE(delta);
        const int before = bar->value();
        // Where the window system sends it: the widget under the pointer.
        const QPoint global = strip->mapToGlobal(strip->rect().center());
        QWidget *under = window.childAt(window.mapFromGlobal(global));
        ASSERT_EQ(under, strip);
        QWheelEvent wheel(under->mapFromGlobal(QPointF(global)), QPointF(global), QPoint(), QPoint(0, delta),
            Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&wheel);
        QCoreApplication::sendEvent(under, &wheel);
        QCoreApplication::processEvents();
        if (delta < 0)
            EXPECT_GT(bar->value(), before);
        else
            EXPECT_LT(bar->value(), before);
    }
}

// With a status of two lines at the foot of the view, the button the
// keyboard is on shows whole above it at every step of Down through the
// list, and of Up back.
TEST_F(ProtectedFilesPageTest, TheKeyboardNeverStaysUnderTheStatusAtTheFoot)
{
    storeInventory(longList(80));
    ContentView &window = view();
    window.resize(ContentView::minimumWindowWidth, ContentView::minimumWindowHeight);
    ProtectedFilesPage *page = filesPage();
    ProtectedFilesList *list = page->list();
    auto *column = window.findChild<DetailColumn *>();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    column->verticalScrollBar()->setValue(0);
    view().vault().setStatusMessage(twoLineStatus);
    ASSERT_TRUE(waitUntil([&] { return footStrip(column) && statusInSight(page->statusLine()); }));
    ASSERT_GT(page->statusLine()->height(), 2 * page->statusLine()->fontMetrics().height() - 4)
        << "the status takes two lines";

    page->protectButton()->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(page->protectButton(), Qt::Key_Tab);
    int covered = 0;
    for (int step = 0; step < 119; ++step) {
        if (step > 0)
            QTest::keyClick(list, step < 60 ? Qt::Key_Down : Qt::Key_Up);
        QCoreApplication::processEvents();
        ASSERT_TRUE(list->hasFocus());
        const int row = step < 60 ? step : 118 - step;
        ASSERT_EQ(list->focusedButton().row, row);
        const QRect button = list->buttonRect(row, 0);
        const QRect inView(list->viewport()->mapTo(column->viewport(), button.topLeft()), button.size());
        EXPECT_TRUE(column->viewport()->rect().contains(inView)) << "row " << row;
        if (QWidget *strip = footStrip(column)) {
            ++covered;
            EXPECT_LE(inView.bottom(), strip->geometry().top() - column->viewport()->y() - 1) << "row " << row;
        }
    }
    EXPECT_GT(covered, 50) << "the strip stood at the foot while the keyboard went down";

    // The pointer pressing the part of a button that shows above the strip
    // gives it the focus where it is: nothing moves under the pointer.
    page->protectButton()->setFocus(Qt::OtherFocusReason);
    QWidget *strip = footStrip(column);
    ASSERT_NE(strip, nullptr);
    const int stripTop = strip->geometry().top() - column->viewport()->y();
    constexpr int row = 8;
    QScrollBar *bar = column->verticalScrollBar();
    const auto buttonInView = [&] {
        const QRect button = list->buttonRect(row, 1);
        return QRect(list->viewport()->mapTo(column->viewport(), button.topLeft()), button.size());
    };
    bar->setValue(bar->value() + buttonInView().top() - (stripTop - 6));
    QCoreApplication::processEvents();
    ASSERT_EQ(buttonInView().top(), stripTop - 6);
    const int scrolled = bar->value();
    const QPoint pressAt = list->viewport()->mapFrom(column->viewport(), buttonInView().topLeft() + QPoint(8, 3));
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, pressAt);
    QCoreApplication::processEvents();
    EXPECT_TRUE(list->hasFocus());
    EXPECT_EQ(list->focusedButton(), (ProtectedFilesDelegate::RowButton { row, 1 }));
    EXPECT_EQ(bar->value(), scrolled) << "the press moved the rows";
    // Let go away from the button, so that nothing is asked of the phone.
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, list->buttonRect(row, 0).topLeft() - QPoint(20, 0));
}

// Minimising the window and bringing it back keeps the status in sight;
// a status gone meanwhile is gone from the foot of the view too.
TEST_F(ProtectedFilesPageTest, TheStatusAtTheFootComesBackWithTheWindow)
{
    storeInventory(longList(60));
    ContentView &window = view();
    ProtectedFilesPage *page = filesPage();
    auto *column = window.findChild<DetailColumn *>();
    QScrollBar *bar = column->verticalScrollBar();
    bar->setValue(0);
    view().vault().setStatusMessage(QStringLiteral("선택한 위치에 파일을 복원했습니다."));
    ASSERT_TRUE(waitUntil([&] { return statusInSight(page->statusLine()); }));
    ASSERT_FALSE(statusAtItsPlace(page->statusLine(), column));

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        window.showMinimized();
        ASSERT_TRUE(waitUntil([&] { return window.isMinimized(); }));
        spin(std::chrono::milliseconds(20));
        window.showNormal();
        ASSERT_TRUE(waitUntil([&] { return !window.isMinimized(); }));
        EXPECT_TRUE(waitUntil([&] { return statusInSight(page->statusLine()); }));
        EXPECT_EQ(bar->value(), 0);
    }
    // A status that goes while the window is minimised takes its strip along.
    window.showMinimized();
    ASSERT_TRUE(waitUntil([&] { return window.isMinimized(); }));
    view().vault().setStatusMessage(std::nullopt);
    spin(std::chrono::milliseconds(20));
    window.showNormal();
    ASSERT_TRUE(waitUntil([&] { return !window.isMinimized(); }));
    spin(std::chrono::milliseconds(30));
    EXPECT_EQ(footStrip(column), nullptr);
    EXPECT_FALSE(page->statusLine()->isVisible());
}

// In a long list a click on a row in the middle, the restore it starts and
// the status that reports it move nothing: the first click gives the list
// the focus on the clicked button where it is, the rows in view and the
// scroll position stay, and the status shows at the foot of the view.
TEST_F(ProtectedFilesPageTest, AClickAndItsStatusMoveNothingInALongList)
{
    ContentView &first = signedInView();
    const QByteArray content("the figures\n");
    const QString original = userFile(QStringLiteral("middle.txt"), content);
    protectThroughPage(filesPage(), original);
    ASSERT_EQ(first.vault().records().size(), 1);
    // The protected file in the middle of 280, newest first.
    constexpr int middle = 140;
    const ProtectedFileRecord real = first.vault().records().front();
    storeListAround(real, 280, middle);
    restart();
    ContentView &window = signedInView();
    window.resize(ContentView::minimumWindowWidth, ContentView::minimumWindowHeight);
    ProtectedFilesPage *page = filesPage();
    ProtectedFilesList *list = page->list();
    ASSERT_EQ(page->entries()->rowCount(), 280);
    auto *column = window.findChild<DetailColumn *>();
    QScrollBar *bar = column->verticalScrollBar();
    const QRect button = list->buttonRect(middle, 1);
    bar->setValue(list->viewport()->mapTo(column->widget(), button.center()).y() - column->viewport()->height() / 2);
    QCoreApplication::processEvents();
    const int scrolled = bar->value();
    ASSERT_GT(scrolled, 0);
    ASSERT_FALSE(list->hasFocus());

    // What lies under a point of the view, by its title.
    const auto titleAt = [&](const QPoint &inView) {
        const int row = list->indexAt(list->viewport()->mapFrom(column->viewport(), inView)).row();
        return row < 0 ? QString() : page->entries()->title(row);
    };
    const QPoint pointer = list->viewport()->mapTo(column->viewport(), button.center());
    const QPoint above = pointer - QPoint(0, 3 * list->rowHeight());
    ASSERT_EQ(titleAt(pointer), QStringLiteral("middle.txt"));
    ASSERT_EQ(titleAt(above), QStringLiteral("file-137.txt"));

    installation.dialogs.answerSave(original);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, button.center());
    EXPECT_EQ(bar->value(), scrolled) << "the click scrolled";
    EXPECT_EQ(titleAt(pointer), QStringLiteral("middle.txt"));
    EXPECT_EQ(list->focusedButton(), (ProtectedFilesDelegate::RowButton { middle, 1 }));
    ASSERT_TRUE(waitUntil([&] { return sheetOpen(); }));
    EXPECT_EQ(account.approval(account.lastApprovalId())->displayName, QStringLiteral("middle.txt"));

    phoneDecides(QStringLiteral("APPROVED"));
    ASSERT_TRUE(waitUntil([&] { return page->entries()->rowCount() == 279; }));
    EXPECT_EQ(readFile(original), content);
    EXPECT_TRUE(waitUntil([&] { return statusInSight(page->statusLine()); })) << "the restore's status shows";
    spin(std::chrono::milliseconds(30));
    EXPECT_EQ(bar->value(), scrolled) << "the status scrolled";
    EXPECT_EQ(titleAt(above), QStringLiteral("file-137.txt"));
    EXPECT_EQ(titleAt(pointer), QStringLiteral("file-141.txt")) << "the next file took the restored one's place";
}

// Restoring the last entry by keyboard leaves the keyboard in the page, on
// its first control, not out in the sidebar.
TEST_F(ProtectedFilesPageTest, RestoringTheLastEntryByKeyboardKeepsTheFocusInThePage)
{
    ContentView &window = signedInView();
    ProtectedFilesPage *page = filesPage();
    const QString original = userFile(QStringLiteral("last.txt"), "the last one\n");
    protectThroughPage(page, original);
    ASSERT_EQ(page->entries()->rowCount(), 1);
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    page->protectButton()->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(page->protectButton(), Qt::Key_Tab);
    ASSERT_TRUE(page->list()->hasFocus());
    QTest::keyClick(page->list(), Qt::Key_Right);

    installation.dialogs.answerSave(original);
    QTest::keyClick(page->list(), Qt::Key_Space);
    phoneDecides(QStringLiteral("APPROVED"));
    ASSERT_TRUE(waitUntil([&] { return page->entries()->rowCount() == 0; }));
    EXPECT_TRUE(page->emptyState()->isVisible());
    EXPECT_EQ(window.focusWidget(), page->protectButton());
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_TRUE(page->protectButton()->hasFocus());
}

TEST_F(ProtectedFilesPageTest, HeaderAndEmptyStateFollowTheLanguage)
{
    ProtectedFilesPage *page = filesPage();
    for (AppLanguage language : allAppLanguages) {
        view().setLanguageCode(rawValue(language));
        const UIText text(language);
        EXPECT_EQ(page->titleLabel()->text(), text.t(u"protected"));
        EXPECT_EQ(page->protectButton()->text(), text.t(u"protect"));
        EXPECT_EQ(page->emptyState()->findChild<QLabel *>(QStringLiteral("protectedFilesEmptyText"))->text(),
            text.t(u"noProtected"));
    }
}

TEST(VaultPhoneSymbolsTest, SymbolsOfThesePagesResolveOnThisMachine)
{
    AppIcons::installThemePaths();
    for (const char *symbol :
        { "lock.doc", "plus", "shield.lefthalf.filled", "iphone.and.arrow.forward", "checkmark.seal.fill" })
        EXPECT_FALSE(AppIcons::symbol(QString::fromLatin1(symbol), Qt::black).isNull()) << symbol;
}
