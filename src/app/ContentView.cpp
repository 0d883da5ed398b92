#include "app/ContentView.h"

#include "app/ApplicationIdentity.h"
#include "app/ContentViewAccessible.h"
#include "app/DetailColumn.h"
#include "app/DetailHeader.h"
#include "app/HelpPage.h"
#include "app/HomePage.h"
#include "app/QtTextTranslator.h"
#include "app/Sidebar.h"
#include "app/StatusAutoClear.h"
#include "pages/ApprovalSheetView.h"
#include "pages/AuthenticTransferPage.h"
#include "pages/DocumentJudgmentPage.h"
#include "pages/PhishingDemoPage.h"
#include "pages/PointsPage.h"
#include "pages/ProtectedFilesPage.h"
#include "pages/SecurityCenterPage.h"
#include "pages/StatusColors.h"
#include "pages/VerifiedPreviewSheet.h"
#include "ui/MacVaultCardModifier.h"
#include "ui/PhraseTranslator.h"
#include "ui/PlaceholderPage.h"
#include "ui/SheetDialog.h"
#include "ui/StatusAnnouncement.h"
#include "ui/StatusPlace.h"
#include "ui/Theme.h"
#include "ui/ViewComponents.h"

#include "approval/WebAuthnApprovalService.h"
#include "defaults/Defaults.h"
#include "demo/EnvelopePreflightService.h"
#include "documents/KSDDocumentService.h"
#include "files/FileSystem.h"
#include "files/Folders.h"
#include "keychain/SecretServiceStore.h"
#include "location/NullGeocoder.h"
#include "location/QtLocationProvider.h"
#include "referral/ReferralService.h"
#include "vault/LocalVaultService.h"
#include "widgets/QtDialogs.h"
#include "sharing/DesktopSharing.h"
#include "workspace/DesktopWorkspace.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace holm {

namespace {

// The notice of a language choice that the defaults store could not keep.
QString languageNotSavedText(AppLanguage language)
{
    static constexpr std::array<const char16_t *, 6> texts {
        u"언어 설정을 저장하지 못했습니다. 디스크 공간을 확인한 뒤 다시 선택하세요.",
        u"The language setting could not be saved. Check the free disk space, then choose again.",
        u"言語設定を保存できませんでした。ディスクの空き容量を確認してから、もう一度選択してください。",
        u"无法保存语言设置。请检查磁盘可用空间后重新选择。",
        u"भाषा सेटिंग सहेजी नहीं जा सकी। डिस्क में खाली जगह जाँचें, फिर दोबारा चुनें।",
        u"Не удалось сохранить язык интерфейса. Проверьте свободное место на диске и выберите снова.",
    };
    return QString::fromUtf16(texts[std::size_t(columnIndex(language))]);
}

// The notice of a start whose defaults file is there but cannot be read:
// the window runs on no saved language, referral claim or notes of staged
// writes, and says so rather than pass for a first start.
QString defaultsUnreadableText(AppLanguage language, const QString &file)
{
    static constexpr std::array<const char16_t *, 6> texts {
        u"설정 파일을 읽지 못해 저장된 설정 없이 시작했습니다. 바꾼 설정은 저장되지 않습니다. 파일을 확인하세요: %1",
        u"The settings file could not be read, so the app started without its saved settings. Changes to settings "
        u"will not be saved. Check the file: %1",
        u"設定ファイルを読み込めなかったため、保存された設定なしで起動しました。設定を変更しても保存されません。"
        u"ファイルを確認してください: %1",
        u"无法读取设置文件，应用已在没有已保存设置的情况下启动。更改的设置不会被保存。请检查该文件：%1",
        u"सेटिंग फ़ाइल पढ़ी नहीं जा सकी, इसलिए ऐप सहेजी गई सेटिंग के बिना शुरू हुआ। बदली गई सेटिंग सहेजी नहीं "
        u"जाएगी। फ़ाइल जाँचें: %1",
        u"Не удалось прочитать файл настроек, поэтому приложение запущено без сохранённых настроек. Изменения "
        u"настроек не будут сохранены. Проверьте файл: %1",
    };
    return QString::fromUtf16(texts[std::size_t(columnIndex(language))]).arg(file);
}

} // namespace

