#pragma once

#include "memory/Wipe.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <stdexcept>

// Thin wrappers over OpenSSL 3 EVP. Byte strings in, byte strings out; every
// failure throws CryptoError with a message that names the operation.
namespace holm::crypto {

class CryptoError : public std::runtime_error {
public:
    explicit CryptoError(const std::string &what)
        : std::runtime_error(what)
    {
    }
    QString message() const { return QString::fromUtf8(what()); }
};

// Bytes from the operating system's secure random source.
QByteArray randomBytes(qsizetype count);

QByteArray sha256(QByteArrayView data);
// SHA-256 of first followed directly by second, without joining two large
// buffers in memory first.
QByteArray sha256(QByteArrayView first, QByteArrayView second);
// SHA-256 over data handed in parts (a file read in chunks, a text as it is
// written), so nothing large has to be held whole to be hashed.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256 &&) noexcept;
    Sha256 &operator=(Sha256 &&) noexcept;
    void update(QByteArrayView data);
    // The 32-byte digest; the object is spent afterwards.
    QByteArray finish();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

QByteArray hmacSha256(QByteArrayView key, QByteArrayView data);
// RFC 5869 with SHA-256; an empty salt means a salt of 32 zero bytes. The
// key is held where it is zeroed when it goes, even when short.
WipedBytes hkdfSha256(
    QByteArrayView inputKeyMaterial, QByteArrayView salt, QByteArrayView info, qsizetype outputLength);

// AES-256-GCM with a 12-byte nonce, a 16-byte tag and no associated data.
namespace aesgcm {
constexpr qsizetype kKeySize = 32;
constexpr qsizetype kNonceSize = 12;
constexpr qsizetype kTagSize = 16;

struct SealedBox {
    QByteArray nonce;
    QByteArray ciphertext;
    QByteArray tag;
    // nonce + ciphertext + tag
    QByteArray combined() const;
};

// A fresh random nonce when none is given.
SealedBox seal(QByteArrayView key, QByteArrayView plaintext, QByteArrayView nonce = {});
// Seals straight into the combined form, avoiding an extra copy of large inputs.
QByteArray sealCombined(QByteArrayView key, QByteArrayView plaintext, QByteArrayView nonce = {});
QByteArray open(QByteArrayView key, QByteArrayView nonce, QByteArrayView ciphertext, QByteArrayView tag);
// Opens the combined form; shorter than nonce + tag is an error.
QByteArray openCombined(QByteArrayView key, QByteArrayView combined);

// The same sealing and opening over data handed in parts: each update turns
// in.size() bytes into as many at out (out may equal in). The errors and
// their texts are those of seal and open.
class Encryptor {
public:
    Encryptor(QByteArrayView key, QByteArrayView nonce);
    ~Encryptor();
    void update(QByteArrayView in, char *out);
    // The 16-byte tag.
    QByteArray finish();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

class Decryptor {
public:
    // The sizes of key, nonce and tag are checked here, in that order.
    Decryptor(QByteArrayView key, QByteArrayView nonce, QByteArrayView tag);
    // For a tag known only at the end (a sealing checked as it is made): it
    // is given to finish(tag).
    Decryptor(QByteArrayView key, QByteArrayView nonce);
    ~Decryptor();
    // The plaintext written here is not authentic until finish() returns:
    // callers keep it from view until then, and wipe it when finish throws.
    void update(QByteArrayView in, char *out);
    // Throws the authentication failure open throws.
    void finish();
    void finish(QByteArrayView tag);

private:
    void setExpectedTag(QByteArrayView tag);
    struct Impl;
    std::unique_ptr<Impl> d;
};
} // namespace aesgcm

class P256PublicKey;

// A P-256 private key; copyable (shares the underlying key).
class P256PrivateKey {
public:
    static P256PrivateKey generate();
    // The raw 32-byte big-endian scalar; zero or >= n is refused.
    static P256PrivateKey fromRawRepresentation(QByteArrayView raw);

    QByteArray rawRepresentation() const;
    P256PublicKey publicKey() const;

    // ECDH: the 32-byte X coordinate of the shared point, held where it is
    // zeroed when it goes.
    WipedBytes sharedSecret(const P256PublicKey &peer) const;
    // ECDSA over SHA-256 of data, DER encoded.
    QByteArray signDer(QByteArrayView data) const;
    // The same signature from the SHA-256 digest of the data, for data that
    // was hashed as it streamed past.
    QByteArray signDigestDer(QByteArrayView sha256Digest) const;

    struct Impl;
    std::shared_ptr<Impl> d;
};

class P256PublicKey {
public:
    // 65 bytes: 0x04 || X || Y. A point off the curve is refused.
    static P256PublicKey fromX963Representation(QByteArrayView x963);

    QByteArray x963Representation() const;
    // ECDSA over SHA-256 of data; false for any invalid or non-DER signature.
    bool verifyDer(QByteArrayView derSignature, QByteArrayView data) const;
    // The same check given the SHA-256 digest of the data.
    bool verifyDigestDer(QByteArrayView derSignature, QByteArrayView sha256Digest) const;

    struct Impl;
    std::shared_ptr<Impl> d;
};

// Reads bytes as a DER-encoded ECDSA signature, as strictly as verification
// does (no BER forms, nothing after the value). Throws CryptoError with the
// library's reason when they are not one.
void checkEcdsaDerSignature(QByteArrayView derSignature);

// Ed25519 verification from a raw 32-byte public key. A key of the wrong
// length, one that is not the canonical encoding of a point, or a point of
// small order (the all-zero placeholder among them) throws: under such a key
// signatures can be forged without any secret. A bad signature returns false,
// and so does one whose R is a point of small order or whose S is not
// reduced below the group order.
bool ed25519Verify(QByteArrayView publicKey, QByteArrayView signature, QByteArrayView message);

} // namespace holm::crypto
