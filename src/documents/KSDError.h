#pragma once

#include <QString>

#include <exception>

namespace holm {

// The failures of the sealed document exchange, each with its fixed
// user-facing description. Only recipientRequired speaks the interface
// language; the others are Korean whatever the language.
class KSDError : public std::exception {
public:
    enum class Code {
        invalidSchema,
        invalidSignature,
        invalidLayerBinding,
        generalRecipientMismatch,
        designatedRecipientMismatch,
        invalidPayload,
        unsupportedPreview,
        keychain,
        invalidRecipientCard,
        recipientRequired,
        sourceTooLarge,
        sourceSizeUnavailable,
        selectionRequired,
        // The bytes read again are not the bytes read first: a received
        // envelope changed in place after it was verified, or an issuance's
        // source while it waited for the location.
        fileChanged,
        sourceChanged,
    };

    explicit KSDError(Code code);

    Code code() const { return m_code; }
    // The description in the given interface language code ("en", "ja", ...;
    // anything else is Korean).
    QString description(const QString &languageCode = {}) const { return description(m_code, languageCode); }
    static QString description(Code code, const QString &languageCode = {});
    // The Korean description, UTF-8.
    const char *what() const noexcept override;

    bool operator==(const KSDError &other) const { return m_code == other.m_code; }

private:
    Code m_code;
    QByteArray m_what;
};

} // namespace holm