// The pieces of the desktop platform the root view creates for itself.
struct ContentView::OwnedPlatform {
    std::unique_ptr<SecretServiceStore> keychain;
    std::unique_ptr<Defaults> defaults;
    std::unique_ptr<QtDialogs> dialogs;
    std::unique_ptr<DesktopWorkspace> workspace;
    std::unique_ptr<Folders> folders;
    std::unique_ptr<QtLocationProvider> location;
    std::unique_ptr<NullGeocoder> geocoder;
    std::unique_ptr<DesktopSharing> sharing;
};

namespace {

constexpr int kNoSection = -1;

int pageKey(std::optional<VaultSection> section)
{
    return section ? static_cast<int>(*section) : kNoSection;
}

// Column spacing and card of each section's page.
int columnSpacing(std::optional<VaultSection> section)
{
    if (!section)
        return 12;
    switch (*section) {
    case VaultSection::protectedFiles:
    case VaultSection::security:
        return 12;
    case VaultSection::authenticTransfer:
    case VaultSection::documentJudgment:
        return 20;
    case VaultSection::home:
    case VaultSection::phishing:
    case VaultSection::points:
    case VaultSection::help:
        return 18;
    }
    return 18;
}

bool drawnAsCard(std::optional<VaultSection> section)
{
    return !section || *section == VaultSection::protectedFiles || *section == VaultSection::security;
}

} // namespace

QString ContentView::languageKey()
{
    return QStringLiteral("holm.language");
}

QSize ContentView::firstSize(const QSize &available)
{
    // Title bar and borders are the window manager's and unknown before the
    // window is shown; this much covers the common desktops.
    constexpr int frameWidth = 16;
    constexpr int frameHeight = 48;
    return {std::clamp(available.width() - frameWidth, int(minimumWindowWidth), int(defaultWindowWidth)),
            std::clamp(available.height() - frameHeight, int(minimumWindowHeight), int(defaultWindowHeight))};
}

ContentView::ContentView(QWidget *parent)
    : QWidget(parent)
    , m_owned(std::make_unique<OwnedPlatform>())
{
    m_owned->keychain = std::make_unique<SecretServiceStore>();
    m_owned->defaults = std::make_unique<Defaults>();
    m_owned->dialogs = std::make_unique<QtDialogs>(this);
    m_owned->workspace = std::make_unique<DesktopWorkspace>();
    m_owned->folders = std::make_unique<Folders>(Folders::standard());
    m_owned->sharing = std::make_unique<DesktopSharing>();
    m_environment.services = PlatformServices { m_owned->keychain.get(), m_owned->defaults.get(),
        m_owned->dialogs.get(), m_owned->workspace.get(), m_owned->folders.get(), &FileSystem::real(),
        m_owned->sharing.get() };
    m_environment.settings = BuildSettings::compiled();
    buildServices();
    buildWindow();
    connectServices();
    render();
}

ContentView::ContentView(Environment environment, QWidget *parent)
    : QWidget(parent)
    , m_owned(std::make_unique<OwnedPlatform>())
    , m_environment(std::move(environment))
{
    buildServices();
    buildWindow();
    connectServices();
    render();
}

ContentView::~ContentView()
{
    // The sheets, pages and clearing tasks read the services: let them go first.
    for (QObject *service : std::initializer_list<QObject *> {
             m_vault.get(), m_approval.get(), m_ksd.get(), m_referral.get(), m_envelopePreflight.get() })
        QObject::disconnect(service, nullptr, this, nullptr);
    delete m_vaultStatusClear;
    delete m_documentStatusClear;
    delete m_noticeClear;
    delete m_approvalSheet;
    delete m_documentPreviewSheet;
    delete m_quitConfirmation;
    delete m_split;
}

