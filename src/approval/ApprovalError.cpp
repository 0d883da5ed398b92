#include "approval/ApprovalError.h"

namespace holm {

ApprovalError::ApprovalError(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8())
{
}

} // namespace holm
