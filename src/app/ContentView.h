#pragma once

#include "pages/PageHost.h"
#include "ui/AppLanguage.h"
#include "ui/UIText.h"
#include "ui/VaultSection.h"

#include "PlatformServices.h"
#include "settings/BuildSettings.h"
#include "tasks/Tasks.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QDialog;
class QLabel;
class QMessageBox;
class QSplitter;
class QVBoxLayout;

namespace holm {

class DetailColumn;
class DetailHeader;
class EnvelopePreflightService;
class Geocoder;
class KSDDocumentService;
class LocalVaultService;
class LocationProvider;
class ReferralService;
class QtTextTranslator;
class SheetDialog;
class Sidebar;
class StatusAutoClear;
class WebAuthnApprovalService;
struct ProtectedFileRecord;
struct CloakedFileRecord;

// The root view: the window content, the five services it owns and the
// window-wide state every page reads and writes. A change of any of its
// fields or of a service's published field redraws what shows it; a change
// of language redraws the whole window at once.
class ContentView final : public QWidget, public PageHost {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultStatusClearDelay { 6000 };
    static constexpr int minimumWindowWidth = 1080;
    static constexpr int minimumWindowHeight = 720;
    static constexpr int maximumPageWidth = 1240;
    static constexpr int defaultWindowWidth = 1240;
    static constexpr int defaultWindowHeight = 800;
    // The window's first size on a screen with the given free area: the
    // default where it fits, else the free area less room for the window
    // frame, never below the minimum.
    static QSize firstSize(const QSize &available);
    // Defaults key of the interface language.
    static QString languageKey();

    // What the root view is built on. The application passes the desktop's
    // platform and the compiled settings; tests pass their own.
    struct Environment {
        PlatformServices services;
        BuildSettings settings;
        // None: the desktop's location source and the geocoder of this build.
        LocationProvider *locationProvider = nullptr;
        Geocoder *geocoder = nullptr;
        std::chrono::milliseconds statusClearDelay = defaultStatusClearDelay;
        // Ends the application; none: QApplication::quit.
        std::function<void()> terminate;
    };

    // The application's window content: the Secret Service keychain, the
    // user's defaults, Qt panels, the desktop workspace, the standard
    // folders, the real file system and the compiled settings.
    explicit ContentView(QWidget *parent = nullptr);
    explicit ContentView(Environment environment, QWidget *parent = nullptr);
    ~ContentView() override;

    // --- window-wide state ---
    QString languageCode() const override { return m_languageCode; }
    // Stores the code under "holm.language" at once and redraws the window.
    void setLanguageCode(const QString &code);

    std::optional<VaultSection> selection() const override { return m_selection; }
    void setSelection(std::optional<VaultSection> section);
    std::optional<QString> notice() const override { return m_notice; }
    void setNotice(const std::optional<QString> &notice) override;
    PageHostSignals &hostSignals() override { return m_hostSignals; }
    std::optional<QString> selectedKSDAction() const { return m_selectedKSDAction; }
    void setSelectedKSDAction(const std::optional<QString> &action) { m_selectedKSDAction = action; }
    bool quitConfirmationPresented() const { return m_quitConfirmationPresented; }
    bool isKSDApprovalRequest() const override { return m_isKSDApprovalRequest; }
    void setIsKSDApprovalRequest(bool value);
    std::optional<QUuid> ksdApprovalRequestID() const override { return m_ksdApprovalRequestID; }
    void setKsdApprovalRequestID(const std::optional<QUuid> &id);
    const Step &approvedKSDPreview() const { return m_approvedKSDPreview; }
    void setApprovedKSDPreview(Step step);

    // --- the owned services ---
    LocalVaultService &vault() const override { return *m_vault; }
    WebAuthnApprovalService &approval() const override { return *m_approval; }
    KSDDocumentService &ksd() const override { return *m_ksd; }
    ReferralService &referral() const override { return *m_referral; }
    EnvelopePreflightService &envelopePreflight() const override { return *m_envelopePreflight; }
    const PlatformServices &platform() const override { return m_environment.services; }

    // --- actions ---
    void requestQuit();
    void terminateApp();
    void navigate(VaultSection section) override;
    // Stop-all button of Home: only shows how to stop protection safely.
    void showStopAllGuidance();
    // Runs when the phone approval sheet has closed, for whatever reason.
    void approvalSheetDismissed();

