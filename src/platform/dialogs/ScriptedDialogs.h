#pragma once

#include "Dialogs.h"

#include <QList>

#include <deque>

namespace holm {

// Dialogs for tests: answers are queued in advance and every request is kept
// so a test can check what the user was shown. An unscripted panel counts as
// cancelled; an unscripted alert as the second button.
class ScriptedDialogs final : public Dialogs {
public:
    std::optional<QString> openPanel(const OpenPanelRequest &request) override;
    std::optional<QString> savePanel(const SavePanelRequest &request) override;
    TextAlertResult textAlert(const TextAlertRequest &request) override;

    void answerOpen(std::optional<QString> path) { m_openAnswers.push_back(std::move(path)); }
    void answerSave(std::optional<QString> path) { m_saveAnswers.push_back(std::move(path)); }
    void answerAlert(TextAlertResult result) { m_alertAnswers.push_back(std::move(result)); }

    QList<OpenPanelRequest> openRequests;
    QList<SavePanelRequest> saveRequests;
    QList<TextAlertRequest> alertRequests;

    bool allAnswersUsed() const { return m_openAnswers.empty() && m_saveAnswers.empty() && m_alertAnswers.empty(); }

private:
    std::deque<std::optional<QString>> m_openAnswers;
    std::deque<std::optional<QString>> m_saveAnswers;
    std::deque<TextAlertResult> m_alertAnswers;
};

} // namespace holm
