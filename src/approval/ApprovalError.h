#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace holm {

// The approval client's one error: a user-facing text that is also its
// description, so showing the error shows the text itself.
class ApprovalError : public std::exception {
public:
    explicit ApprovalError(QString message);

    const QString &message() const { return m_message; }
    const QString &errorDescription() const { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

} // namespace holm
