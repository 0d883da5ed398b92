// The phone sheet's body: what shows in each state of a pairing or an
// approval, the QR code's size and hard edges, the translated title and
// status, the untranslated code and the two cancel paths.

#include "VaultPhoneFixture.h"

#include "ui/PhraseTranslator.h"
#include "ui/UIText.h"

#include "support/AccessibleEventLog.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QImage>
#include <QLayout>
#include <QScrollArea>
#include <QWindow>

using namespace holm;
using namespace holm::test;

namespace {

class ApprovalSheetViewTest : public VaultPhoneFixture {
protected:
    void startPairing(ContentView &window)
    {
        window.startActionTask([](PageHost &root) -> QCoro::Task<> {
            QCoro::Task<> pairing = root.approval().startPhonePairing(false, QStringLiteral("PHONE_PAIRING"));
            co_await pairing;
        });
        ASSERT_TRUE(waitUntil([&] { return sheetOpen(); }));
    }
};

// Every pixel of the drawn code is black or white: no smoothing between modules.
bool hasHardEdges(const QPixmap &pixmap)
{
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int grey = qGray(line[x]);
            if (grey != 0 && grey != 255)
                return false;
        }
    }
    return true;
}

} // namespace

TEST_F(ApprovalSheetViewTest, ContentFollowsThePairingState)
{
    struct Case {
        const char *name;
        std::optional<FakeAccountServer::ScanScript> scan;
        bool startsPairing;
        bool qr;
        bool confirmation;
        QString code;
    };
    const QList<Case> cases {
        { "no link: no QR and no placeholder", std::nullopt, false, false, false, {} },
        { "pairing opened", std::nullopt, true, true, false, {} },
        { "awaiting confirmation without a code", FakeAccountServer::ScanScript { 1, std::nullopt }, true, true, false,
            {} },
        { "awaiting confirmation with a code, shown as sent",
            FakeAccountServer::ScanScript { 1, QStringLiteral("048213") }, true, true, true, QStringLiteral("048213") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        account.scanOnPoll = c.scan;
        ContentView &window = signedInView(0);
        // A body of its own, so the state without a link can be seen too.
        ApprovalSheetView body(window);
        body.resize(374, 600);
        body.show();
        if (c.startsPairing) {
            startPairing(window);
            if (c.scan) {
                ASSERT_TRUE(waitUntil([&] { return window.approval().pairingAwaitingConfirmation(); }));
            }
        }
        EXPECT_EQ(body.qrCode()->isVisible(), c.qr);
        EXPECT_EQ(body.confirmationBlock()->isVisible(), c.confirmation);
        EXPECT_TRUE(body.titleLabel()->isVisible());
        EXPECT_EQ(body.guideLabel()->text(), UIText(AppLanguage::ko).t(u"qrGuide"));
        EXPECT_EQ(body.statusLine()->text(), window.approval().statusMessage());
        EXPECT_TRUE(body.cancelButton()->isVisible());
        if (c.confirmation) {
            EXPECT_EQ(body.codeLabel()->text(), c.code);
        }
        if (c.qr) {
            EXPECT_EQ(body.qrCode()->size(), QSize(300, 300));
            const QPixmap pixmap = body.qrCode()->pixmap();
            EXPECT_EQ(pixmap.deviceIndependentSize().toSize(), QSize(300, 300));
            EXPECT_TRUE(hasHardEdges(pixmap));
        }
        window.approval().resetPairingState();
        EXPECT_FALSE(body.qrCode()->isVisible()) << "the code goes with the link";
        EXPECT_FALSE(body.confirmationBlock()->isVisible());
        closeView();
    }
}

TEST_F(ApprovalSheetViewTest, AnActionsApprovalShowsNoConfirmationAndFitsTheSheet)
{
    storeInventory({ protectedRecord(QStringLiteral("report.pdf")) });
    ContentView &window = signedInView();
    clickRowButton(filesPage(), 0, 0);
    ASSERT_TRUE(waitUntil([&] { return sheetOpen(); }));
    ApprovalSheetView *body = sheetBody();
    EXPECT_EQ(body->titleLabel()->text(), UIText(AppLanguage::ko).t(u"view"));
    EXPECT_TRUE(body->qrCode()->isVisible());
    EXPECT_EQ(body->statusLine()->text(), QStringLiteral("휴대폰으로 QR을 읽고 승인하세요."));
    EXPECT_FALSE(body->confirmationBlock()->isVisible());

    // 430 wide, at least 470 high, and every part inside it.
    SheetDialog *sheet = window.approvalSheet();
    EXPECT_EQ(sheet->width(), 430);
    EXPECT_GE(sheet->height(), 470);
    for (QWidget *part :
        std::initializer_list<QWidget *> { body->titleLabel(), body->qrCode(), body->cancelButton() }) {
        const QRect inSheet(part->mapTo(sheet, QPoint(0, 0)), part->size());
        EXPECT_TRUE(sheet->rect().contains(inSheet)) << part->objectName().toStdString();
    }
    window.approval().resetPairingState();
}

// Content shorter than the sheet, as without a QR code, stands in the
// sheet's middle, not at its top with the empty space below.
TEST_F(ApprovalSheetViewTest, ContentShorterThanTheSheetStandsInItsMiddle)
{
    storeInventory({ protectedRecord(QStringLiteral("report.pdf")) });
    ContentView &window = signedInView();
    clickRowButton(filesPage(), 0, 0);
    ASSERT_TRUE(waitUntil([&] { return sheetOpen(); }));
    SheetDialog *sheet = window.approvalSheet();
    ApprovalSheetView *body = sheetBody();
    // As without a link: no QR code, and the sheet at its least height, which
    // is more than the rest needs.
    body->qrCode()->hide();
    sheet->resize(430, 470);
    const auto gaps = [&] {
        const QRect inSheet(body->mapTo(sheet, QPoint(0, 0)), body->size());
        return std::pair { inSheet.top(), sheet->height() - 1 - inSheet.bottom() };
    };
    // Well below the sheet's padding of 28, with as much room below as above.
    const bool centred = waitUntil([&] {
        const auto [above, below] = gaps();
        return above > 28 + 100 && std::abs(above - below) <= 1;
    });
    EXPECT_TRUE(centred) << "above " << gaps().first << ", below " << gaps().second;
    EXPECT_EQ(sheet->height(), 470);
    window.approval().resetPairingState();
}

TEST_F(ApprovalSheetViewTest, TitleAndStatusAreTranslatedTheCodeIsNot)
{
    setLanguage("en");
    account.scanOnPoll = FakeAccountServer::ScanScript { 1, QStringLiteral("가나1234") };
    ContentView &window = signedInView(0);
    startPairing(window);
    ASSERT_TRUE(waitUntil([&] { return sheetBody()->confirmationBlock()->isVisible(); }));
    ApprovalSheetView *body = sheetBody();
    EXPECT_EQ(body->titleLabel()->text(), QStringLiteral("Register phone to this Mac"));
    EXPECT_EQ(body->statusLine()->text(),
        QStringLiteral("Confirm that the code matches your phone, then complete registration."));
    EXPECT_EQ(body->codeLabel()->text(), QStringLiteral("가나1234"));
    EXPECT_EQ(body->refuseButton()->text(), QStringLiteral("Cancel"));
    // A Korean status goes through the phrase table, in the language of the moment.
    window.setLanguageCode(QStringLiteral("ja"));
    click(body->refuseButton());
    ASSERT_TRUE(waitUntil(
        [&] { return window.approval().statusMessage() == QStringLiteral("휴대폰 등록이 취소되었습니다."); }));
    EXPECT_EQ(body->statusLine()->text(), holm::tr(QStringLiteral("휴대폰 등록이 취소되었습니다."), AppLanguage::ja));
    EXPECT_EQ(body->refuseButton()->text(), UIText(AppLanguage::ja).t(u"cancel"));
}

TEST_F(ApprovalSheetViewTest, RefusingKeepsTheSheetTheLastCancelClosesItWithoutTheServer)
{
    account.scanOnPoll = FakeAccountServer::ScanScript { 1, QStringLiteral("482913") };
    ContentView &window = signedInView(0);
    startPairing(window);
    ASSERT_TRUE(waitUntil([&] { return sheetBody()->confirmationBlock()->isVisible(); }));
    ApprovalSheetView *body = sheetBody();
    const QString pairingId = account.lastPairingId();

    click(body->refuseButton());
    ASSERT_TRUE(
        waitUntil([&] { return body->statusLine()->text() == QStringLiteral("휴대폰 등록이 취소되었습니다."); }));
    const QList<FakeAccountRequest> confirms
        = account.requestsTo(QStringLiteral("/v1/mfa/pair/sessions/") + pairingId + QStringLiteral("/confirm"));
    ASSERT_EQ(confirms.size(), 1);
    EXPECT_EQ(confirms.front().json().as_object().at("confirmed").as_bool(), false);
    EXPECT_TRUE(sheetOpen()) << "a refusal leaves the sheet open";

    account.clearRequests();
    struct Path {
        const char *name;
        std::function<void()> cancel;
    };
    const auto returnOnCancel = [&] {
        QPushButton *cancel = sheetBody()->cancelButton();
        cancel->setFocus(Qt::TabFocusReason);
        QTest::keyClick(cancel, Qt::Key_Return);
    };
    for (const Path &path : { Path { "cancel button", [&] { click(sheetBody()->cancelButton()); } },
             Path { "Return on the cancel button", returnOnCancel },
             Path { "Escape", [&] { QTest::keyClick(window.approvalSheet(), Qt::Key_Escape); } } }) {
        SCOPED_TRACE(path.name);
        if (!sheetOpen())
            startPairing(window);
        account.clearRequests();
        path.cancel();
        EXPECT_TRUE(waitUntil([&] { return !sheetOpen(); }));
        EXPECT_FALSE(window.approval().approvalPresented());
        spin(std::chrono::milliseconds(1200));
        EXPECT_TRUE(account.requests().isEmpty()) << "closing contacts no one, and the poll has stopped";
    }
}

// A screen reader hears which sheet opened, every change of its state on the
// control it is on, and lands on the pairing code when the code appears.
TEST_F(ApprovalSheetViewTest, SheetIsNamedByItsTitleAndAnnouncesEachChange)
{
    account.scanOnPoll = FakeAccountServer::ScanScript { 1, QStringLiteral("482913") };
    ContentView &window = signedInView(0);
    AccessibleEventLog log;
    startPairing(window);
    SheetDialog *sheet = window.approvalSheet();
    ApprovalSheetView *body = sheetBody();
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    QAccessibleInterface *sheetIface = QAccessible::queryAccessibleInterface(sheet);
    ASSERT_NE(sheetIface, nullptr);
    EXPECT_EQ(sheetIface->role(), QAccessible::Dialog);
    EXPECT_EQ(sheetIface->text(QAccessible::Name), QStringLiteral("이 Mac에 휴대폰 등록"));
    // Whatever holds the focus tells the sheet's current state, whichever it
    // is by now (the server may not have opened the session yet).
    QAccessibleInterface *focused = QAccessible::queryAccessibleInterface(sheet->focusWidget());
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->text(QAccessible::Description), body->statusLine()->text());
    EXPECT_FALSE(focused->text(QAccessible::Description).isEmpty());

    // The code appears: the focus moves to it, and it is read with what to do.
    ASSERT_TRUE(waitUntil([&] { return body->confirmationBlock()->isVisible(); }));
    EXPECT_EQ(sheet->focusWidget(), body->codeLabel());
    EXPECT_FALSE(log.of(QAccessible::Focus, body->codeLabel()).isEmpty());
    QAccessibleInterface *code = QAccessible::queryAccessibleInterface(body->codeLabel());
    EXPECT_EQ(code->text(QAccessible::Name), QStringLiteral("482913"));
    EXPECT_EQ(code->text(QAccessible::Description),
        QStringLiteral("휴대폰과 같은 인증번호인지 확인한 뒤 등록을 확정하세요."));
    // Tab goes on to the two new buttons.
    QTest::keyClick(body->codeLabel(), Qt::Key_Tab);
    EXPECT_EQ(sheet->focusWidget(), body->refuseButton());

    // The refusal's answer reaches the focused control as a description change.
    log.clear();
    QTest::keyClick(body->refuseButton(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil(
        [&] { return window.approval().statusMessage() == QStringLiteral("휴대폰 등록이 취소되었습니다."); }));
    const QList<AccessibleEventLog::Entry> told = log.of(QAccessible::DescriptionChanged, sheet->focusWidget());
    ASSERT_FALSE(told.isEmpty());
    EXPECT_EQ(told.last().description, QStringLiteral("휴대폰 등록이 취소되었습니다."));

    // The sheet's name follows its title into another language, and the change is told.
    log.clear();
    window.setLanguageCode(QStringLiteral("en"));
    EXPECT_EQ(sheetIface->text(QAccessible::Name), QStringLiteral("Register phone to this Mac"));
    EXPECT_FALSE(log.of(QAccessible::NameChanged, sheet).isEmpty());
}

// The code takes the focus so that a screen reader reads it, but it is no
// field to type into: with the focus it is drawn exactly as without, with no
// text cursor after the digits.
TEST_F(ApprovalSheetViewTest, TheFocusedCodeDrawsNoCaret)
{
    account.scanOnPoll = FakeAccountServer::ScanScript { 1, QStringLiteral("482913") };
    ContentView &window = signedInView(0);
    startPairing(window);
    SheetDialog *sheet = window.approvalSheet();
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    ASSERT_TRUE(waitUntil([&] { return sheetBody()->confirmationBlock()->isVisible(); }));
    ApprovalSheetView *body = sheetBody();
    QLabel *code = body->codeLabel();
    ASSERT_TRUE(code->hasFocus());

    body->refuseButton()->setFocus(Qt::TabFocusReason);
    const QImage without = code->grab().toImage();
    code->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(code->hasFocus());
    EXPECT_EQ(code->grab().toImage(), without);
    // Still on the keyboard's way: Shift+Tab from the first button leads back.
    body->refuseButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(body->refuseButton(), Qt::Key_Backtab);
    EXPECT_TRUE(code->hasFocus());
}

TEST_F(ApprovalSheetViewTest, SheetButtonsTakeTabAndReturn)
{
    account.scanOnPoll = FakeAccountServer::ScanScript { 1, QStringLiteral("482913") };
    ContentView &window = signedInView(0);
    startPairing(window);
    ASSERT_TRUE(waitUntil([&] { return sheetBody()->confirmationBlock()->isVisible(); }));
    ApprovalSheetView *body = sheetBody();
    for (QPushButton *button : { body->refuseButton(), body->confirmButton(), body->cancelButton() })
        EXPECT_TRUE(button->focusPolicy() & Qt::TabFocus) << button->objectName().toStdString();
    body->confirmButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(body->confirmButton(), Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return !sheetOpen(); })) << "confirmed: bound, the sheet closes";
    EXPECT_TRUE(waitUntil([&] { return window.approval().boundPhoneCount() == 1; }));
}

