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

// Standard base64 of bytes handed in parts, the same text base64() writes
// for their concatenation. Up to two bytes wait for the next part.
class Base64Encoder {
public:
    // Room update needs at out for a part of this size.
    static qsizetype maxOutput(qsizetype partSize) { return (partSize + 2) / 3 * 4; }
    // Returns the number of characters written.
    qsizetype update(QByteArrayView part, char *out);
    // The last characters with their padding (at most 4).
    qsizetype finish(char *out);

private:
    unsigned char m_carry[2] = {};
    int m_carrySize = 0;
};

// Strict standard base64 (as decodeBase64) of a text handed in parts. The
// last complete group waits until it is known whether more follows, since
// only the last group may carry padding.
class Base64Decoder {
public:
    // Room update needs at out for a part of this size.
    static qsizetype maxOutput(qsizetype partSize) { return (partSize + 7) / 4 * 3; }
    // Returns the number of bytes written; nothing once the text is known
    // to be invalid.
    qsizetype update(QByteArrayView part, char *out);
    // The last group's bytes (at most 3), or none when the whole text was not
    // valid base64 (decodeBase64 would have refused it).
    std::optional<qsizetype> finish(char *out);
    bool failed() const { return m_failed; }

private:
    char m_pending[4] = {};
    int m_pendingSize = 0;
    bool m_failed = false;
};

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
