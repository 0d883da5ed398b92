#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace holm::encoding {

// Standard base64 with padding.
QByteArray base64(QByteArrayView data);
// The same text written into a buffer of the caller's (for example a JSON
// string that would otherwise be filled by copying a second buffer of the
// same size); out has room for base64Length(data.size()) characters.
qsizetype base64Length(qsizetype size);
void base64Into(QByteArrayView data, char *out);
// Strict: only the standard alphabet and correct padding; any other byte,
// including white space, fails.
std::optional<QByteArray> decodeBase64(QByteArrayView text);

// base64url without padding.
QByteArray base64Url(QByteArrayView data);
// Accepts base64url with or without padding: "-" and "_" become "+" and "/",
// "=" is appended until the length is a multiple of four, and the result is
// decoded as strict standard base64. So "+" and "/" read too; any other
// character, white space included, fails.
std::optional<QByteArray> decodeBase64Url(QByteArrayView text);

QByteArray hexLower(QByteArrayView data);
QByteArray hexUpper(QByteArrayView data);
std::optional<QByteArray> decodeHex(QByteArrayView text);

inline QString toQString(const QByteArray &ascii) { return QString::fromLatin1(ascii); }

} // namespace holm::encoding
