#include "pages/ProtectedFilesPage.h"

#include "pages/ProtectedFilesList.h"
#include "pages/ProtectedFilesModel.h"
#include "pages/StatusColors.h"
#include "ui/AppIcons.h"
#include "ui/PhraseTranslator.h"
#include "ui/StatusAnnouncement.h"
#include "ui/StatusPlace.h"
#include "ui/SymbolLabel.h"
#include "ui/ViewComponents.h"

#include "approval/WebAuthnApprovalService.h"
#include "vault/LocalVaultService.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace holm {

namespace {

// Runs one phone approval in the task whose handle the approval client already holds.
QCoro::Task<> runApproval(WebAuthnApprovalService &approval, CancelToken token, QString action, QString subject,
    QString sheetTitle, PageHost::Step onApproved)
{
    try {
        QCoro::Task<> approving = approval.requestPhoneApproval(std::move(token), false, std::move(action),
            std::move(subject), std::move(sheetTitle), std::move(onApproved));
        co_await approving;
    } catch (...) {
        // The approval client reports every outcome in its own status.
    }
}

} // namespace

ProtectedFilesPage::ProtectedFilesPage(PageHost &host, QWidget *parent)
    : QWidget(parent)
    , m_host(host)
    , m_model(new ProtectedFilesModel(host.vault(), this))
    , m_title(
          new SymbolLabel(systemFont(roleFont(FontRole::title2).pixelSize(), QFont::Bold), QStringLiteral("lock.doc")))
    , m_protect(new QPushButton)
    , m_list(new ProtectedFilesList(m_model))
    , m_empty(new QWidget)
    , m_emptyText(makeLabel(FontRole::body))
    , m_emptySymbol(new QLabel)
    , m_status(makeLabel(FontRole::body))
{
    setObjectName(QStringLiteral("protectedFilesPage"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // 1. The header row.
    auto *header = new QHBoxLayout;
    header->addWidget(m_title, 0, Qt::AlignVCenter);
    header->addStretch(1);
    m_protect->setObjectName(QStringLiteral("protectButton"));
    m_protect->setFont(roleFont(FontRole::body));
    m_protect->setAutoDefault(true);
    m_protect->setIcon(AppIcons::symbol(QStringLiteral("plus"), palette().color(QPalette::ButtonText)));
    header->addWidget(m_protect, 0, Qt::AlignVCenter);
    column->addLayout(header);

    // 2 and 3. The rows, or the empty state.
    column->addWidget(m_list);
    m_empty->setObjectName(QStringLiteral("protectedFilesEmpty"));
    m_empty->setMinimumHeight(150);
    auto *empty = new QVBoxLayout(m_empty);
    empty->setSpacing(8);
    empty->addStretch(1);
    const int symbolSide = QFontMetrics(roleFont(FontRole::largeTitle)).height() + 8;
    m_emptySymbol->setPixmap(AppIcons::symbol(QStringLiteral("lock.doc"), secondaryColor(palette()))
                                 .pixmap(QSize(symbolSide, symbolSide), devicePixelRatioF()));
    empty->addWidget(m_emptySymbol, 0, Qt::AlignHCenter);
    m_emptyText->setObjectName(QStringLiteral("protectedFilesEmptyText"));
    m_emptyText->setAlignment(Qt::AlignHCenter);
    setSecondary(m_emptyText);
    empty->addWidget(m_emptyText);
    empty->addStretch(1);
    column->addWidget(m_empty);

    // 4. The vault's status.
    m_status->setObjectName(QStringLiteral("protectedFilesStatus"));
    setTextColor(m_status, systemOrange());
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_status);

    connect(m_protect, &QPushButton::clicked, this,
        [this] { m_host.callVaultService([](LocalVaultService &vault) { vault.protectSelectedFile(); }); });
    connect(m_list, &ProtectedFilesList::buttonClicked, this, &ProtectedFilesPage::startRowAction);
    connect(m_model, &QAbstractItemModel::modelReset, this, &ProtectedFilesPage::showEntriesOrEmptyState);
    connect(&m_host.hostSignals(), &PageHostSignals::languageCodeChanged, this, &ProtectedFilesPage::render);
    connect(&m_host.vault(), &LocalVaultService::statusMessageChanged, this, &ProtectedFilesPage::render);
    // The status stands below every entry: a new one shows at the foot of the
    // view, and the rows stay where the user has them.
    connect(
        &m_host.vault(), &LocalVaultService::statusMessageChanged, m_status, [this] { keepStatusInSight(m_status); });

    showEntriesOrEmptyState();
    render();
}

void ProtectedFilesPage::showEntriesOrEmptyState()
{
    const bool empty = m_model->rowCount() == 0;
    // Hiding the list that has the focus (its last entry went, by keyboard)
    // sends the focus on along the Tab chain, out of the page: the keyboard
    // goes on at the page's first control instead.
    if (empty && !m_list->isHidden() && window()->focusWidget() == m_list)
        m_protect->setFocus(Qt::TabFocusReason);
    m_list->setVisible(!empty);
    m_empty->setVisible(empty);
}

void ProtectedFilesPage::render()
{
    const UIText text = m_host.text();
    m_title->setText(text.t(u"protected"));
    m_protect->setText(text.t(u"protect"));
    // Room around the symbol and the label, as the desktop's regular push buttons have.
    m_protect->setMinimumWidth(
        m_protect->fontMetrics().horizontalAdvance(m_protect->text()) + m_protect->iconSize().width() + 34);
    m_list->setAccessibleName(text.t(u"protected"));
    m_emptyText->setText(text.t(u"noProtected"));
    m_emptySymbol->setAccessibleName(text.t(u"protected"));
    m_protect->setAccessibleName(text.t(u"protect"));
    m_model->setTexts(text);

    const std::optional<QString> status = m_host.vault().statusMessage();
    const QString before = m_status->text();
    m_status->setText(status ? holm::tr(*status, text.language()) : QString());
    setStatusShown(m_status, status.has_value());
    announceStatus(m_status, before, m_status->text());
}

void ProtectedFilesPage::startRowAction(int row, int button)
{
    const UIText text = m_host.text();
    PageHost *host = &m_host;
    if (const ProtectedFileRecord *shown = m_model->protectedRecord(row)) {
        // The record as it was shown when the button was pressed, whatever the lists do meanwhile.
        const ProtectedFileRecord record = *shown;
        if (button == 0) {
            startGatedAction(QStringLiteral("VIEW_FILE"), record.originalName, text.t(u"view"), [host, record] {
                host->callVaultService(
                    [](LocalVaultService &vault, const ProtectedFileRecord &r) { vault.openProtectedSafeView(r); },
                    record);
            });
        } else {
            startGatedAction(QStringLiteral("UNPROTECT_FILE"), record.originalName, text.t(u"restore"), [host, record] {
                host->callVaultService(
                    [](LocalVaultService &vault, const ProtectedFileRecord &r) { vault.restoreProtectedOriginal(r); },
                    record);
            });
        }
        return;
    }
    if (const CloakedFileRecord *shown = m_model->cloakedRecord(row)) {
        const CloakedFileRecord record = *shown;
        const QString subject = record.alias.value_or(record.name);
        if (button == 0) {
            startGatedAction(QStringLiteral("VIEW_CLOAKED_FILE"), subject,
                text.t(u"cloak") + QStringLiteral(" · ") + text.t(u"open"), [host, record] {
                    host->callVaultService(
                        [](LocalVaultService &vault, const CloakedFileRecord &r) { vault.openCloakedFile(r); }, record);
                });
        } else {
            startGatedAction(QStringLiteral("RELEASE_FILE_CLOAKING"), subject, text.t(u"uncloak"), [host, record] {
                host->callVaultService(
                    [](LocalVaultService &vault, const CloakedFileRecord &r) { vault.restoreCloakedOriginal(r); },
                    record);
            });
        }
    }
}

void ProtectedFilesPage::startGatedAction(
    const QString &action, const QString &subject, const QString &sheetTitle, PageHost::Step onApproved)
{
    WebAuthnApprovalService &approval = m_host.approval();
    approval.approvalTask().cancel();
    // The handle is stored before the task runs a single step, so the next
    // gated action, pairing or move always finds and cancels this one.
    CancelToken token;
    approval.setApprovalTask(TaskHandle(token));
    [[maybe_unused]] QCoro::Task<> task
        = runApproval(approval, std::move(token), action, subject, sheetTitle, std::move(onApproved));
}

} // namespace holm