void ContentView::buildServices()
{
    const PlatformServices &services = m_environment.services;
    m_languageCode = services.defaults->string(languageKey()).value_or(QStringLiteral("ko"));
    const bool languageUnread = services.defaults->readFailed();
    m_qtTexts = new QtTextTranslator(this);
    m_qtTexts->follow(m_languageCode);
    if (!m_environment.locationProvider) {
        m_owned->location = std::make_unique<QtLocationProvider>();
        m_environment.locationProvider = m_owned->location.get();
    }
    if (!m_environment.geocoder) {
        m_owned->geocoder = std::make_unique<NullGeocoder>();
        m_environment.geocoder = m_owned->geocoder.get();
    }
    // Created once, in this order, for the window's life.
    m_vault = std::make_unique<LocalVaultService>(services);
    m_approval = std::make_unique<WebAuthnApprovalService>(m_environment.settings, services);
    m_ksd = std::make_unique<KSDDocumentService>(services, *m_environment.locationProvider, *m_environment.geocoder);
    m_referral = std::make_unique<ReferralService>(services, m_environment.settings);
    m_envelopePreflight = std::make_unique<EnvelopePreflightService>(services, m_environment.settings);
    m_lastUseCount = m_vault->successfulUseCount();
    // The vault's start-up clean-up has read the notes of staged writes by now.
    if (languageUnread || services.defaults->readFailed())
        m_notice = defaultsUnreadableText(currentLanguage(m_languageCode), services.defaults->filePath());

    const auto delay = m_environment.statusClearDelay;
    m_vaultStatusClear = new StatusAutoClear(
        [this] { return m_vault->statusMessage(); }, [this] { m_vault->setStatusMessage(std::nullopt); }, delay, this);
    m_documentStatusClear = new StatusAutoClear(
        [this] { return m_ksd->statusMessage(); }, [this] { m_ksd->setStatusMessage(std::nullopt); }, delay, this);
    m_noticeClear = new StatusAutoClear([this] { return m_notice; }, [this] { setNotice(std::nullopt); }, delay, this);
}

void ContentView::buildWindow()
{
    setMinimumSize(minimumWindowWidth, minimumWindowHeight);
    // The desktop would show the application's name over an untitled window
    // anyway; set, it also names the window for screen readers.
    setWindowTitle(ApplicationIdentity::displayName());
    installContentViewAccessible();
    // The window tint: selections, focus and links take the theme blue, in
    // this window and in every dialog and pop-up it opens.
    installWindowTint();

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_split = new QSplitter(Qt::Horizontal, this);
    m_split->setChildrenCollapsible(false);
    m_split->setHandleWidth(1);
    layout->addWidget(m_split);

    m_sidebar = new Sidebar(m_split);
    m_split->addWidget(m_sidebar);
    connect(m_sidebar, &Sidebar::selectionChosen, this,
        [this](std::optional<VaultSection> section) { setSelection(section); });
    connect(m_sidebar, &Sidebar::quitRequested, this, &ContentView::requestQuit);

    m_detail = new DetailColumn(m_split);
    m_split->addWidget(m_detail);
    m_split->setStretchFactor(0, 0);
    m_split->setStretchFactor(1, 1);
    m_split->setSizes({ Sidebar::minimumColumnWidth + 20, minimumWindowWidth - Sidebar::minimumColumnWidth - 20 });

    // The page column: at most 1240 wide, kept at the leading edge.
    auto *canvas = new QWidget;
    canvas->setAutoFillBackground(false);
    auto *canvasRow = new QHBoxLayout(canvas);
    canvasRow->setContentsMargins(0, 0, 0, 0);
    auto *page = new QWidget(canvas);
    page->setMaximumWidth(maximumPageWidth);
    auto *pageColumn = new QVBoxLayout(page);
    pageColumn->setContentsMargins(36, 30, 36, 30);
    pageColumn->setSpacing(18);
    m_header = new DetailHeader(page);
    pageColumn->addWidget(m_header);
    m_sectionSlot = new QVBoxLayout;
    m_sectionSlot->setContentsMargins(0, 0, 0, 0);
    pageColumn->addLayout(m_sectionSlot);
    // The notice on the pages that have no status line for it (Home shows it
    // in its own): below the page, as a page's status stands at its foot.
    m_noticeLine = makeLabel(FontRole::body, page);
    m_noticeLine->setObjectName(QStringLiteral("noticeLine"));
    setTextColor(m_noticeLine, systemOrange());
    m_noticeLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_noticeLine->hide();
    pageColumn->addWidget(m_noticeLine);
    pageColumn->addStretch(1);
    canvasRow->addWidget(page, 1);
    canvasRow->addStretch(0);
    m_detail->setWidget(canvas);
    connect(m_header, &DetailHeader::languageChosen, this, &ContentView::setLanguageCode);

    m_sidebar->setSelection(m_selection);
    showSection();
}