// In every language the sheet shows all of a pairing that waits for its code
// (QR code, status, code and three buttons) without clipping or overlap.
TEST_F(ApprovalSheetViewTest, PairingWithItsCodeFitsInEveryLanguage)
{
    account.scanOnPoll = FakeAccountServer::ScanScript { 1, QStringLiteral("482913") };
    ContentView &window = signedInView(1);
    startPairing(window);
    ASSERT_TRUE(waitUntil([&] { return sheetBody()->confirmationBlock()->isVisible(); }));
    SheetDialog *sheet = window.approvalSheet();
    ApprovalSheetView *body = sheetBody();
    for (AppLanguage language : allAppLanguages) {
        SCOPED_TRACE(rawValue(language).toStdString());
        window.setLanguageCode(rawValue(language));
        QCoreApplication::processEvents();
        EXPECT_EQ(sheet->width(), 430);
        QList<QRect> placed;
        for (QWidget *part : std::initializer_list<QWidget *> { body->titleLabel(), body->guideLabel(), body->qrCode(),
                 body->statusLine(), body->codeLabel(), body->refuseButton(), body->confirmButton(),
                 body->cancelButton() }) {
            const QRect inSheet(part->mapTo(sheet, QPoint(0, 0)), part->size());
            EXPECT_TRUE(sheet->rect().contains(inSheet)) << part->objectName().toStdString();
            EXPECT_GE(part->height(), part->heightForWidth(part->width()) > 0 ? part->heightForWidth(part->width()) : 0)
                << part->objectName().toStdString() << " has the height its text needs";
            for (const QRect &other : placed)
                EXPECT_FALSE(inSheet.intersects(other)) << part->objectName().toStdString() << " overlaps";
            placed.append(inSheet);
        }
    }
}

