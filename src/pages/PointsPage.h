#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace holm {

class MacVaultCardModifier;
class PageHost;
class PointHistoryModel;
class PointHistoryTable;
class SymbolLabel;
class TintedPanel;

// The points page: the balance of the local ledger, the notice, the referral
// card through which a friend's code is claimed, and the newest entries of
// the ledger. A view over the vault and the referral programme; it keeps no
// state of its own.
class PointsPage final : public QWidget {
    Q_OBJECT
public:
    explicit PointsPage(PageHost &host, QWidget *parent = nullptr);

    // The referral card's button: claims the typed code in a new task and
    // hands a confirmed reward to the vault.
    void registerReferralCode();
    // The button's rule: not once claimed, not while a submission runs, not
    // while the typed code is blank.
    static bool canRegister(bool claimed, bool isWorking, const QString &inputCode);
    // The balance as shown: the locale's digit grouping and the unit.
    static QString balanceText(qint64 balance);

    SymbolLabel *balanceTitle() const { return m_balanceTitle; }
    QLabel *balanceLabel() const { return m_balance; }
    TintedPanel *noticeRow() const { return m_notice; }
    QLabel *noticeLabel() const { return m_noticeText; }
    QLabel *ownCodeLabel() const { return m_ownCode; }
    QLineEdit *codeField() const { return m_codeField; }
    QPushButton *registerButton() const { return m_register; }
    QLabel *statusLabel() const { return m_status; }
    QLabel *historyTitle() const { return m_historyTitle; }
    QLabel *noHistoryLabel() const { return m_noHistory; }
    PointHistoryTable *historyTable() const { return m_table; }
    PointHistoryModel *historyModel() const { return m_model; }

protected:
    void changeEvent(QEvent *event) override;

private:
    QWidget *makeBalanceHeader();
    QWidget *makeNoticeRow();
    QWidget *makeReferralCard();
    QWidget *makeHistory();
    void renderTexts();
    void renderBalance();
    void renderReferral();
    void renderHistory();

    PageHost &m_host;
    SymbolLabel *m_balanceTitle = nullptr;
    QLabel *m_balance = nullptr;
    TintedPanel *m_notice = nullptr;
    QLabel *m_noticeText = nullptr;
    QLabel *m_ownCode = nullptr;
    QLineEdit *m_codeField = nullptr;
    // Set while the page writes the programme's code into the field.
    bool m_rendering = false;
    QPushButton *m_register = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_historyTitle = nullptr;
    QLabel *m_noHistory = nullptr;
    PointHistoryModel *m_model = nullptr;
    PointHistoryTable *m_table = nullptr;
};

} // namespace holm