void ContentView::connectServices()
{
    connect(
        m_vault.get(), &LocalVaultService::statusMessageChanged, this, [this] { m_vaultStatusClear->valueChanged(); });
    connect(m_ksd.get(), &KSDDocumentService::statusMessageChanged, this,
        [this] { m_documentStatusClear->valueChanged(); });
    connect(this, &ContentView::noticeChanged, this, [this] { m_noticeClear->valueChanged(); });
    connect(this, &ContentView::noticeChanged, this, [this] {
        showNoticeLine();
        keepStatusInSight(m_noticeLine);
    });
    connect(this, &ContentView::languageCodeChanged, this, &ContentView::showNoticeLine);
    // The pages hear the root view's own changes through the page host.
    connect(this, &ContentView::languageCodeChanged, &m_hostSignals, &PageHostSignals::languageCodeChanged);
    connect(this, &ContentView::selectionDidChange, &m_hostSignals, &PageHostSignals::selectionDidChange);
    connect(this, &ContentView::noticeChanged, &m_hostSignals, &PageHostSignals::noticeChanged);
    connect(this, &ContentView::ksdApprovalStateChanged, &m_hostSignals, &PageHostSignals::ksdApprovalStateChanged);
    connect(m_vault.get(), &LocalVaultService::successfulUseCountChanged, this, &ContentView::useCountChanged);
    connect(m_approval.get(), &WebAuthnApprovalService::approvalPresentedChanged, this,
        [this] { presentApprovalSheet(m_approval->approvalPresented()); });
    connect(m_ksd.get(), &KSDDocumentService::previewPresentedChanged, this,
        [this] { presentDocumentPreviewSheet(m_ksd->previewPresented()); });
}

void ContentView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_appeared)
        return;
    // Once per appearance of the window content, which is once per launch.
    m_appeared = true;
    m_vaultStatusClear->start();
    m_documentStatusClear->start();
    m_noticeClear->start();
    startTask([this](CancelToken) { return startupReferralSync(); });
    if (m_approval->approvalPresented())
        presentApprovalSheet(true);
    if (m_ksd->previewPresented())
        presentDocumentPreviewSheet(true);
}

// --- state ---

void ContentView::setLanguageCode(const QString &code)
{
    Defaults *defaults = m_environment.services.defaults;
    if (!defaults->setValue(languageKey(), code)) {
        // The services read the language from the store: the window keeps
        // to what it holds (the previous language, unless the change took
        // its place without reaching the disk), and says the choice was not
        // saved.
        const QString stored = defaults->string(languageKey()).value_or(QStringLiteral("ko"));
        if (stored != m_languageCode) {
            m_languageCode = stored;
            m_qtTexts->follow(stored);
            Q_EMIT languageCodeChanged();
        }
        render();
        setNotice(languageNotSavedText(currentLanguage(m_languageCode)));
        return;
    }
    if (code == m_languageCode)
        return;
    m_languageCode = code;
    m_qtTexts->follow(code);
    render();
    Q_EMIT languageCodeChanged();
}

void ContentView::setSelection(std::optional<VaultSection> section)
{
    if (section == m_selection) {
        m_sidebar->setSelection(m_selection);
        return;
    }
    m_selection = section;
    m_sidebar->setSelection(m_selection);
    selectionChanged();
    showSection();
    showNoticeLine();
    render();
    Q_EMIT selectionDidChange();
}

void ContentView::setNotice(const std::optional<QString> &notice)
{
    if (notice == m_notice)
        return;
    m_notice = notice;
    Q_EMIT noticeChanged();
}

void ContentView::setIsKSDApprovalRequest(bool value)
{
    m_isKSDApprovalRequest = value;
    Q_EMIT ksdApprovalStateChanged();
}

void ContentView::setKsdApprovalRequestID(const std::optional<QUuid> &id)
{
    m_ksdApprovalRequestID = id;
    Q_EMIT ksdApprovalStateChanged();
}

void ContentView::setApprovedKSDPreview(Step step)
{
    m_approvedKSDPreview = std::move(step);
    Q_EMIT ksdApprovalStateChanged();
}

// --- drawing ---

QString ContentView::pageTitle() const
{
    const UIText texts = text();
    if (m_selection == VaultSection::home)
        return texts.t(u"title");
    return title(m_selection.value_or(VaultSection::home), texts);
}