    // Opening a received document behind a phone approval (Home's tile and
    // the judgment page's safe-view button).
    void openReceivedDocument() override;
    void requestPreviewApproval(const QString &documentName, Step onApproved, DenyStep onDenied) override;
    void previewApprovalGranted(const QUuid &requestID, Step onApproved);
    void previewApprovalDenied(
        const QUuid &requestID, const std::function<void(const QString &)> &onDenied, const QString &reason);

    // --- action runners ---
    void startActionTask(AsyncAction action) override;

    // --- the root view's tasks and change handlers ---
    QCoro::Task<> startupReferralSync();
    void useCountChanged(int count);
    QCoro::Task<> checkReferralQualification();
    void selectionChanged();

    // --- views ---
    Sidebar *sidebar() const { return m_sidebar; }
    DetailHeader *detailHeader() const { return m_header; }
    // The page of the current selection (inside its column or card).
    QWidget *currentPage() const { return m_currentPage; }
    QMessageBox *quitConfirmation() const { return m_quitConfirmation; }
    SheetDialog *approvalSheet() const { return m_approvalSheet; }
    SheetDialog *documentPreviewSheet() const { return m_documentPreviewSheet; }
    // The header's page title by the selection rule.
    QString pageTitle() const;

Q_SIGNALS:
    void languageCodeChanged();
    void selectionDidChange();
    void noticeChanged();
    void quitConfirmationPresentedChanged();
    void ksdApprovalStateChanged();

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct OwnedPlatform;

    void buildServices();
    void buildWindow();
    void connectServices();
    void render();
    void showSection();
    // The notice below the page, on every page but Home.
    void showNoticeLine();
    QWidget *sectionPage(std::optional<VaultSection> section);
    QWidget *makeSectionContent(std::optional<VaultSection> section);
    void setQuitConfirmationPresented(bool presented);
    void presentApprovalSheet(bool presented);
    void presentDocumentPreviewSheet(bool presented);
    QWidget *approvalSheetBody();
    QWidget *verifiedPreviewContent();
    QCoro::Task<> runPreviewApproval(CancelToken token, QString documentName, QString title, Step granted,
        std::function<void(const QString &)> denied);
    QCoro::Task<> runAction(AsyncAction action);

    std::unique_ptr<OwnedPlatform> m_owned;
    PageHostSignals m_hostSignals;
    Environment m_environment;

    QString m_languageCode;
    // Qt's own texts (file dialogs, standard buttons) follow m_languageCode.
    QtTextTranslator *m_qtTexts = nullptr;
    std::optional<VaultSection> m_selection = VaultSection::home;
    std::optional<QString> m_notice;
    std::optional<QString> m_selectedKSDAction;
    bool m_quitConfirmationPresented = false;
    bool m_isKSDApprovalRequest = false;
    std::optional<QUuid> m_ksdApprovalRequestID;
    Step m_approvedKSDPreview;

    std::unique_ptr<LocalVaultService> m_vault;
    std::unique_ptr<WebAuthnApprovalService> m_approval;
    std::unique_ptr<KSDDocumentService> m_ksd;
    std::unique_ptr<ReferralService> m_referral;
    std::unique_ptr<EnvelopePreflightService> m_envelopePreflight;

    int m_lastUseCount = 0;
    bool m_appeared = false;
    StatusAutoClear *m_vaultStatusClear = nullptr;
    StatusAutoClear *m_documentStatusClear = nullptr;
    StatusAutoClear *m_noticeClear = nullptr;

    QSplitter *m_split = nullptr;
    Sidebar *m_sidebar = nullptr;
    DetailColumn *m_detail = nullptr;
    DetailHeader *m_header = nullptr;
    QVBoxLayout *m_sectionSlot = nullptr;
    QWidget *m_currentPage = nullptr;
    QLabel *m_noticeLine = nullptr;
    // Pages are built on first visit and kept, so their own view state
    // (a folded group, a typed text) survives a visit elsewhere.
    QHash<int, QWidget *> m_pages;
    QMessageBox *m_quitConfirmation = nullptr;
    SheetDialog *m_approvalSheet = nullptr;
    SheetDialog *m_documentPreviewSheet = nullptr;
};

} // namespace holm
