/*
 * Builds the fixed identity that every fuzz target and the seed generator share. Hard-coded key
 * material goes into an in-memory keychain and a temporary defaults file. An Ed25519 authority key
 * is rebuilt from a fixed seed each time its public key or a signature is asked for. finding() is
 * the one way out on a fault: it prints and aborts. ensureApplication() must run before Qt objects
 * that need an application, so Installation calls it first, and installation() hands out one
 * lazily built instance for the fuzzed side.
 */
#include "FuzzSupport.h"

#include "encoding/Encoding.h"
#include "referral/ReferralService.h"

#include <QCoreApplication>

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>

namespace holm::fuzz {

namespace {

// Fixed scalars (all below the P-256 group order) and an Ed25519 seed. They
// protect nothing: they only make the corpus reproducible.
const char *const kOwnEncryptionKey = "3f1c8a52d9e04b7a61c2e8f0a9b3d4c5e6f708192a3b4c5d6e7f8091a2b3c4d5";
const char *const kOwnSigningKey = "5a4b3c2d1e0f9a8b7c6d5e4f3a2b1c0d9e8f7a6b5c4d3e2f1a0b9c8d7e6f5a4b";
const char *const kOtherEncryptionKey = "1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90a";
const char *const kOtherSigningKey = "2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90a1b";
const char *const kAuthoritySeed = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";

struct PKeyFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
using PKey = std::unique_ptr<EVP_PKEY, PKeyFree>;

PKey authorityKey()
{
    // The dereference is unchecked, so the seed constant must stay valid hex; its 64 hex digits
    // give the 32 bytes that an Ed25519 raw private key takes.
    const QByteArray seed = *encoding::decodeHex(kAuthoritySeed);
    PKey key(EVP_PKEY_new_raw_private_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(seed.constData()), size_t(seed.size())));
    if (!key)
        finding("cannot make the authority's key");
    return key;
}

} // namespace

// Flushes before abort(), because abort ends the process without the normal exit that would flush
// stdio streams.
void finding(const char *what, const char *detail)
{
    if (detail)
        std::fprintf(stderr, "FUZZ FINDING: %s: %s\n", what, detail);
    else
        std::fprintf(stderr, "FUZZ FINDING: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    // These are static because QCoreApplication keeps references to argc and argv for its whole
    // life; the name array is non-const because argv is char **.
    static int argc = 1;
    static char name[] = "holm-fuzz";
    static char *argv[] = { name, nullptr };
    static QCoreApplication application(argc, argv);
    // Decoders warn about every damaged input; thousands of lines a second
    // would only slow the fuzzer down. A fatal message still aborts.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type == QtFatalMsg) {
            std::fprintf(stderr, "%s\n", qPrintable(message));
            std::abort();
        }
    });
}

QString claimId()
{
    return QStringLiteral("hcref_0123456789abcdef0123456789abcdef");
}

QString walletId()
{
    return QStringLiteral("hcwallet_macos_00112233445566778899AABBCCDDEEFF");
}

QString authorityPublicKey()
{
    const PKey key = authorityKey();
    unsigned char raw[32];
    size_t length = sizeof raw;
    // An Ed25519 public key is 32 bytes. length comes back as the number of bytes written, and a
    // failed read aborts through finding().
    if (EVP_PKEY_get_raw_public_key(key.get(), raw, &length) != 1)
        finding("cannot read the authority's public key");
    return QString::fromLatin1(
        encoding::base64Url(QByteArrayView(reinterpret_cast<const char *>(raw), qsizetype(length))));
}

QByteArray authoritySign(QByteArrayView message)
{
    const PKey key = authorityKey();
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    QByteArray signature(64, Qt::Uninitialized);
    size_t length = size_t(signature.size());
    // Ed25519 takes no digest, hence the null arguments, and signs in a single EVP_DigestSign
    // call; the 64-byte buffer is then trimmed to the length OpenSSL reports.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1
        || EVP_DigestSign(context.get(), reinterpret_cast<unsigned char *>(signature.data()), &length,
               reinterpret_cast<const unsigned char *>(message.data()), size_t(message.size()))
            != 1)
        finding("cannot sign as the authority");
    signature.resize(qsizetype(length));
    return signature;
}

Installation::Installation(bool own)
{
    ensureApplication();
    // Both keys go into the keychain before the key store is built over it, so the store finds
    // these fixed keys; own picks which pair is used.
    const QString service = QString::fromLatin1(KSDKeyStore::kKeyService);
    keychain.set(service, QString::fromLatin1(KSDKeyStore::kEncryptionAccount),
        *encoding::decodeHex(own ? kOwnEncryptionKey : kOtherEncryptionKey));
    keychain.set(service, QString::fromLatin1(KSDKeyStore::kSigningAccount),
        *encoding::decodeHex(own ? kOwnSigningKey : kOtherSigningKey));
    workspace.name = own ? QStringLiteral("Fuzz Computer") : QStringLiteral("Other Computer");
    // The defaults file lives inside folder. Members are destroyed in reverse order, so keys and
    // defaults go before the temporary folder is removed.
    defaults = std::make_unique<Defaults>(folder.filePath(QStringLiteral("defaults.ini")));
    defaults->setValue(QString::fromLatin1(KSDKeyStore::kCreatedAtKey), QStringLiteral("2026-01-02T03:04:05Z"));
    defaults->setValue(ReferralService::walletKey, walletId());
    keys = std::make_unique<KSDKeyStore>(keychain, *defaults);
}

Installation &installation()
{
    // Built on the first call and reused after that; a local static is initialized once, even if
    // threads race to reach it.
    static Installation own(true);
    return own;
}

} // namespace holm::fuzz
