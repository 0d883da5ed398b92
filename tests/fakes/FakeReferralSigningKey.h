#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>

typedef struct evp_pkey_st EVP_PKEY;

namespace holm::test {

// An Ed25519 key pair made fresh for a test, standing in for the referral
// authority's signing key.
class FakeReferralSigningKey {
public:
    FakeReferralSigningKey();
    ~FakeReferralSigningKey();
    FakeReferralSigningKey(const FakeReferralSigningKey &) = delete;
    FakeReferralSigningKey &operator=(const FakeReferralSigningKey &) = delete;

    // The raw 32-byte public key.
    QByteArray publicKey() const;
    // The public key as the service's setting: unpadded base64url, 43 characters.
    QString publicKeyBase64Url() const;
    // A 64-byte Ed25519 signature over message.
    QByteArray sign(QByteArrayView message) const;

private:
    struct Free {
        void operator()(EVP_PKEY *key) const;
    };
    std::unique_ptr<EVP_PKEY, Free> m_key;
};

} // namespace holm::test