namespace {

// A key as the window system delivers it: to the window that has the
// keyboard, and there to its focused control.
void press(Qt::Key key)
{
    QWindow *keyboard = QGuiApplication::focusWindow();
    ASSERT_NE(keyboard, nullptr) << "no window has the keyboard";
    QTest::keyClick(keyboard, key);
}

} // namespace

// The code takes the focus by itself when the phone has scanned, whatever
// the user was pressing just then; Return or Enter there answers nothing.
// Only the confirm button, once the keyboard is on it, takes Return; the
// refusal takes Space or a click, never Return.
TEST_F(ApprovalSheetViewTest, ReturnNeverRefusesAPairingAndConfirmsOnlyFromItsButton)
{
    account.scanOnPoll = FakeAccountServer::ScanScript { 1, QStringLiteral("482913") };
    ContentView &window = signedInView(0);
    QStringList statuses;
    QObject::connect(&window.approval(), &WebAuthnApprovalService::statusMessageChanged, &window,
        [&] { statuses.append(window.approval().statusMessage()); });
    startPairing(window);
    SheetDialog *sheet = window.approvalSheet();
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    ASSERT_TRUE(waitUntil([&] { return sheetBody()->confirmationBlock()->isVisible(); }));
    ApprovalSheetView *body = sheetBody();
    ASSERT_EQ(QGuiApplication::focusWindow(), sheet->windowHandle());
    ASSERT_TRUE(body->codeLabel()->hasFocus());
    const QString confirmPath
        = QStringLiteral("/v1/mfa/pair/sessions/") + account.lastPairingId() + QStringLiteral("/confirm");

    press(Qt::Key_Return);
    press(Qt::Key_Enter);
    press(Qt::Key_Tab);
    ASSERT_TRUE(body->refuseButton()->hasFocus());
    press(Qt::Key_Return);
    press(Qt::Key_Enter);
    spin(std::chrono::milliseconds(100));
    EXPECT_TRUE(account.requestsTo(confirmPath).isEmpty()) << "Return answered the pairing";
    EXPECT_TRUE(sheetOpen());
    EXPECT_TRUE(body->confirmationBlock()->isVisible());

    press(Qt::Key_Tab);
    ASSERT_TRUE(body->confirmButton()->hasFocus());
    press(Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return !sheetOpen(); })) << "confirmed: bound, the sheet closes";
    EXPECT_TRUE(waitUntil([&] { return window.approval().boundPhoneCount() == 1; }));
    const QList<FakeAccountRequest> confirms = account.requestsTo(confirmPath);
    ASSERT_EQ(confirms.size(), 1);
    EXPECT_EQ(confirms.front().json().as_object().at("confirmed").as_bool(), true);
    EXPECT_FALSE(statuses.contains(QStringLiteral("휴대폰 등록이 취소되었습니다.")));
}

