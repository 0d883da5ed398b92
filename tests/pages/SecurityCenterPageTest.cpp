// The Security centre: the e-mail form and the verified view, the protection
// label's colour, the device-status line, the live register/replace title and
// what each button starts, against the loopback account and MFA service.

#include "VaultPhoneFixture.h"

#include "ui/PhraseTranslator.h"
#include "ui/SymbolLabel.h"
#include "ui/UIText.h"

#include <QAccessible>
#include <QSignalSpy>

#include <functional>

using namespace holm;
using namespace holm::test;

namespace {

class SecurityCenterPageTest : public VaultPhoneFixture { };

const QColor kGreen = QColor::fromRgbF(0.204f, 0.78f, 0.349f);
const QColor kOrange = QColor::fromRgbF(1.0f, 0.584f, 0.0f);

QColor textColour(QWidget *widget)
{
    return widget->palette().color(QPalette::WindowText);
}

} // namespace

TEST_F(SecurityCenterPageTest, StateFollowsVerificationAndBoundPhones)
{
    struct Case {
        const char *name;
        bool signedIn;
        int64_t phones;
        QColor label;
        QString deviceLine;
        const char16_t *pairingTitle;
        bool replacement;
    };
    const QList<Case> cases {
        { "before verification", false, 0, kOrange, {}, nullptr, false },
        { "verified, no phone", true, 0, kOrange, QStringLiteral("기기 상태: 모바일 0대 결합"), u"registerPhone",
            false },
        { "verified, two phones", true, 2, kGreen, QStringLiteral("기기 상태: 모바일 2대 결합"), u"replacePhone",
            true },
    };
    const UIText ko(AppLanguage::ko);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ContentView &window = c.signedIn ? signedInView(c.phones) : view();
        SecurityCenterPage *page = securityPage();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->emailForm()->isVisible(), !c.signedIn);
        EXPECT_EQ(page->verifiedView()->isVisible(), c.signedIn);
        EXPECT_EQ(textColour(page->protectionLabel()), c.label);
        EXPECT_EQ(page->statusLine()->text(), window.approval().statusMessage()) << "the client's text, always shown";
        if (c.signedIn) {
            EXPECT_EQ(page->deviceStatusLine()->text(), c.deviceLine);
            EXPECT_EQ(page->registerButton()->text(), ko.t(c.pairingTitle));
            // Its task asks for a pairing that replaces the phone exactly when one is bound.
            click(page->registerButton());
            ASSERT_TRUE(waitUntil([&] { return !account.lastPairingId().isEmpty() && sheetOpen(); }));
            EXPECT_EQ(account.pairing(account.lastPairingId())->replacement, c.replacement);
            EXPECT_EQ(account.pairing(account.lastPairingId())->purpose, QStringLiteral("PHONE_PAIRING"));
            window.approval().resetPairingState();
            ASSERT_TRUE(waitUntil([&] { return !sheetOpen(); }));
        } else {
            EXPECT_EQ(page->statusLine()->text(), QStringLiteral("이메일 추가 인증이 필요합니다."));
            EXPECT_EQ(page->emailField()->placeholderText(), ko.t(u"registeredEmail"));
            EXPECT_EQ(page->codeField()->placeholderText(), ko.t(u"emailCode"));
            EXPECT_EQ(page->codeField()->echoMode(), QLineEdit::Password);
        }
        closeView();
        installation.keychain.remove(QStringLiteral("com.kestrune.holmcrest.account"), QStringLiteral("session-token"));
    }
}

TEST_F(SecurityCenterPageTest, EnglishTranslatesTitlesButKeepsTheKoreanLabelAndNote)
{
    setLanguage("en");
    signedInView(1);
    SecurityCenterPage *page = securityPage();
    EXPECT_EQ(page->titleLabel()->text(), QStringLiteral("Security center"));
    EXPECT_EQ(page->refreshButton()->text(), QStringLiteral("Refresh phone status"));
    EXPECT_EQ(page->registerButton()->text(), QStringLiteral("Replace this Mac's phone"));
    EXPECT_EQ(page->migrateButton()->text(), QStringLiteral("Move to a new Mac"));
    EXPECT_EQ(page->protectionLabel()->text(), QStringLiteral("등록 휴대폰 승인 보호"));
    EXPECT_EQ(page->protectionNote()->text(),
        QStringLiteral("보호 문서의 열람·복원·클로킹 해제는 등록한 휴대폰의 승인을 거쳐 처리합니다."));
    EXPECT_EQ(page->deviceStatusLine()->text(), QStringLiteral("Device status: 1 mobile device(s) bound"));
    EXPECT_EQ(page->statusLine()->text(), holm::tr(view().approval().statusMessage(), AppLanguage::en));
}

TEST_F(SecurityCenterPageTest, FieldsAreTheClientsEmailAndCodeBothWays)
{
    SecurityCenterPage *page = securityPage();
    QTest::keyClicks(page->emailField(), QStringLiteral("me@example.org"));
    EXPECT_EQ(view().approval().email(), QStringLiteral("me@example.org"));
    QTest::keyClicks(page->codeField(), QStringLiteral("123456"));
    EXPECT_EQ(view().approval().code(), QStringLiteral("123456"));
    view().approval().setEmail(QStringLiteral("other@example.org"));
    EXPECT_EQ(page->emailField()->text(), QStringLiteral("other@example.org"));
    // Return in a field starts nothing.
    account.clearRequests();
    QTest::keyClick(page->codeField(), Qt::Key_Return);
    QTest::keyClick(page->emailField(), Qt::Key_Return);
    spin(std::chrono::milliseconds(100));
    EXPECT_TRUE(account.requests().isEmpty());
}

