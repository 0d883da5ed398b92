#pragma once

#include <QNetworkReply>
#include <QString>

#include <stdexcept>

namespace holm {

// The HTTP exchange itself failed (no connection, time-out, aborted): no
// HTTP reply came back at all. Kept apart from ReferralFailure, which is
// about what the authority answered.
class ReferralTransportError : public std::runtime_error {
public:
    ReferralTransportError(QNetworkReply::NetworkError error, const QString &description)
        : std::runtime_error(description.toStdString())
        , m_error(error)
    {
    }
    QNetworkReply::NetworkError error() const { return m_error; }
    QString message() const { return QString::fromUtf8(what()); }

private:
    QNetworkReply::NetworkError m_error;
};

} // namespace holm