// The sheet has no default button: neither the refusal nor the last cancel
// is drawn with the frame that says Return presses it, in any language.
TEST_F(ApprovalSheetViewTest, NoButtonOfThePairingLooksLikeTheDefault)
{
    account.scanOnPoll = FakeAccountServer::ScanScript { 1, QStringLiteral("482913") };
    ContentView &window = signedInView(0);
    startPairing(window);
    SheetDialog *sheet = window.approvalSheet();
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    ASSERT_TRUE(waitUntil([&] { return sheetBody()->confirmationBlock()->isVisible(); }));
    ApprovalSheetView *body = sheetBody();
    struct Drawn {
        std::string name;
        QPushButton *button;
        QString text;
        QSize size;
        QImage shown;
    };
    QList<Drawn> drawn;
    for (AppLanguage language : allAppLanguages) {
        SCOPED_TRACE(rawValue(language).toStdString());
        window.setLanguageCode(rawValue(language));
        QCoreApplication::processEvents();
        ASSERT_TRUE(body->codeLabel()->hasFocus());
        for (QPushButton *button : sheet->findChildren<QPushButton *>())
            EXPECT_FALSE(button->isDefault()) << button->objectName().toStdString();
        for (QPushButton *button : { body->refuseButton(), body->cancelButton() }) {
            drawn.append({ rawValue(language).toStdString() + " " + button->objectName().toStdString(), button,
                button->text(), button->size(), button->grab().toImage() });
        }
    }
    // The same button beside it, once as an ordinary and once as the default
    // button: the sheet's must look like the ordinary one. The twins come
    // after every look was taken, as a default twin takes the sheet's default.
    for (const Drawn &d : drawn) {
        SCOPED_TRACE(d.name);
        QPushButton twin(d.text, d.button->parentWidget());
        twin.setFont(d.button->font());
        twin.setAutoDefault(d.button->autoDefault());
        twin.resize(d.size);
        const QImage ordinary = twin.grab().toImage();
        twin.setDefault(true);
        const QImage asDefault = twin.grab().toImage();
        ASSERT_FALSE(ordinary == asDefault) << "the style draws the default button alike";
        EXPECT_TRUE(d.shown == ordinary) << "not drawn as an ordinary button";
        EXPECT_FALSE(d.shown == asDefault) << "drawn as the default button";
    }
}

