#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace holm::test {

// The small "phone" the QR codes of the fake account service point at: a
// page per approval or pairing with buttons that answer as a phone would.
namespace FakeAccountPhonePage {

QByteArray approval(const QString &approvalId, const QString &displayName, const QString &operationLabel,
                    const QString &status);
QByteArray pairing(const QString &pairingId, const QString &purpose, const QString &status,
                   const std::optional<QString> &verificationCode);
QByteArray notFound();

} // namespace FakeAccountPhonePage

} // namespace holm::test
