#include "pages/SecurityCenterPage.h"

#include "pages/PageHost.h"
#include "pages/StatusColors.h"
#include "ui/PhraseTranslator.h"
#include "ui/StatusAnnouncement.h"
#include "ui/SymbolLabel.h"
#include "ui/ViewComponents.h"

#include "approval/WebAuthnApprovalService.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QVBoxLayout>

namespace holm {

namespace {

QPushButton *makeButton(const char *name)
{
    auto *button = new QPushButton;
    button->setObjectName(QLatin1String(name));
    button->setFont(roleFont(FontRole::body));
    // Return acts on the focused button as Space does.
    button->setAutoDefault(true);
    return button;
}

void setButtonText(QPushButton *button, const QString &text)
{
    button->setText(text);
    // Room around the label, as the desktop's regular push buttons have.
    button->setMinimumWidth(button->fontMetrics().horizontalAdvance(text) + 28);
}

QLineEdit *makeField(const char *name)
{
    auto *field = new QLineEdit;
    field->setObjectName(QLatin1String(name));
    field->setFont(roleFont(FontRole::body));
    field->setMinimumHeight(28);
    return field;
}

} // namespace

SecurityCenterPage::SecurityCenterPage(PageHost &host, QWidget *parent)
    : QWidget(parent)
    , m_host(host)
    , m_title(new SymbolLabel(
          systemFont(roleFont(FontRole::title2).pixelSize(), QFont::Bold), QStringLiteral("shield.lefthalf.filled")))
    , m_protection(new SymbolLabel(roleFont(FontRole::body), QStringLiteral("iphone.and.arrow.forward")))
    , m_note(makeLabel(FontRole::footnote))
    , m_divider(new QFrame)
    , m_verified(new QWidget)
    , m_verifiedLabel(new SymbolLabel(roleFont(FontRole::body), QStringLiteral("checkmark.seal.fill")))
    , m_refresh(makeButton("refreshPhoneButton"))
    , m_deviceStatus(makeLabel(FontRole::body))
    , m_register(makeButton("registerPhoneButton"))
    , m_migrate(makeButton("migrateMacButton"))
    , m_form(new QWidget)
    , m_email(makeField("emailField"))
    , m_code(makeField("emailCodeField"))
    , m_requestCode(makeButton("requestCodeButton"))
    , m_verify(makeButton("verifyAccountButton"))
    , m_status(makeLabel(FontRole::body))
{
    setObjectName(QStringLiteral("securityCenterPage"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // 1 to 4: title, protection label, its note, divider.
    m_title->setObjectName(QStringLiteral("securityTitle"));
    column->addWidget(m_title);
    m_protection->setObjectName(QStringLiteral("phoneProtectionLabel"));
    column->addWidget(m_protection);
    m_note->setObjectName(QStringLiteral("phoneProtectionNote"));
    setSecondary(m_note);
    column->addWidget(m_note);
    m_divider->setFrameShape(QFrame::HLine);
    m_divider->setFrameShadow(QFrame::Plain);
    QPalette dividerPalette = m_divider->palette();
    QColor dividerColor = dividerPalette.color(QPalette::WindowText);
    dividerColor.setAlphaF(0.12f);
    dividerPalette.setColor(QPalette::WindowText, dividerColor);
    m_divider->setPalette(dividerPalette);
    column->addWidget(m_divider);

    // 5a. The verified view.
    m_verified->setObjectName(QStringLiteral("verifiedAccountView"));
    auto *verified = new QVBoxLayout(m_verified);
    verified->setContentsMargins(0, 0, 0, 0);
    verified->setSpacing(12);
    auto *verifiedRow = new QHBoxLayout;
    m_verifiedLabel->setObjectName(QStringLiteral("emailVerifiedLabel"));
    setTextColor(m_verifiedLabel, systemGreen());
    m_verifiedLabel->setSymbolColor(systemGreen());
    verifiedRow->addWidget(m_verifiedLabel, 0, Qt::AlignVCenter);
    verifiedRow->addStretch(1);
    verifiedRow->addWidget(m_refresh, 0, Qt::AlignVCenter);
    verified->addLayout(verifiedRow);
    m_deviceStatus->setObjectName(QStringLiteral("deviceStatusLine"));
    verified->addWidget(m_deviceStatus);
    verified->addWidget(m_register, 0, Qt::AlignLeft);
    verified->addWidget(m_migrate, 0, Qt::AlignLeft);
    column->addWidget(m_verified);

    // 5b. The e-mail form.
    m_form->setObjectName(QStringLiteral("emailVerificationForm"));
    auto *form = new QVBoxLayout(m_form);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(12);
    form->addWidget(m_email);
    auto *codeRow = new QHBoxLayout;
    m_code->setEchoMode(QLineEdit::Password);
    codeRow->addWidget(m_code, 1);
    codeRow->addWidget(m_requestCode);
    codeRow->addWidget(m_verify);
    form->addLayout(codeRow);
    column->addWidget(m_form);

    // 6. The client's status, always shown.
    m_status->setObjectName(QStringLiteral("securityStatus"));
    setSecondary(m_status);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_status);

    WebAuthnApprovalService &approval = m_host.approval();
    // The two fields are the client's own e-mail and code, both ways. Every
    // change counts, not only typing: assistive tools, input methods and
    // pasting through the accessible interface set the text as a program
    // would. The page's own redraw is kept out so it never writes back.
    connect(m_email, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (!m_rendering)
            m_host.approval().setEmail(text);
    });
    connect(m_code, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (!m_rendering)
            m_host.approval().setCode(text);
    });