void ContentView::render()
{
    const UIText texts = text();
    m_sidebar->render(texts);
    m_header->render(pageTitle(), texts.t(u"subtitle"), m_languageCode);
    for (auto it = m_pages.cbegin(); it != m_pages.cend(); ++it) {
        auto *placeholder = qobject_cast<PlaceholderPage *>(it.value());
        if (!placeholder)
            placeholder = it.value()->findChild<PlaceholderPage *>();
        if (placeholder)
            placeholder->render(texts);
    }
    if (m_quitConfirmation) {
        m_quitConfirmation->setText(texts.t(u"quit"));
        m_quitConfirmation->setInformativeText(texts.t(u"quitMessage"));
        if (auto *cancel = m_quitConfirmation->findChild<QPushButton *>(QStringLiteral("quitCancel")))
            cancel->setText(texts.t(u"quitCancel"));
        if (auto *quit = m_quitConfirmation->findChild<QPushButton *>(QStringLiteral("quitConfirm")))
            quit->setText(texts.t(u"quitConfirm"));
    }
}

void ContentView::showNoticeLine()
{
    const bool shown = m_notice.has_value() && m_selection != VaultSection::home;
    const QString before = m_noticeLine->text();
    m_noticeLine->setText(shown ? holm::tr(*m_notice, language()) : QString());
    setStatusShown(m_noticeLine, shown);
    announceStatus(m_noticeLine, before, m_noticeLine->text());
}

void ContentView::showSection()
{
    QWidget *next = sectionPage(m_selection);
    if (next == m_currentPage)
        return;
    if (m_currentPage) {
        m_sectionSlot->removeWidget(m_currentPage);
        m_currentPage->hide();
    }
    m_currentPage = next;
    m_sectionSlot->addWidget(next);
    next->show();
    m_detail->verticalScrollBar()->setValue(0);
}

QWidget *ContentView::sectionPage(std::optional<VaultSection> section)
{
    const int key = pageKey(section);
    if (QWidget *page = m_pages.value(key))
        return page;
    QWidget *page = makeSectionContent(section);
    m_pages.insert(key, page);
    return page;
}

QWidget *ContentView::makeSectionContent(std::optional<VaultSection> section)
{
    QWidget *content = nullptr;
    if (!section) {
        // No selection shows Home's placeholder.
        auto *placeholder = new PlaceholderPage(VaultSection::home);
        placeholder->render(text());
        content = placeholder;
    } else {
        switch (*section) {
        case VaultSection::home:
            content = new HomePage(*this);
            break;
        case VaultSection::protectedFiles:
            content = new ProtectedFilesPage(*this);
            break;
        case VaultSection::authenticTransfer:
            content = new AuthenticTransferPage(*this);
            break;
        case VaultSection::documentJudgment:
            content = new DocumentJudgmentPage(*this);
            break;
        case VaultSection::phishing:
            content = new PhishingDemoPage(*this);
            break;
        case VaultSection::security:
            content = new SecurityCenterPage(*this);
            break;
        case VaultSection::points:
            content = new PointsPage(*this);
            break;
        case VaultSection::help:
            content = new HelpPage(*this);
            break;
        }
    }
    if (content->layout())
        content->layout()->setSpacing(columnSpacing(section));
    if (!drawnAsCard(section))
        return content;
    auto *card = new MacVaultCardModifier(columnSpacing(section));
    card->column()->addWidget(content);
    return card;
}

// --- actions ---

void ContentView::requestQuit()
{
    setQuitConfirmationPresented(true);
}

void ContentView::setQuitConfirmationPresented(bool presented)
{
    if (presented == m_quitConfirmationPresented)
        return;
    m_quitConfirmationPresented = presented;
    if (presented) {
        if (!m_quitConfirmation) {
            m_quitConfirmation = new QMessageBox(this);
            m_quitConfirmation->setIcon(QMessageBox::Question);
            m_quitConfirmation->setWindowModality(Qt::WindowModal);
            // Keeps the question on one line instead of a narrow column.
            m_quitConfirmation->setStyleSheet(
                QStringLiteral("QLabel#qt_msgbox_label, QLabel#qt_msgbox_informativelabel { min-width: 240px; }"));
            QPushButton *cancel = m_quitConfirmation->addButton(QString(), QMessageBox::RejectRole);
            QPushButton *quit = m_quitConfirmation->addButton(QString(), QMessageBox::DestructiveRole);
            m_quitConfirmation->setDefaultButton(cancel);
            m_quitConfirmation->setEscapeButton(cancel);
            cancel->setObjectName(QStringLiteral("quitCancel"));
            quit->setObjectName(QStringLiteral("quitConfirm"));
            connect(m_quitConfirmation, &QMessageBox::buttonClicked, this, [this, quit](QAbstractButton *button) {
                setQuitConfirmationPresented(false);
                if (button == quit)
                    terminateApp();
            });
            connect(m_quitConfirmation, &QMessageBox::finished, this, [this] { setQuitConfirmationPresented(false); });
        }
        render();
        m_quitConfirmation->open();
    } else if (m_quitConfirmation && m_quitConfirmation->isVisible()) {
        m_quitConfirmation->hide();
    }
    Q_EMIT quitConfirmationPresentedChanged();
}

