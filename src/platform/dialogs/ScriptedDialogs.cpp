#include "ScriptedDialogs.h"

namespace holm {

std::optional<QString> ScriptedDialogs::openPanel(const OpenPanelRequest &request)
{
    openRequests.append(request);
    if (m_openAnswers.empty())
        return std::nullopt;
    auto answer = std::move(m_openAnswers.front());
    m_openAnswers.pop_front();
    return answer;
}

std::optional<QString> ScriptedDialogs::savePanel(const SavePanelRequest &request)
{
    saveRequests.append(request);
    if (m_saveAnswers.empty())
        return std::nullopt;
    auto answer = std::move(m_saveAnswers.front());
    m_saveAnswers.pop_front();
    return answer;
}

TextAlertResult ScriptedDialogs::textAlert(const TextAlertRequest &request)
{
    alertRequests.append(request);
    if (m_alertAnswers.empty())
        return TextAlertResult{false, request.fieldText};
    auto answer = std::move(m_alertAnswers.front());
    m_alertAnswers.pop_front();
    return answer;
}

} // namespace holm
