#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace holm {

class OutlinedCard;
class PageHost;
class StatusBox;
class SymbolLabel;
class TransferActionButton;

// The Document judgment page: pick a received sealed document and judge it
// (issuer, signature, recipient, binding), or open it for safe viewing
// behind the phone's approval; then the judgment's result and the document
// service's status.
class DocumentJudgmentPage final : public QWidget {
    Q_OBJECT
public:
    explicit DocumentJudgmentPage(PageHost &host, QWidget *parent = nullptr);

    void render();
    // The viewing notice in the language stored under "holm.language"
    // (absent or unknown: Korean).
    static QString viewingNotice(const std::optional<QString> &languageCode);

    SymbolLabel *titleLabel() const { return m_title; }
    TransferActionButton *judgeButton() const { return m_judgeButton; }
    TransferActionButton *safeViewButton() const { return m_safeViewButton; }
    QLabel *noticeLabel() const { return m_notice; }
    OutlinedCard *resultCard() const { return m_resultCard; }
    QLabel *summaryLabel() const { return m_summary; }
    StatusBox *statusBox() const { return m_status; }

private:
    PageHost &m_host;
    SymbolLabel *m_title;
    QLabel *m_intro;
    QLabel *m_checkTitle;
    TransferActionButton *m_judgeButton;
    QLabel *m_judgeCaption;
    TransferActionButton *m_safeViewButton;
    QLabel *m_notice;
    OutlinedCard *m_resultCard;
    QLabel *m_resultTitle;
    QLabel *m_summary;
    StatusBox *m_status;
};

} // namespace holm
