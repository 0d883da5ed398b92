#include "pages/ApprovalSheetView.h"

#include "pages/PageHost.h"
#include "pages/StatusColors.h"
#include "ui/PhraseTranslator.h"
#include "ui/Theme.h"
#include "ui/ViewComponents.h"

#include "approval/WebAuthnApprovalService.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace holm {

namespace {

QPushButton *makeButton(const char *name)
{
    auto *button = new QPushButton;
    button->setObjectName(QLatin1String(name));
    button->setFont(roleFont(FontRole::body));
    button->setMinimumHeight(28);
    return button;
}

void setButtonText(QPushButton *button, const QString &text)
{
    button->setText(text);
    button->setMinimumWidth(button->fontMetrics().horizontalAdvance(text) + 28);
}

QFont codeFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(34);
    font.setWeight(QFont::Bold);
    return font;
}

} // namespace

ApprovalSheetView::ApprovalSheetView(PageHost &host, QWidget *parent)
    : QWidget(parent)
    , m_host(host)
    , m_title(makeLabel(systemFont(roleFont(FontRole::title2).pixelSize(), QFont::Bold)))
    , m_guide(makeLabel(FontRole::body))
    , m_qr(new QLabel)
    , m_status(makeLabel(FontRole::body))
    , m_confirmation(new QWidget)
    , m_code(makeLabel(codeFont()))
    , m_refuse(makeButton("pairingRefuseButton"))
    , m_confirm(makeButton("pairingConfirmButton"))
    , m_cancel(makeButton("approvalCancelButton"))
{
    setObjectName(QStringLiteral("approvalSheetBody"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    m_title->setObjectName(QStringLiteral("approvalTitle"));
    m_title->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_title);
    m_guide->setObjectName(QStringLiteral("approvalGuide"));
    m_guide->setAlignment(Qt::AlignHCenter);
    setSecondary(m_guide);
    column->addWidget(m_guide);

    m_qr->setObjectName(QStringLiteral("approvalQRCode"));
    m_qr->setFixedSize(qrSide, qrSide);
    m_qr->setAccessibleName(QStringLiteral("QR"));
    column->addWidget(m_qr, 0, Qt::AlignHCenter);

    m_status->setObjectName(QStringLiteral("approvalStatus"));
    m_status->setAlignment(Qt::AlignHCenter);
    setTextColor(m_status, systemOrange());
    column->addWidget(m_status);

    m_confirmation->setObjectName(QStringLiteral("pairingConfirmation"));
    auto *confirmation = new QVBoxLayout(m_confirmation);
    confirmation->setContentsMargins(0, 0, 0, 0);
    confirmation->setSpacing(16);
    m_code->setObjectName(QStringLiteral("pairingCode"));
    m_code->setAlignment(Qt::AlignHCenter);
    m_code->setWordWrap(false);
    m_code->setTextInteractionFlags(Qt::TextSelectableByMouse);
    confirmation->addWidget(m_code);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_refuse);
    // The prominent look: filled with the window tint.
    QPalette prominent = m_confirm->palette();
    prominent.setColor(QPalette::Button, vaultBlue());
    prominent.setColor(QPalette::ButtonText, Qt::white);
    m_confirm->setPalette(prominent);
    buttons->addWidget(m_confirm);
    buttons->addStretch(1);
    confirmation->addLayout(buttons);
    column->addWidget(m_confirmation);

    column->addWidget(m_cancel, 0, Qt::AlignHCenter);

    connect(m_refuse, &QPushButton::clicked, this, [this] {
        m_host.startActionTask([](PageHost &root) -> QCoro::Task<> {
            QCoro::Task<> confirming = root.approval().confirmPhonePairing(false);
            co_await confirming;
        });
    });
    connect(m_confirm, &QPushButton::clicked, this, [this] {
        m_host.startActionTask([](PageHost &root) -> QCoro::Task<> {
            QCoro::Task<> confirming = root.approval().confirmPhonePairing(true);
            co_await confirming;
        });
    });
    connect(m_cancel, &QPushButton::clicked, this,
        [this] { m_host.callApproval([](WebAuthnApprovalService &client) { client.resetPairingState(); }); });

    WebAuthnApprovalService &approval = m_host.approval();
    connect(&m_host.hostSignals(), &PageHostSignals::languageCodeChanged, this, &ApprovalSheetView::render);
    for (auto signal : { &WebAuthnApprovalService::approvalTitleChanged, &WebAuthnApprovalService::approvalURLChanged,
             &WebAuthnApprovalService::statusMessageChanged,
             &WebAuthnApprovalService::pairingAwaitingConfirmationChanged,
             &WebAuthnApprovalService::pairingVerificationCodeChanged })
        connect(&approval, signal, this, &ApprovalSheetView::render);
    render();
}

void ApprovalSheetView::render()
{
    const UIText text = m_host.text();
    const WebAuthnApprovalService &approval = m_host.approval();

    m_title->setText(holm::tr(approval.approvalTitle(), text.language()));
    m_guide->setText(text.t(u"qrGuide"));

    // Drawn afresh from the client's link each time; module edges stay hard.
    const std::optional<QImage> qr = approval.approvalQRCodeImage();
    if (qr) {
        const qreal ratio = devicePixelRatioF();
        const int side = qRound(qrSide * ratio);
        QPixmap pixmap = QPixmap::fromImage(qr->scaled(side, side, Qt::IgnoreAspectRatio, Qt::FastTransformation));
        pixmap.setDevicePixelRatio(ratio);
        m_qr->setPixmap(pixmap);
    } else {
        m_qr->clear();
    }
    m_qr->setVisible(qr.has_value());

    m_status->setText(holm::tr(approval.statusMessage(), text.language()));

    const std::optional<QString> code = approval.pairingVerificationCode();
    const bool confirming = approval.pairingAwaitingConfirmation() && code.has_value();
    m_code->setText(code.value_or(QString()));
    m_confirmation->setVisible(confirming);
    setButtonText(m_refuse, text.t(u"cancel"));
    setButtonText(m_confirm, text.t(u"confirmPairing"));
    setButtonText(m_cancel, text.t(u"cancel"));

    // The sheet keeps its width and grows to show everything it holds.
    if (QWidget *sheet = window(); sheet != this && sheet->isWindow())
        sheet->adjustSize();
}

} // namespace holm
