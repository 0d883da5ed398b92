#pragma once

#include <QCoroTask>
#include <QWidget>

class QComboBox;
class QLabel;
class QMenu;
class QAction;
class QProgressBar;

namespace holm {

class DisclosureGroup;
class OutlinedCard;
class PageHost;
class StatusBox;
class StepHeader;
class SymbolLabel;
class TransferActionButton;

// The Authentic transfer page: the three steps of sending a sealed document
// (recipient, document, sending), the card for handing out this computer's
// own recipient card, and the document service's status. It keeps no state
// of its own: it draws the document service's published fields and calls
// its operations; an issuance is written and credited through the vault.
class AuthenticTransferPage final : public QWidget {
    Q_OBJECT
public:
    explicit AuthenticTransferPage(PageHost &host, QWidget *parent = nullptr);

    void render();

    // The issue task: prepares an issuance (panels) and, when one is
    // pending, issues it with a commit step that writes through the vault.
    static QCoro::Task<> issueDocument(PageHost &host, bool designated);
    // A recipient's row in the picker, and the selected recipient's line.
    static QString pickerText(const QString &displayName, const QString &deviceLabel, const QString &keySuffix);
    static QString shortText(const QString &displayName, const QString &deviceLabel);

    TransferActionButton *judgmentButton() const { return m_judgmentButton; }
    QComboBox *recipientPicker() const { return m_picker; }
    SymbolLabel *selectedRecipientLabel() const { return m_selectedLine; }
    QLabel *selectedRecipientCaption() const { return m_selectedCaption; }
    SymbolLabel *emptyRecipientsHint() const { return m_emptyHint; }
    TransferActionButton *importButton() const { return m_importButton; }
    TransferActionButton *generalIssueButton() const { return m_generalButton; }
    TransferActionButton *designatedIssueButton() const { return m_designatedButton; }
    QLabel *chooseRecipientFirstHint() const { return m_chooseFirstHint; }
    QWidget *progressRow() const { return m_progressRow; }
    DisclosureGroup *designatedGroup() const { return m_designatedGroup; }
    QLabel *sendPlaceholder() const { return m_sendPlaceholder; }
    SymbolLabel *shareableFileLabel() const { return m_fileLabel; }
    TransferActionButton *shareButton() const { return m_shareButton; }
    QMenu *shareMenu() const { return m_shareMenu; }
    QAction *emailAction() const { return m_emailAction; }
    QAction *copyAction() const { return m_copyAction; }
    QAction *revealAction() const { return m_revealAction; }
    TransferActionButton *revealButton() const { return m_revealButton; }
    TransferActionButton *chooseSavedButton() const { return m_chooseSavedButton; }
    TransferActionButton *exportButton() const { return m_exportButton; }
    StatusBox *statusBox() const { return m_status; }

private:
    QWidget *makeHeader();
    OutlinedCard *makeRecipientStep();
    OutlinedCard *makeDocumentStep();
    OutlinedCard *makeSendStep();
    OutlinedCard *makeReceiveCard();
    void renderRecipients();
    void showShareMenu();
    void share(void (*action)(PageHost &host, const QString &path));

    PageHost &m_host;

    SymbolLabel *m_title = nullptr;
    QLabel *m_intro = nullptr;
    TransferActionButton *m_judgmentButton = nullptr;

    StepHeader *m_recipientHeader = nullptr;
    QWidget *m_pickerFrame = nullptr;
    QComboBox *m_picker = nullptr;
    SymbolLabel *m_selectedLine = nullptr;
    QLabel *m_selectedCaption = nullptr;
    SymbolLabel *m_emptyHint = nullptr;
    TransferActionButton *m_importButton = nullptr;
    QLabel *m_importCaption = nullptr;

    StepHeader *m_documentHeader = nullptr;
    SymbolLabel *m_generalLabel = nullptr;
    TransferActionButton *m_generalButton = nullptr;
    QLabel *m_chooseFirstHint = nullptr;
    QWidget *m_progressRow = nullptr;
    QLabel *m_progressTitle = nullptr;
    DisclosureGroup *m_designatedGroup = nullptr;
    QLabel *m_designatedNote = nullptr;
    TransferActionButton *m_designatedButton = nullptr;

    StepHeader *m_sendHeader = nullptr;
    QLabel *m_sendPlaceholder = nullptr;
    QWidget *m_shareRows = nullptr;
    SymbolLabel *m_fileLabel = nullptr;
    TransferActionButton *m_shareButton = nullptr;
    QMenu *m_shareMenu = nullptr;
    QAction *m_emailAction = nullptr;
    QAction *m_copyAction = nullptr;
    QAction *m_revealAction = nullptr;
    QLabel *m_shareCaption = nullptr;
    TransferActionButton *m_revealButton = nullptr;
    TransferActionButton *m_chooseSavedButton = nullptr;

    SymbolLabel *m_receiveTitle = nullptr;
    QLabel *m_receiveText = nullptr;
    TransferActionButton *m_exportButton = nullptr;
    QLabel *m_receiveCaption = nullptr;

    StatusBox *m_status = nullptr;
};

} // namespace holm
