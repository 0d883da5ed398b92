#pragma once

#include "ui/AppLanguage.h"
#include "ui/UIText.h"
#include "ui/VaultSection.h"

#include "PlatformServices.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace holm {

class EnvelopePreflightService;
class KSDDocumentService;
class LocalVaultService;
class ReferralService;
class WebAuthnApprovalService;

// Changes of the root view's own state, for the pages that draw it.
class PageHostSignals final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void languageCodeChanged();
    void selectionDidChange();
    void noticeChanged();
    void ksdApprovalStateChanged();
};

// What a page sees of the root view: the window-wide state it reads and
// writes, the five services the root view owns and the two action runners.
// The root view implements it; the pages never reach the window itself, so
// the page library stays below the application.
class PageHost {
public:
    using Step = std::function<void()>;
    using DenyStep = std::function<void(const QString &)>;
    // An asynchronous action in a new main-thread task that nothing holds or
    // cancels. The action gets the root view; its exceptions end the task.
    using AsyncAction = std::function<QCoro::Task<>(PageHost &)>;

    virtual ~PageHost() = default;

    // --- window-wide state ---
    virtual QString languageCode() const = 0;
    AppLanguage language() const { return currentLanguage(languageCode()); }
    UIText text() const { return UIText(language()); }
    virtual std::optional<VaultSection> selection() const = 0;
    virtual void navigate(VaultSection section) = 0;
    virtual std::optional<QString> notice() const = 0;
    virtual void setNotice(const std::optional<QString> &notice) = 0;
    virtual PageHostSignals &hostSignals() = 0;

    // --- received-document viewing behind the phone ---
    virtual bool isKSDApprovalRequest() const = 0;
    virtual std::optional<QUuid> ksdApprovalRequestID() const = 0;
    virtual void openReceivedDocument() = 0;
    virtual void requestPreviewApproval(const QString &documentName, Step onApproved, DenyStep onDenied) = 0;

    // --- the owned services and the platform they run on ---
    virtual LocalVaultService &vault() const = 0;
    virtual WebAuthnApprovalService &approval() const = 0;
    virtual KSDDocumentService &ksd() const = 0;
    virtual ReferralService &referral() const = 0;
    virtual EnvelopePreflightService &envelopePreflight() const = 0;
    virtual const PlatformServices &platform() const = 0;

    // --- action runners ---
    // A synchronous operation of an owned service, at once, inside the click.
    template <typename F> void callVaultService(F &&operation) { operation(vault()); }
    template <typename F, typename Record> void callVaultService(F &&operation, const Record &record)
    {
        operation(vault(), record);
    }
    template <typename F> void callDocumentService(F &&operation) { operation(ksd()); }
    template <typename F> void callApproval(F &&operation) { operation(approval()); }
    virtual void startActionTask(AsyncAction action) = 0;
};

} // namespace holm
