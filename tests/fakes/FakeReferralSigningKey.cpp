/*
 * Holds one OpenSSL Ed25519 key generated at construction, freed through the custom deleter when
 * the object dies. It can export the raw public key, in bytes or unpadded base64url, and sign
 * messages in one shot. Every OpenSSL failure becomes std::runtime_error.
 */
#include "FakeReferralSigningKey.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace holm::test {

void FakeReferralSigningKey::Free::operator()(EVP_PKEY *key) const
{
    EVP_PKEY_free(key);
}

FakeReferralSigningKey::FakeReferralSigningKey()
    : m_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"))
{
    if (!m_key)
        throw std::runtime_error("Ed25519 key generation failed");
}

FakeReferralSigningKey::~FakeReferralSigningKey() = default;

QByteArray FakeReferralSigningKey::publicKey() const
{
    // Ed25519 public keys are 32 bytes. The length goes in as the buffer size and comes back as
    // the bytes written, which the truncate keeps.
    QByteArray raw(32, Qt::Uninitialized);
    size_t length = size_t(raw.size());
    if (EVP_PKEY_get_raw_public_key(m_key.get(), reinterpret_cast<unsigned char *>(raw.data()), &length) != 1)
        throw std::runtime_error("Ed25519 public key export failed");
    raw.truncate(qsizetype(length));
    return raw;
}

QString FakeReferralSigningKey::publicKeyBase64Url() const
{
    return QString::fromLatin1(
        publicKey().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QByteArray FakeReferralSigningKey::sign(QByteArrayView message) const
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    QByteArray signature(64, Qt::Uninitialized);
    size_t length = size_t(signature.size());
    // Ed25519 signs the message directly, so no digest is passed and the one-shot EVP_DigestSign
    // is used instead of update calls.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, m_key.get()) != 1
        || EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(signature.data()), &length,
                          reinterpret_cast<const unsigned char *>(message.data()), size_t(message.size()))
               != 1)
        throw std::runtime_error("Ed25519 signing failed");
    signature.truncate(qsizetype(length));
    return signature;
}

} // namespace holm::test