    connect(m_refresh, &QPushButton::clicked, this, [this] {
        m_host.startActionTask([](PageHost &root) -> QCoro::Task<> {
            QCoro::Task<> refreshing = root.approval().refreshBoundDevices();
            co_await refreshing;
        });
    });
    connect(m_register, &QPushButton::clicked, this, [this] {
        m_host.startActionTask([](PageHost &root) -> QCoro::Task<> {
            // The count when the task runs decides between registering and replacing.
            const bool replacement = root.approval().boundPhoneCount() > 0;
            QCoro::Task<> pairing = root.approval().startPhonePairing(replacement, QStringLiteral("PHONE_PAIRING"));
            co_await pairing;
        });
    });
    connect(m_migrate, &QPushButton::clicked, this,
        [this] { m_host.callApproval([](WebAuthnApprovalService &client) { client.startDeviceMigration(); }); });
    connect(m_requestCode, &QPushButton::clicked, this, [this] {
        m_host.startActionTask([](PageHost &root) -> QCoro::Task<> {
            QCoro::Task<> requesting = root.approval().requestEmailCode();
            co_await requesting;
        });
    });
    connect(m_verify, &QPushButton::clicked, this, [this] {
        m_host.startActionTask([](PageHost &root) -> QCoro::Task<> {
            QCoro::Task<> verifying = root.approval().verifyEmailCode();
            co_await verifying;
        });
    });

    connect(&m_host.hostSignals(), &PageHostSignals::languageCodeChanged, this, &SecurityCenterPage::render);
    for (auto signal : { &WebAuthnApprovalService::authenticatedChanged,
             &WebAuthnApprovalService::boundPhoneCountChanged, &WebAuthnApprovalService::statusMessageChanged,
             &WebAuthnApprovalService::emailChanged, &WebAuthnApprovalService::codeChanged })
        connect(&approval, signal, this, &SecurityCenterPage::render);
    render();
}

QString SecurityCenterPage::deviceStatusText(const UIText &text, qint64 boundPhones)
{
    return text.t(u"deviceStatus") + QStringLiteral(": ")
        + text.t(u"mobileBound").replace(QStringLiteral("%d"), QString::number(boundPhones));
}

void SecurityCenterPage::render()
{
    const QScopedValueRollback rendering(m_rendering, true);
    const UIText text = m_host.text();
    const WebAuthnApprovalService &approval = m_host.approval();
    const qint64 phones = approval.boundPhoneCount();

    m_title->setText(text.t(u"security"));
    // The protection label and its note have no translation: Korean in every language.
    m_protection->setText(QStringLiteral("등록 휴대폰 승인 보호"));
    const QColor protection = phones > 0 ? systemGreen() : systemOrange();
    setTextColor(m_protection, protection);
    m_protection->setSymbolColor(protection);
    m_note->setText(QStringLiteral("보호 문서의 열람·복원·클로킹 해제는 등록한 휴대폰의 승인을 거쳐 처리합니다."));

    const bool verified = approval.authenticated();
    QWidget *going = verified ? m_form : m_verified;
    QWidget *coming = verified ? m_verified : m_form;
    QWidget *firstComing = verified ? static_cast<QWidget *>(m_refresh) : m_email;
    // Hiding the control that has the focus sends the focus on along the Tab
    // chain, out of the page (the verified view comes before the form): the
    // keyboard goes on in the view that takes the place instead.
    const QWidget *focused = window()->focusWidget();
    const bool focusGoes = !going->isHidden() && focused && going->isAncestorOf(focused);
    coming->setVisible(true);
    if (focusGoes)
        firstComing->setFocus(Qt::TabFocusReason);
    going->setVisible(false);

    m_verifiedLabel->setText(text.t(u"emailVerified"));
    setButtonText(m_refresh, text.t(u"refreshPhone"));
    m_deviceStatus->setText(deviceStatusText(text, phones));
    setButtonText(m_register, text.t(phones > 0 ? u"replacePhone" : u"registerPhone"));
    setButtonText(m_migrate, text.t(u"migrateMac"));

    m_email->setPlaceholderText(text.t(u"registeredEmail"));
    m_email->setAccessibleName(text.t(u"registeredEmail"));
    if (m_email->text() != approval.email())
        m_email->setText(approval.email());
    m_code->setPlaceholderText(text.t(u"emailCode"));
    m_code->setAccessibleName(text.t(u"emailCode"));
    if (m_code->text() != approval.code())
        m_code->setText(approval.code());
    setButtonText(m_requestCode, text.t(u"requestCode"));
    setButtonText(m_verify, text.t(u"verifyAccount"));

    const QString before = m_status->text();
    m_status->setText(holm::tr(approval.statusMessage(), text.language()));
    announceStatus(m_status, before, m_status->text());
}

} // namespace holm
