#include "pages/ApprovalSheetView.h"

#include "pages/PageHost.h"
#include "pages/StatusColors.h"
#include "ui/PhraseTranslator.h"
#include "ui/Theme.h"
#include "ui/ViewComponents.h"

#include "approval/WebAuthnApprovalService.h"

#include <QAccessible>
#include <QBoxLayout>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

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
    // The sheet centres its content; the body takes the sheet's whole width so
    // its texts wrap as the sheet's height was measured for.
    setMinimumWidth(contentWidth);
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
    // The focus goes to the code when it appears, so a screen reader reads it
    // first, then Tab leads on to the two buttons and Shift+Tab back to it.
    // Selectable by keyboard, a label draws a text cursor, as if the code
    // could be typed into: it takes the focus without.
    m_code->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_code->setFocusPolicy(Qt::StrongFocus);
    confirmation->addWidget(m_code);
    m_buttonRow = new QBoxLayout(QBoxLayout::LeftToRight);
    m_buttonRow->addWidget(m_refuse, 0, Qt::AlignCenter);
    // The prominent look: filled with the window tint.
    m_confirm->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; color: white; border: 1px solid %2; border-radius: 5px;"
                       " padding: 4px 14px; }"
                       "QPushButton:pressed { background-color: %2; }"
                       "QPushButton:focus { border: 2px solid %3; }")
            .arg(vaultBlue().name(), vaultBlue().darker(125).name(), vaultBlue().darker(200).name()));
    m_buttonRow->addWidget(m_confirm, 0, Qt::AlignCenter);
    m_buttonRow->setAlignment(Qt::AlignHCenter);
    confirmation->addLayout(m_buttonRow);
    column->addWidget(m_confirmation);

    column->addWidget(m_cancel, 0, Qt::AlignHCenter);

    // No button is the sheet's default. In a dialog Qt makes a push button
    // the default, drawn as such and pressed by Return wherever the focus
    // is; the code takes the focus by itself when the phone has scanned, so
    // a Return meant for anything else would answer the pairing. Return
    // presses the confirm and the last cancel button while they have the
    // focus (keyPressEvent); the refusal takes only Space or a click.
    for (QPushButton *button : { m_refuse, m_confirm, m_cancel })
        button->setAutoDefault(false);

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
    nameSheet();
    m_guide->setText(text.t(u"qrGuide"));
    // The code has no text of its own: name it by what it is for.
    m_qr->setAccessibleName(QStringLiteral("QR · ") + m_title->text());
    m_qr->setAccessibleDescription(m_guide->text());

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
    // Every change of the sheet's state shows only in its status: each of its
    // controls carries the status as its description, so the control the
    // screen reader is on tells the change (a description change) and a
    // control reached later tells the state it is in.
    for (QWidget *control : std::initializer_list<QWidget *> { m_code, m_refuse, m_confirm, m_cancel }) {
        if (control->accessibleDescription() != m_status->text())
            control->setAccessibleDescription(m_status->text());
    }

    const std::optional<QString> code = approval.pairingVerificationCode();
    const bool confirming = approval.pairingAwaitingConfirmation() && code.has_value();
    const bool appearing = confirming && m_confirmation->isHidden();
    m_code->setText(code.value_or(QString()));
    m_confirmation->setVisible(confirming);
    // The code and its buttons are what the user must act on now.
    if (appearing && isVisible())
        m_code->setFocus(Qt::OtherFocusReason);
    setButtonText(m_refuse, text.t(u"cancel"));
    setButtonText(m_confirm, text.t(u"confirmPairing"));
    setButtonText(m_cancel, text.t(u"cancel"));
    // Side by side where both fit the sheet's width, one above the other
    // where a language's texts are longer.
    const int rowWidth = std::max(m_refuse->minimumWidth(), m_refuse->sizeHint().width())
        + std::max(m_buttonRow->spacing(), 6) + m_confirm->sizeHint().width();
    m_buttonRow->setDirection(rowWidth > contentWidth ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);

    fitSheet();
}

void ApprovalSheetView::keyPressEvent(QKeyEvent *event)
{
    // Buttons that are no default leave Return and Enter to the body.
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QWidget::keyPressEvent(event);
        return;
    }
    QWidget *focused = focusWidget();
    if ((focused == m_confirm || focused == m_cancel) && !event->isAutoRepeat())
        static_cast<QPushButton *>(focused)->click();
    event->accept();
}

bool ApprovalSheetView::event(QEvent *event)
{
    // The body is made before the sheet that holds it.
    if (event->type() == QEvent::ParentChange)
        nameSheet();
    return QWidget::event(event);
}

void ApprovalSheetView::nameSheet()
{
    // The sheet is called by its title, on the desktop and for screen readers.
    QWidget *sheet = window();
    if (sheet == this || sheet->windowTitle() == m_title->text())
        return;
    sheet->setWindowTitle(m_title->text());
    // Qt renames the window without telling assistive technology.
    QAccessibleEvent renamed(sheet, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&renamed);
}

void ApprovalSheetView::fitSheet()
{
    // The sheet keeps its width and its least height and grows to show
    // everything it holds: a pairing waiting for its code shows the QR code,
    // the code and two rows of buttons.
    QWidget *sheet = window();
    if (sheet == this || !sheet->layout())
        return;
    // The layouts keep the heights they measured for the last texts until the
    // event loop gets round to them: measure the new ones now.
    m_confirmation->updateGeometry();
    updateGeometry();
    for (QLayout *layout : sheet->findChildren<QLayout *>())
        layout->invalidate();
    QLayout *column = sheet->layout();
    const int width = sheet->width();
    const int needed
        = column->hasHeightForWidth() ? column->totalHeightForWidth(width) : column->totalSizeHint().height();
    sheet->resize(width, std::max(sheet->minimumHeight(), needed));
}

} // namespace holm