// A screen reader or another assistive tool writes a field through its
// accessible interface, which sets the text as a program does; what it wrote
// must reach the client and survive the page's next redraw.
TEST_F(SecurityCenterPageTest, FieldsTakeTextSetThroughTheAccessibleInterface)
{
    struct Case {
        const char *name;
        std::function<void(QAccessibleInterface *, const QString &)> write;
    };
    const QList<Case> cases {
        { "value", [](QAccessibleInterface *field, const QString &text) { field->setText(QAccessible::Value, text); } },
        { "editable text",
            [](QAccessibleInterface *field, const QString &text) {
                ASSERT_NE(field->editableTextInterface(), nullptr);
                field->editableTextInterface()->insertText(0, text);
            } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ContentView &window = view();
        SecurityCenterPage *page = securityPage();
        QAccessibleInterface *email = QAccessible::queryAccessibleInterface(page->emailField());
        QAccessibleInterface *code = QAccessible::queryAccessibleInterface(page->codeField());
        ASSERT_NE(email, nullptr);
        ASSERT_NE(code, nullptr);
        QSignalSpy emailChanges(&window.approval(), &WebAuthnApprovalService::emailChanged);
        c.write(email, QStringLiteral("me@example.org"));
        c.write(code, QStringLiteral("123456"));
        EXPECT_EQ(window.approval().email(), QStringLiteral("me@example.org"));
        EXPECT_EQ(window.approval().code(), QStringLiteral("123456"));
        EXPECT_EQ(emailChanges.size(), 1) << "the redraw that follows sets nothing back";

        // The next redraw keeps what was written.
        page->render();
        EXPECT_EQ(page->emailField()->text(), QStringLiteral("me@example.org"));
        EXPECT_EQ(page->codeField()->text(), QStringLiteral("123456"));

        // "Get code" sends the address that was written.
        account.clearRequests();
        click(page->requestCodeButton());
        ASSERT_TRUE(
            waitUntil([&] { return !account.requestsTo(QStringLiteral("/v1/accounts/auth/request")).isEmpty(); }));
        EXPECT_TRUE(
            account.requestsTo(QStringLiteral("/v1/accounts/auth/request")).first().body.contains("me@example.org"));
        EXPECT_NE(window.approval().statusMessage(), QStringLiteral("이메일 주소를 확인하세요."));
        closeView();
    }
}

TEST_F(SecurityCenterPageTest, ButtonsTakeTabAndReturn)
{
    SecurityCenterPage *page = securityPage();
    // Tab walks from the e-mail field through the code field to both buttons.
    page->emailField()->setFocus(Qt::OtherFocusReason);
    QStringList order;
    QWidget *focused = page->emailField();
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(focused, Qt::Key_Tab);
        focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        order.append(focused->objectName());
    }
    EXPECT_EQ(order,
        (QStringList { QStringLiteral("emailCodeField"), QStringLiteral("requestCodeButton"),
            QStringLiteral("verifyAccountButton") }));
    // Return on the focused button presses it.
    page->emailField()->setText(QString());
    QTest::keyClicks(page->emailField(), QStringLiteral("me@example.org"));
    page->requestCodeButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(page->requestCodeButton(), Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return !account.requestsTo(QStringLiteral("/v1/accounts/auth/request")).isEmpty(); }));
}

// Verifying by keyboard hides the form with the focused Verify button: the
// focus goes on to the first control of the verified view, not out of the page.
TEST_F(SecurityCenterPageTest, KeyboardFocusStaysInThePageWhenTheFormGoes)
{
    ContentView &window = view();
    SecurityCenterPage *page = securityPage();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QWidget *focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        QTest::keyClick(focused, key, modifiers);
    };
    page->emailField()->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(page->emailField(), QStringLiteral("me@example.org"));
    press(Qt::Key_Tab);
    press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), page->requestCodeButton());
    press(Qt::Key_Space);
    ASSERT_TRUE(
        waitUntil([&] { return page->statusLine()->text().startsWith(QStringLiteral("인증번호를 보냈습니다.")); }));
    press(Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), page->codeField());
    QTest::keyClicks(page->codeField(), account.acceptedCode);
    press(Qt::Key_Tab);
    press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), page->verifyButton());
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return page->verifiedView()->isVisible(); }));
    EXPECT_EQ(QApplication::focusWidget(), page->refreshButton());
}

TEST_F(SecurityCenterPageTest, RefreshShowsTheServicesCount)
{
    ContentView &window = signedInView(1);
    SecurityCenterPage *page = securityPage();
    account.boundDeviceCount = 2;
    click(page->refreshButton());
    ASSERT_TRUE(waitUntil([&] { return window.approval().boundPhoneCount() == 2; }));
    EXPECT_EQ(page->deviceStatusLine()->text(), QStringLiteral("기기 상태: 모바일 2대 결합"));
    EXPECT_EQ(page->statusLine()->text(), QStringLiteral("결박 휴대폰 2대"));
}

TEST_F(SecurityCenterPageTest, MoveToANewComputerBeforeVerificationOnlySaysSo)
{
    ContentView &window = view();
    SecurityCenterPage *page = securityPage();
    // The migrate button is part of the verified view; its call refuses an unverified account.
    window.callApproval([](WebAuthnApprovalService &client) { client.startDeviceMigration(); });
    EXPECT_EQ(page->statusLine()->text(), QStringLiteral("먼저 이메일 추가 인증을 완료하세요."));
    EXPECT_FALSE(window.approval().approvalTask().isValid());
}