void ContentView::terminateApp()
{
    // At once: every store was written when it changed, so nothing is saved here.
    if (m_environment.terminate)
        m_environment.terminate();
    else
        QApplication::quit();
}

void ContentView::navigate(VaultSection section)
{
    setSelection(section);
}

void ContentView::showStopAllGuidance()
{
    setNotice(text().t(u"stopHelp"));
}

void ContentView::selectionChanged()
{
    m_vault->setStatusMessage(std::nullopt);
    m_ksd->setStatusMessage(std::nullopt);
    setNotice(std::nullopt);
}

// --- sheets ---

void ContentView::presentApprovalSheet(bool presented)
{
    if (!presented) {
        if (m_approvalSheet)
            m_approvalSheet->closeSheet();
        return;
    }
    if (!m_appeared)
        return;
    if (!m_approvalSheet) {
        // The sheet's own cancel resets the client, which closes the sheet.
        auto *sheet = new SheetDialog([this] { m_approval->resetPairingState(); }, this);
        // 430 wide and at least 470 high: a pairing that waits for its code
        // shows the QR code, the code and two rows of buttons, more than 470 holds.
        sheet->setFixedWidth(430);
        sheet->setMinimumHeight(470);
        sheet->column()->setContentsMargins(28, 28, 28, 28);
        sheet->column()->setSpacing(16);
        // Centred both ways: without a QR code the rest stands in the middle.
        sheet->column()->setAlignment(Qt::AlignCenter);
        sheet->column()->addWidget(approvalSheetBody());
        // The client closes the sheet before it hands over the phone's answer
        // (the approved step or the denial); the closing is handled after it.
        connect(sheet, &SheetDialog::closed, this, &ContentView::approvalSheetDismissed, Qt::QueuedConnection);
        m_approvalSheet = sheet;
    }
    m_approvalSheet->openSheet();
}

void ContentView::presentDocumentPreviewSheet(bool presented)
{
    if (!presented) {
        if (m_documentPreviewSheet)
            m_documentPreviewSheet->closeSheet();
        return;
    }
    if (!m_appeared)
        return;
    if (!m_documentPreviewSheet) {
        auto *sheet = new SheetDialog([this] { m_ksd->closePreview(); }, this);
        sheet->setMinimumSize(800, 660);
        sheet->column()->setContentsMargins(24, 24, 24, 24);
        sheet->column()->setSpacing(14);
        sheet->column()->addWidget(verifiedPreviewContent());
        // Closed for whatever reason: the preview ends with it.
        connect(sheet, &SheetDialog::closed, this, [this] {
            if (m_ksd->previewPresented())
                m_ksd->closePreview();
        });
        m_documentPreviewSheet = sheet;
    }
    m_documentPreviewSheet->openSheet();
}

QWidget *ContentView::approvalSheetBody()
{
    return new ApprovalSheetView(*this);
}

QWidget *ContentView::verifiedPreviewContent()
{
    return new VerifiedPreviewSheet(*this);
}

void ContentView::approvalSheetDismissed()
{
    if (!m_isKSDApprovalRequest)
        return;
    Step step = std::move(m_approvedKSDPreview);
    m_approvedKSDPreview = nullptr;
    m_ksdApprovalRequestID.reset();
    m_isKSDApprovalRequest = false;
    Q_EMIT ksdApprovalStateChanged();
    m_approval->resetPairingState();
    if (step)
        step();
    else
        m_ksd->approvalNotCompleted();
}

// --- received documents behind the phone ---

