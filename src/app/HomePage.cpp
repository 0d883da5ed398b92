#include "app/HomePage.h"

#include "app/ContentView.h"
#include "ui/DisclosureGroup.h"
#include "ui/InfoBlock.h"
#include "ui/KestruneHomeLogo.h"
#include "ui/MacVaultCardModifier.h"
#include "ui/PhraseTranslator.h"
#include "ui/QuickActionTile.h"
#include "ui/StatusAnnouncement.h"
#include "ui/StatusPlace.h"
#include "ui/ViewComponents.h"

#include "approval/WebAuthnApprovalService.h"
#include "documents/KSDDocumentService.h"
#include "vault/LocalVaultService.h"
#include "workspace/Workspace.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace holm {

namespace {

// The status line's orange.
const QColor kOrange = QColor::fromRgbF(1.0f, 0.584f, 0.0f);

QWidget *blockCard(InfoBlock *block)
{
    auto *card = new MacVaultCardModifier(12);
    card->column()->addWidget(block);
    return card;
}

} // namespace

HomePage::HomePage(ContentView &root, QWidget *parent)
    : QWidget(parent), m_root(root), m_deviceStatus(new InfoBlock(QStringLiteral("iphone"))),
      m_owner(new InfoBlock(QStringLiteral("desktopcomputer"))),
      m_quickTitle(makeLabel(systemFont(roleFont(FontRole::title2).pixelSize(), QFont::Bold))),
      m_protect(new QuickActionTile(QStringLiteral("lock.doc"))), m_view(new QuickActionTile(QStringLiteral("eye"))),
      m_received(new QuickActionTile(QStringLiteral("checkmark.seal"))),
      m_cloak(new QuickActionTile(QStringLiteral("eye.slash"))), m_status(makeLabel(FontRole::body)),
      m_more(new DisclosureGroup), m_protectFolder(new QPushButton), m_protectExternal(new QPushButton),
      m_stopAll(new QPushButton)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);

    // 1. The logo, centred.
    auto *logoRow = new QHBoxLayout;
    auto *logo = new KestruneHomeLogo(118, 16);
    logo->setAccessibleName(QStringLiteral("Kestrune"));
    logoRow->addStretch(1);
    logoRow->addWidget(logo);
    logoRow->addStretch(1);
    column->addLayout(logoRow);

    // 2. The two status blocks share the row equally.
    auto *statusRow = new QHBoxLayout;
    statusRow->setSpacing(14);
    statusRow->addWidget(blockCard(m_deviceStatus), 1);
    statusRow->addWidget(blockCard(m_owner), 1);
    column->addLayout(statusRow);

    // 3. The quick area.
    auto *quick = new QVBoxLayout;
    quick->setSpacing(12);
    quick->addWidget(m_quickTitle);
    auto *tiles = new QHBoxLayout;
    tiles->setSpacing(12);
    for (QuickActionTile *tile : {m_protect, m_view, m_received, m_cloak})
        tiles->addWidget(tile, 1);
    quick->addLayout(tiles);

    setTextColor(m_status, kOrange);
    m_status->setContentsMargins(0, 4, 0, 0);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    quick->addWidget(m_status);

    auto *moreContent = new QWidget;
    auto *moreRow = new QHBoxLayout(moreContent);
    moreRow->setContentsMargins(0, 8, 0, 0);
    moreRow->setSpacing(10);
    for (QPushButton *button : {m_protectFolder, m_protectExternal, m_stopAll}) {
        button->setFont(roleFont(FontRole::body));
        button->setAutoDefault(false);
        button->setMinimumHeight(28);
        moreRow->addWidget(button);
    }
    // The destructive role reads in red.
    setTextColor(m_stopAll, QColor::fromRgbF(0.86f, 0.2f, 0.18f));
    moreRow->addStretch(1);
    m_more->setContent(moreContent);
    m_more->setContentsMargins(0, 6, 0, 0);
    quick->addWidget(m_more);
    column->addLayout(quick);

    // Each action runs at once inside the click.
    connect(m_protect, &QAbstractButton::clicked, this,
            [this] { m_root.callVaultService([](LocalVaultService &vault) { vault.protectSelectedFile(); }); });
    connect(m_view, &QAbstractButton::clicked, this, [this] { m_root.navigate(VaultSection::protectedFiles); });
    connect(m_received, &QAbstractButton::clicked, this, [this] { m_root.openReceivedDocument(); });
    connect(m_cloak, &QAbstractButton::clicked, this,
            [this] { m_root.callVaultService([](LocalVaultService &vault) { vault.cloakSelectedFile(); }); });
    connect(m_protectFolder, &QPushButton::clicked, this,
            [this] { m_root.callVaultService([](LocalVaultService &vault) { vault.protectSelectedFolder(); }); });
    connect(m_protectExternal, &QPushButton::clicked, this,
            [this] { m_root.callVaultService([](LocalVaultService &vault) { vault.protectExternalFile(); }); });
    connect(m_stopAll, &QPushButton::clicked, this, [this] { m_root.showStopAllGuidance(); });

    // Redrawn whenever something it shows changes.
    connect(&m_root, &ContentView::languageCodeChanged, this, &HomePage::render);
    connect(&m_root, &ContentView::noticeChanged, this, &HomePage::render);
    connect(&m_root.vault(), &LocalVaultService::statusMessageChanged, this, &HomePage::render);
    connect(&m_root.ksd(), &KSDDocumentService::statusMessageChanged, this, &HomePage::render);
    connect(&m_root.approval(), &WebAuthnApprovalService::boundPhoneCountChanged, this, &HomePage::render);
    render();
}

QString HomePage::deviceStatusText(const UIText &text, qint64 boundPhones)
{
    if (boundPhones < 1)
        return text.t(u"mobileRequired");
    return text.t(u"mobileBound").replace(QStringLiteral("%d"), QString::number(boundPhones));
}

void HomePage::render()
{
    const UIText text = m_root.text();
    const qint64 phones = m_root.approval().boundPhoneCount();
    m_deviceStatus->setTexts(text.t(u"deviceStatus"), deviceStatusText(text, phones));
    const QString computer = m_root.platform().workspace->computerName();
    m_owner->setTexts(text.t(u"owner"), computer.isEmpty() ? text.t(u"thisMac") : computer);

    m_quickTitle->setText(text.t(u"quick"));
    m_protect->setText(text.t(u"protect"));
    m_view->setText(text.t(u"view"));
    m_received->setText(text.t(u"received"));
    m_cloak->setText(text.t(u"cloak"));

    std::optional<QString> status = m_root.vault().statusMessage();
    if (!status)
        status = m_root.ksd().statusMessage();
    if (!status)
        status = m_root.notice();
    const QString before = m_status->text();
    m_status->setText(status ? holm::tr(*status, text.language()) : QString());
    setStatusShown(m_status, status.has_value());
    announceStatus(m_status, before, m_status->text());

    m_more->setTitle(text.t(u"moreProtection"));
    m_protectFolder->setText(text.t(u"protectFolder"));
    m_protectExternal->setText(text.t(u"protectExternalFiles"));
    m_stopAll->setText(text.t(u"unprotectAll"));
    // Room around the label, as the platform's regular push buttons have.
    for (QPushButton *button : {m_protectFolder, m_protectExternal, m_stopAll})
        button->setMinimumWidth(button->fontMetrics().horizontalAdvance(button->text()) + 28);
}

} // namespace holm