// Escape out of the sheet over a long list gives the keyboard back to the
// row button that opened it, in view: Tab goes on to the next button and
// Space presses it. An approved restore takes its row away; the keyboard
// stays on the entry that took its place.
TEST_F(ApprovalSheetViewTest, ClosingTheSheetGivesTheKeyboardBackToTheRowThatOpenedIt)
{
    ContentView &first = signedInView();
    const QString original = userFile(QStringLiteral("middle.txt"), "the figures\n");
    protectThroughPage(filesPage(), original);
    ASSERT_EQ(first.vault().records().size(), 1);
    constexpr int middle = 40;
    const ProtectedFileRecord real = first.vault().records().front();
    storeListAround(real, 80, middle);
    restart();
    ContentView &window = signedInView();
    window.resize(ContentView::minimumWindowWidth, ContentView::minimumWindowHeight);
    ProtectedFilesPage *page = filesPage();
    ProtectedFilesList *list = page->list();
    auto *column = window.findChild<QScrollArea *>();
    ASSERT_NE(column, nullptr);
    using RowButton = ProtectedFilesDelegate::RowButton;
    const auto inView = [&](RowButton at) {
        const QRect rect = list->buttonRect(at.row, at.button);
        const QRect shown(list->viewport()->mapTo(column->viewport(), rect.topLeft()), rect.size());
        return column->viewport()->rect().contains(shown);
    };
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    page->protectButton()->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Tab);
    for (int i = 0; i < middle; ++i)
        press(Qt::Key_Down);
    ASSERT_EQ(list->focusedButton(), (RowButton { middle, 0 }));

    press(Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return sheetOpen(); }));
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == window.approvalSheet()->windowHandle(); }));
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !sheetOpen(); }));
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == list; })) << "the keyboard is nowhere";
    EXPECT_EQ(QGuiApplication::focusWindow(), window.windowHandle());
    EXPECT_EQ(list->focusedButton(), (RowButton { middle, 0 }));
    EXPECT_TRUE(inView({ middle, 0 }));

    press(Qt::Key_Tab);
    EXPECT_EQ(list->focusedButton(), (RowButton { middle, 1 }));
    EXPECT_TRUE(inView({ middle, 1 }));
    const QString before = account.lastApprovalId();
    installation.dialogs.answerSave(original);
    press(Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return account.lastApprovalId() != before; })) << "Space started nothing";
    EXPECT_EQ(account.approval(account.lastApprovalId())->action, QStringLiteral("UNPROTECT_FILE"));
    EXPECT_EQ(account.approval(account.lastApprovalId())->displayName, QStringLiteral("middle.txt"));

    phoneDecides(QStringLiteral("APPROVED"));
    ASSERT_TRUE(waitUntil([&] { return page->entries()->rowCount() == 79; }));
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == list; }));
    EXPECT_EQ(list->focusedButton(), (RowButton { middle, 1 }));
    EXPECT_EQ(page->entries()->title(middle), QStringLiteral("file-041.txt"));
    EXPECT_TRUE(inView({ middle, 1 }));
}

// A sheet that closes while another window is in front (the phone answered
// while the user was in another program) leaves that window the keyboard.
TEST_F(ApprovalSheetViewTest, ASheetClosingBehindAnotherWindowLeavesItTheKeyboard)
{
    storeInventory({ protectedRecord(QStringLiteral("report.pdf")) });
    ContentView &window = signedInView();
    clickRowButton(filesPage(), 0, 0);
    ASSERT_TRUE(waitUntil([&] { return sheetOpen(); }));
    SheetDialog *sheet = window.approvalSheet();
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));

    QWidget elsewhere;
    elsewhere.resize(200, 100);
    elsewhere.show();
    elsewhere.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    phoneDecides(QStringLiteral("REJECTED"));
    spin(std::chrono::milliseconds(50));
    EXPECT_EQ(QGuiApplication::focusWindow(), elsewhere.windowHandle());
    EXPECT_EQ(QApplication::activeWindow(), &elsewhere);
}