void ContentView::openReceivedDocument()
{
    QPointer<ContentView> self(this);
    m_ksd->openReceivedKSD(
        [self](const QString &subject, KSDDocumentService::ApproveStep approve, KSDDocumentService::DenyStep deny) {
            if (self)
                self->requestPreviewApproval(subject, std::move(approve), std::move(deny));
        });
}

void ContentView::requestPreviewApproval(const QString &documentName, Step onApproved, DenyStep onDenied)
{
    const QUuid requestID = QUuid::createUuid();
    m_ksdApprovalRequestID = requestID;
    m_approvedKSDPreview = nullptr;
    m_isKSDApprovalRequest = true;
    Q_EMIT ksdApprovalStateChanged();
    const QString sheetTitle = text().t(u"verifiedPreview");
    QPointer<ContentView> self(this);
    Step granted = [self, requestID, onApproved] {
        if (self)
            self->previewApprovalGranted(requestID, onApproved);
    };
    std::function<void(const QString &)> denied = [self, requestID, onDenied](const QString &reason) {
        if (self)
            self->previewApprovalDenied(requestID, onDenied, reason);
    };
    m_approval->approvalTask().cancel();
    const TaskHandle handle = startTask([=, this](CancelToken token) {
        return runPreviewApproval(std::move(token), documentName, sheetTitle, granted, denied);
    });
    m_approval->setApprovalTask(handle);
}

QCoro::Task<> ContentView::runPreviewApproval(
    CancelToken token, QString documentName, QString title, Step granted, std::function<void(const QString &)> denied)
{
    try {
        // Built in its own statement: GCC 12 may destroy temporaries of a
        // call inside a co_await expression twice.
        QCoro::Task<> approval = m_approval->requestPhoneApproval(std::move(token), false, QStringLiteral("VIEW_FILE"),
            std::move(documentName), std::move(title), std::move(granted), std::move(denied));
        co_await std::move(approval);
    } catch (...) {
        // The approval reports its own failures through the failure step.
    }
}

void ContentView::previewApprovalGranted(const QUuid &requestID, Step onApproved)
{
    if (m_ksdApprovalRequestID != requestID)
        return;
    m_approvedKSDPreview = std::move(onApproved);
    Q_EMIT ksdApprovalStateChanged();
}

void ContentView::previewApprovalDenied(
    const QUuid &requestID, const std::function<void(const QString &)> &onDenied, const QString &reason)
{
    if (!m_ksdApprovalRequestID || *m_ksdApprovalRequestID != requestID)
        return;
    m_ksdApprovalRequestID.reset();
    m_approvedKSDPreview = nullptr;
    m_isKSDApprovalRequest = false;
    Q_EMIT ksdApprovalStateChanged();
    if (onDenied)
        onDenied(reason);
}

// --- tasks ---

void ContentView::startActionTask(AsyncAction action)
{
    startTask([this, action = std::move(action)](CancelToken) { return runAction(action); });
}

QCoro::Task<> ContentView::runAction(AsyncAction action)
{
    try {
        co_await action(static_cast<PageHost &>(*this));
    } catch (...) {
        // A page action reports through its service's status; nothing may leave the task.
    }
}

QCoro::Task<> ContentView::startupReferralSync()
{
    QPointer<ContentView> self(this);
    try {
        co_await m_referral->registerOwnCode();
        if (!self)
            co_return;
        const int count = m_vault->successfulUseCount();
        const std::optional<ReferralDecision> decision = co_await m_referral->refreshClaim(count > 0);
        if (!self || !decision)
            co_return;
        m_vault->applyReferralReward(decision->decisionId, decision->points);
    } catch (...) {
        // The referral programme keeps its failures in its own status.
    }
}

void ContentView::useCountChanged(int count)
{
    if (count == m_lastUseCount)
        return;
    m_lastUseCount = count;
    if (count < 1)
        return;
    startTask([this](CancelToken) { return checkReferralQualification(); });
}

QCoro::Task<> ContentView::checkReferralQualification()
{
    QPointer<ContentView> self(this);
    try {
        const std::optional<ReferralDecision> decision = co_await m_referral->refreshClaim(true);
        if (!self || !decision)
            co_return;
        m_vault->applyReferralReward(decision->decisionId, decision->points);
    } catch (...) {
        // As above: failures stay in the referral programme's status.
    }
}

} // namespace holm
