/*
 * Wraps OpenSSL's EVP layer into the Qt-facing primitives: random bytes, SHA-256 (one-shot and
 * incremental), HMAC-SHA256, HKDF-SHA256, AES-256-GCM (one-shot and streaming), P-256 ECDH and
 * ECDSA, and Ed25519 verification. Every library handle is owned by a unique_ptr alias, so an
 * early throw frees whatever was allocated. Every failing library call goes through check() or
 * fail(), which throw CryptoError with the operation, the step and the library's reason. Ciphers,
 * digests, MACs and KDFs are fetched once into function-local statics and shared. Key objects hold
 * their EVP_PKEY behind a shared Impl, so copies of a key share one library handle.
 */
#include "crypto/Crypto.h"

#include "memory/LargeBuffer.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace holm::crypto {

namespace {

// --- owning handles -------------------------------------------------------

template<auto Free>
struct Deleter {
    // Templated on T so one deleter type serves any handle whose free function takes that pointer;
    // it holds no state, so the unique_ptr aliases below stay pointer-sized.
    template<typename T>
    void operator()(T *p) const noexcept
    {
        Free(p);
    }
};

using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX_free>>;
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, Deleter<EVP_CIPHER_CTX_free>>;
using CipherPtr = std::unique_ptr<EVP_CIPHER, Deleter<EVP_CIPHER_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX_free>>;
using MdPtr = std::unique_ptr<EVP_MD, Deleter<EVP_MD_free>>;
using MacPtr = std::unique_ptr<EVP_MAC, Deleter<EVP_MAC_free>>;
using MacCtxPtr = std::unique_ptr<EVP_MAC_CTX, Deleter<EVP_MAC_CTX_free>>;
using KdfPtr = std::unique_ptr<EVP_KDF, Deleter<EVP_KDF_free>>;
using KdfCtxPtr = std::unique_ptr<EVP_KDF_CTX, Deleter<EVP_KDF_CTX_free>>;
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BN_clear_free>>;
using BnCtxPtr = std::unique_ptr<BN_CTX, Deleter<BN_CTX_free>>;
using EcGroupPtr = std::unique_ptr<EC_GROUP, Deleter<EC_GROUP_free>>;
using EcPointPtr = std::unique_ptr<EC_POINT, Deleter<EC_POINT_free>>;
using ParamBldPtr = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD_free>>;
using ParamPtr = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM_free>>;

// --- errors ---------------------------------------------------------------

// The library's own reason for the most recent failure, if it left one.
// Drains the thread's error queue so a later failure never reports a stale
// reason.
std::string libraryReason()
{
    // ERR_get_error hands back the oldest entry first, so the loop leaves `last` holding the
    // newest one, the code closest to the call that just failed.
    unsigned long code = 0;
    unsigned long last = 0;
    while ((code = ERR_get_error()) != 0)
        last = code;
    if (last == 0)
        return {};
    // ERR_reason_error_string gives null for codes it has no text for; the full error line from
    // ERR_error_string_n is then used instead.
    if (const char *reason = ERR_reason_error_string(last))
        return reason;
    std::array<char, 256> text{};
    ERR_error_string_n(last, text.data(), text.size());
    return text.data();
}

// Builds "operation: detail", appending " (reason)" only when the queue held an entry. For
// example, fail("SHA-256", "digest failed") with an empty queue throws "SHA-256: digest failed".
[[noreturn]] void fail(const char *operation, const std::string &detail)
{
    std::string message = std::string(operation) + ": " + detail;
    const std::string reason = libraryReason();
    if (!reason.empty())
        message += " (" + reason + ")";
    throw CryptoError(message);
}

// EVP calls report success as 1 and failure as 0 or a negative value, so anything at or below zero
// throws. Chained && expressions also land here, since their bool becomes 1 or 0.
void check(int result, const char *operation, const char *step)
{
    if (result <= 0)
        fail(operation, step);
}

// The pointer form passes a non-null result straight through, so a call can be wrapped inline, as
// in check(EVP_MD_CTX_new(), ...).
template<typename T>
T *check(T *result, const char *operation, const char *step)
{
    if (result == nullptr)
        fail(operation, step);
    return result;
}

// Picks the singular only for exactly one: sizeText(1) is "1 byte", sizeText(0) and sizeText(65)
// are "0 bytes" and "65 bytes".
std::string sizeText(qsizetype size)
{
    return std::to_string(size) + (size == 1 ? " byte" : " bytes");
}

// The library takes unsigned char pointers while Qt gives char pointers; these two overloads do
// that cast in one place.
const unsigned char *bytes(QByteArrayView view)
{
    return reinterpret_cast<const unsigned char *>(view.data());
}

unsigned char *bytes(QByteArray &array)
{
    return reinterpret_cast<unsigned char *>(array.data());
}

// EVP cipher updates take int lengths; large buffers go through in slices
// well below that limit. GCM is a stream mode, so slicing changes nothing.
constexpr qsizetype kUpdateSlice = qsizetype(64) << 20;

// Fetching once avoids the provider lookup on every call; the library's
// fetched objects are safe to share between threads.
const EVP_CIPHER *aes256Gcm()
{
    // A function-local static is initialised once, even under concurrent first calls. A failed
    // fetch is cached as null as well, and check then throws on this and every later call.
    static const CipherPtr cipher(EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr));
    return check(cipher.get(), "AES-256-GCM", "cipher unavailable");
}

const EVP_MD *sha256Md()
{
    static const MdPtr md(EVP_MD_fetch(nullptr, "SHA256", nullptr));
    return check(md.get(), "SHA-256", "digest unavailable");
}

// The library's name for P-256, used as the group name when importing keys.
constexpr char kCurveName[] = "prime256v1";
// A P-256 scalar, and also the byte length of the ECDH shared secret checked in sharedSecret.
constexpr qsizetype kScalarSize = 32;
// X9.63 uncompressed point: one 0x04 prefix byte, then 32 bytes of x and 32 bytes of y.
constexpr qsizetype kX963Size = 65;

// The order n of the P-256 group, big-endian.
constexpr std::array<unsigned char, kScalarSize> kP256Order = {
    0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xbc, 0xe6, 0xfa, 0xad, 0xa7, 0x17, 0x9e, 0x84, 0xf3, 0xb9, 0xca, 0xc2, 0xfc, 0x63, 0x25, 0x51,
};

} // namespace

// Holds the key pair; P256PrivateKey copies share it through the shared_ptr d.
struct P256PrivateKey::Impl {
    PkeyPtr key;
};

struct P256PublicKey::Impl {
    PkeyPtr key;
};

// --- random, digests ---------------------------------------------------------

QByteArray randomBytes(qsizetype count)
{
    constexpr const char *op = "random bytes";
    // A negative count is refused before any allocation; a count of zero skips the loop and
    // returns an empty buffer.
    if (count < 0)
        fail(op, "negative count " + std::to_string(count));
    QByteArray out = uninitializedBuffer(count);
    // RAND_bytes takes an int length, so large requests are filled in slices: 150 MiB is filled as
    // 64, 64 and 22 MiB.
    for (qsizetype done = 0; done < count;) {
        const qsizetype n = std::min(count - done, kUpdateSlice);
        check(RAND_bytes(bytes(out) + done, int(n)), op, "the random source failed");
        done += n;
    }
    return out;
}

QByteArray sha256(QByteArrayView data)
{
    constexpr const char *op = "SHA-256";
    // SHA-256 output is always 32 bytes, so the buffer is sized up front and the written length is
    // not consulted.
    QByteArray out(32, Qt::Uninitialized);
    unsigned int length = 0;
    check(EVP_Digest(data.data(), size_t(data.size()), bytes(out), &length, sha256Md(), nullptr), op,
          "digest failed");
    return out;
}

// Equals sha256() of the two views concatenated, without building the concatenation.
QByteArray sha256(QByteArrayView first, QByteArrayView second)
{
    constexpr const char *op = "SHA-256";
    MdCtxPtr ctx(check(EVP_MD_CTX_new(), op, "out of memory"));
    check(EVP_DigestInit_ex(ctx.get(), sha256Md(), nullptr), op, "digest failed");
    check(EVP_DigestUpdate(ctx.get(), first.data(), size_t(first.size())), op, "digest failed");
    check(EVP_DigestUpdate(ctx.get(), second.data(), size_t(second.size())), op, "digest failed");
    QByteArray out(32, Qt::Uninitialized);
    unsigned int length = 0;
    check(EVP_DigestFinal_ex(ctx.get(), bytes(out), &length), op, "digest failed");
    return out;
}

// The incremental digest: construct, call update any number of times, then call finish once.
struct Sha256::Impl {
    MdCtxPtr ctx;
};

// The context is created and initialised here, so a constructed Sha256 is ready for update
// straight away.
Sha256::Sha256()
    : d(std::make_unique<Impl>())
{
    constexpr const char *op = "SHA-256";
    d->ctx.reset(check(EVP_MD_CTX_new(), op, "out of memory"));
    check(EVP_DigestInit_ex(d->ctx.get(), sha256Md(), nullptr), op, "digest failed");
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256 &&) noexcept = default;
Sha256 &Sha256::operator=(Sha256 &&) noexcept = default;

void Sha256::update(QByteArrayView data)
{
    // Empty views are skipped, so an empty view with a null data pointer never reaches the
    // library.
    if (!data.isEmpty())
        check(EVP_DigestUpdate(d->ctx.get(), data.data(), size_t(data.size())), "SHA-256", "digest failed");
}

// Returns the 32-byte digest of everything passed to update.
QByteArray Sha256::finish()
{
    QByteArray out(32, Qt::Uninitialized);
    unsigned int length = 0;
    check(EVP_DigestFinal_ex(d->ctx.get(), bytes(out), &length), "SHA-256", "digest failed");
    return out;
}

// The HMAC algorithm is fetched once; each call gets its own context, so calls on different
// threads do not share state.
QByteArray hmacSha256(QByteArrayView key, QByteArrayView data)
{
    constexpr const char *op = "HMAC-SHA256";
    static const MacPtr mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    check(mac.get(), op, "MAC unavailable");
    MacCtxPtr ctx(check(EVP_MAC_CTX_new(mac.get()), op, "out of memory"));

    // A mutable array because OSSL_PARAM_construct_utf8_string takes a non-const char pointer; a
    // length of 0 lets the library measure the string itself.
    char digestName[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digestName, 0),
        OSSL_PARAM_construct_end(),
    };
    // An empty key is legal HMAC; the library wants a non-null pointer for it.
    static const unsigned char noKey = 0;
    // The size passed stays key.size(), so for an empty key the placeholder byte is pointed at but
    // never read.
    check(EVP_MAC_init(ctx.get(), key.isEmpty() ? &noKey : bytes(key), size_t(key.size()), params), op,
          "init failed");
    if (!data.isEmpty())
        check(EVP_MAC_update(ctx.get(), bytes(data), size_t(data.size())), op, "update failed");
    QByteArray out(32, Qt::Uninitialized);
    size_t length = 0;
    // The last argument is the output capacity; HMAC-SHA256 fills all 32 bytes.
    check(EVP_MAC_final(ctx.get(), bytes(out), &length, size_t(out.size())), op, "final failed");
    return out;
}

// Derives outputLength bytes from the input key material with HKDF's extract-then-expand. Empty
// input key material and an empty info are passed as zero-length strings.
WipedBytes hkdfSha256(QByteArrayView inputKeyMaterial, QByteArrayView salt, QByteArrayView info, qsizetype outputLength)
{
    constexpr const char *op = "HKDF-SHA256";
    // RFC 5869 caps the output at 255 hash blocks: 255 * 32 = 8160 bytes, the figure quoted in the
    // error message.
    constexpr qsizetype kMaxOutput = 255 * 32;
    if (outputLength < 1 || outputLength > kMaxOutput)
        fail(op, "output length " + std::to_string(outputLength) + " is outside 1 to 8160");

    static const KdfPtr kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    check(kdf.get(), op, "KDF unavailable");
    KdfCtxPtr ctx(check(EVP_KDF_CTX_new(kdf.get()), op, "out of memory"));

    // RFC 5869: a missing salt is HashLen zero bytes. Spelled out rather than
    // left to the library's default so the rule is visible here.
    static const std::array<unsigned char, 32> zeroSalt{};
    // Stands in for the data pointer of any empty view, so the library never receives a null octet
    // string.
    static const unsigned char empty = 0;
    auto octets = [](QByteArrayView v) {
        return const_cast<unsigned char *>(v.isEmpty() ? &empty : bytes(v));
    };
    char digestName[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digestName, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, octets(inputKeyMaterial),
                                          size_t(inputKeyMaterial.size())),
        salt.isEmpty()
            ? OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<unsigned char *>(zeroSalt.data()),
                                                zeroSalt.size())
            : OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, octets(salt), size_t(salt.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, octets(info), size_t(info.size())),
        OSSL_PARAM_construct_end(),
    };
    // On the heap even when short, where the allocator zeroes it.
    WipedBytes out;
    out.reserve(std::max<std::size_t>(std::size_t(outputLength), 16));
    out.resize(std::size_t(outputLength));
    check(EVP_KDF_derive(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), out.size(), params), op,
        "derivation failed");
    return out;
}

// --- AES-256-GCM ---------------------------------------------------------------

namespace aesgcm {

namespace {

constexpr const char *kSealOp = "AES-256-GCM seal";
constexpr const char *kOpenOp = "AES-256-GCM open";

// Used for keys, nonces and tags. A 31-byte key, for example, reports "key must be 32 bytes, got
// 31 bytes" when kKeySize is 32.
void requireSize(const char *op, const char *what, QByteArrayView value, qsizetype expected)
{
    if (value.size() != expected)
        fail(op, std::string(what) + " must be " + sizeText(expected) + ", got " + sizeText(value.size()));
}

// Encrypts plaintext into `ciphertext` (plaintext.size() bytes) and the tag
// into `tag` (kTagSize bytes); both point into buffers the caller owns, so
// the combined form is written in place without a second copy.
void sealInto(QByteArrayView key, QByteArrayView nonce, QByteArrayView plaintext, unsigned char *ciphertext,
              unsigned char *tag)
{
    requireSize(kSealOp, "key", key, kKeySize);
    requireSize(kSealOp, "nonce", nonce, kNonceSize);
    CipherCtxPtr ctx(check(EVP_CIPHER_CTX_new(), kSealOp, "out of memory"));
    check(EVP_EncryptInit_ex2(ctx.get(), aes256Gcm(), bytes(key), bytes(nonce), nullptr), kSealOp, "init failed");
    const unsigned char *in = bytes(plaintext);
    int written = 0;
    // An empty plaintext skips the loop, and the call still produces a valid tag over no data.
    for (qsizetype done = 0; done < plaintext.size();) {
        const int n = int(std::min(plaintext.size() - done, kUpdateSlice));
        check(EVP_EncryptUpdate(ctx.get(), ciphertext + done, &written, in + done, n), kSealOp, "update failed");
        done += n; // a stream mode writes exactly what it reads
    }
    // GCM has no padding, so the final step writes nothing; the pointer only has to be one past
    // the last ciphertext byte.
    check(EVP_EncryptFinal_ex(ctx.get(), ciphertext + plaintext.size(), &written), kSealOp, "final failed");
    // The tag can only be read after the final step, which is what completes the authentication
    // computation.
    check(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, int(kTagSize), tag), kSealOp, "reading the tag failed");
}

// An empty nonce means "choose one": kNonceSize random bytes. A nonce that is given is copied as
// it is, and its size is checked later.
QByteArray nonceOrFresh(QByteArrayView nonce)
{
    return nonce.isEmpty() ? randomBytes(kNonceSize) : nonce.toByteArray();
}

} // namespace

// Lays out nonce, ciphertext and tag back to back. Parts of 2, 0 and 3 bytes give a 5-byte result,
// and the empty middle part is skipped so memcpy never sees its data pointer.
QByteArray SealedBox::combined() const
{
    QByteArray out = uninitializedBuffer(nonce.size() + ciphertext.size() + tag.size());
    char *dst = out.data();
    // A part's size is added even when it is empty, and adding 0 leaves dst where it was.
    for (const QByteArray *part : {&nonce, &ciphertext, &tag}) {
        if (!part->isEmpty())
            std::memcpy(dst, part->constData(), size_t(part->size()));
        dst += part->size();
    }
    return out;
}

// Returns the three parts as separate buffers, with the nonce either generated or the caller's.
SealedBox seal(QByteArrayView key, QByteArrayView plaintext, QByteArrayView nonce)
{
    SealedBox box;
    box.nonce = nonceOrFresh(nonce);
    box.ciphertext = uninitializedBuffer(plaintext.size());
    box.tag = QByteArray(kTagSize, Qt::Uninitialized);
    sealInto(key, box.nonce, plaintext, bytes(box.ciphertext), bytes(box.tag));
    return box;
}

// Produces the same bytes as seal(...).combined() but with a single allocation: the cipher writes
// straight into the body of the output buffer and the tag follows it.
QByteArray sealCombined(QByteArrayView key, QByteArrayView plaintext, QByteArrayView nonce)
{
    const QByteArray n = nonceOrFresh(nonce);
    // Checked before the memcpy below, which copies exactly kNonceSize bytes and so would read
    // past a shorter nonce passed in by the caller.
    requireSize(kSealOp, "nonce", n, kNonceSize);
    QByteArray out = uninitializedBuffer(kNonceSize + plaintext.size() + kTagSize);
    std::memcpy(out.data(), n.constData(), size_t(kNonceSize));
    unsigned char *body = bytes(out) + kNonceSize;
    sealInto(key, n, plaintext, body, body + plaintext.size());
    return out;
}

// Decrypts into a full-size buffer and returns it only after the tag has verified. Every size is
// checked first, so a malformed input throws before any cipher work starts.
QByteArray open(QByteArrayView key, QByteArrayView nonce, QByteArrayView ciphertext, QByteArrayView tag)
{
    requireSize(kOpenOp, "key", key, kKeySize);
    requireSize(kOpenOp, "nonce", nonce, kNonceSize);
    requireSize(kOpenOp, "tag", tag, kTagSize);
    CipherCtxPtr ctx(check(EVP_CIPHER_CTX_new(), kOpenOp, "out of memory"));
    check(EVP_DecryptInit_ex2(ctx.get(), aes256Gcm(), bytes(key), bytes(nonce), nullptr), kOpenOp, "init failed");

    QByteArray out = uninitializedBuffer(ciphertext.size());
    unsigned char *dst = bytes(out);
    const unsigned char *in = bytes(ciphertext);
    int written = 0;
    // Slices of at most kUpdateSlice keep each length inside int. An empty ciphertext skips the
    // loop and, if the tag matches, yields an empty result.
    for (qsizetype done = 0; done < ciphertext.size();) {
        const int n = int(std::min(ciphertext.size() - done, kUpdateSlice));
        check(EVP_DecryptUpdate(ctx.get(), dst + done, &written, in + done, n), kOpenOp, "update failed");
        done += n;
    }
    // The library only reads the expected tag; the cast is its API's.
    check(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, int(kTagSize), const_cast<char *>(tag.data())),
          kOpenOp, "setting the tag failed");
    // GCM compares the tag only in this final step; until then `out` holds plaintext that has not
    // been authenticated.
    if (EVP_DecryptFinal_ex(ctx.get(), dst + ciphertext.size(), &written) <= 0) {
        // Never hand out plaintext that failed authentication, not even in a
        // buffer that is about to be dropped.
        OPENSSL_cleanse(out.data(), size_t(out.size()));
        // The error is thrown directly rather than through fail(), so the message is the fixed
        // authentication text; clearing the queue keeps its entries out of a later libraryReason.
        ERR_clear_error();
        throw CryptoError(std::string(kOpenOp) + ": authentication failed (wrong key or altered data)");
    }
    return out;
}

// Streaming encryption: construct with key and nonce, call update for each piece in order, then
// call finish once to get the tag.
struct Encryptor::Impl {
    CipherCtxPtr ctx;
};

// Unlike seal, there is no random-nonce fallback here: the nonce must be exactly kNonceSize bytes.
Encryptor::Encryptor(QByteArrayView key, QByteArrayView nonce)
    : d(std::make_unique<Impl>())
{
    requireSize(kSealOp, "key", key, kKeySize);
    requireSize(kSealOp, "nonce", nonce, kNonceSize);
    d->ctx.reset(check(EVP_CIPHER_CTX_new(), kSealOp, "out of memory"));
    check(EVP_EncryptInit_ex2(d->ctx.get(), aes256Gcm(), bytes(key), bytes(nonce), nullptr), kSealOp, "init failed");
}

Encryptor::~Encryptor() = default;

// `out` must have room for in.size() bytes, because GCM writes exactly as many bytes as it reads.
// Pieces can be any size, and splitting the input differently gives the same ciphertext.
void Encryptor::update(QByteArrayView in, char *out)
{
    auto *dst = reinterpret_cast<unsigned char *>(out);
    int written = 0;
    for (qsizetype done = 0; done < in.size();) {
        const int n = int(std::min(in.size() - done, kUpdateSlice));
        check(EVP_EncryptUpdate(d->ctx.get(), dst + done, &written, bytes(in) + done, n), kSealOp, "update failed");
        done += n;
    }
}

// Returns only the tag; every ciphertext byte has already been written by update.
QByteArray Encryptor::finish()
{
    // GCM's final step writes no bytes, but the API still needs an output pointer, so a small
    // scratch array is passed.
    unsigned char none[16];
    int written = 0;
    check(EVP_EncryptFinal_ex(d->ctx.get(), none, &written), kSealOp, "final failed");
    QByteArray tag(kTagSize, Qt::Uninitialized);
    check(EVP_CIPHER_CTX_ctrl(d->ctx.get(), EVP_CTRL_AEAD_GET_TAG, int(kTagSize), tag.data()), kSealOp,
        "reading the tag failed");
    return tag;
}

// Streaming decryption. Bytes written by update have not been authenticated until finish returns
// without throwing, so a caller must not act on them before that.
struct Decryptor::Impl {
    CipherCtxPtr ctx;
};

// Takes the expected tag up front, so the plain finish() is used to complete.
Decryptor::Decryptor(QByteArrayView key, QByteArrayView nonce, QByteArrayView tag)
    : d(std::make_unique<Impl>())
{
    requireSize(kOpenOp, "key", key, kKeySize);
    requireSize(kOpenOp, "nonce", nonce, kNonceSize);
    requireSize(kOpenOp, "tag", tag, kTagSize);
    d->ctx.reset(check(EVP_CIPHER_CTX_new(), kOpenOp, "out of memory"));
    check(EVP_DecryptInit_ex2(d->ctx.get(), aes256Gcm(), bytes(key), bytes(nonce), nullptr), kOpenOp, "init failed");
    setExpectedTag(tag);
}

// Leaves the tag unset, for when it is only known after the ciphertext; finish(tag) then supplies
// it.
Decryptor::Decryptor(QByteArrayView key, QByteArrayView nonce)
    : d(std::make_unique<Impl>())
{
    requireSize(kOpenOp, "key", key, kKeySize);
    requireSize(kOpenOp, "nonce", nonce, kNonceSize);
    d->ctx.reset(check(EVP_CIPHER_CTX_new(), kOpenOp, "out of memory"));
    check(EVP_DecryptInit_ex2(d->ctx.get(), aes256Gcm(), bytes(key), bytes(nonce), nullptr), kOpenOp, "init failed");
}

// The library copies the tag into the context; the view only has to stay valid for this call.
void Decryptor::setExpectedTag(QByteArrayView tag)
{
    // The library only reads the expected tag; the cast is its API's.
    check(EVP_CIPHER_CTX_ctrl(d->ctx.get(), EVP_CTRL_AEAD_SET_TAG, int(kTagSize), const_cast<char *>(tag.data())),
        kOpenOp, "setting the tag failed");
}

Decryptor::~Decryptor() = default;

// As Encryptor::update: `out` needs in.size() bytes of room.
void Decryptor::update(QByteArrayView in, char *out)
{
    auto *dst = reinterpret_cast<unsigned char *>(out);
    int written = 0;
    for (qsizetype done = 0; done < in.size();) {
        const int n = int(std::min(in.size() - done, kUpdateSlice));
        check(EVP_DecryptUpdate(d->ctx.get(), dst + done, &written, bytes(in) + done, n), kOpenOp, "update failed");
        done += n;
    }
}

// The size is checked here because setExpectedTag passes kTagSize to the library no matter how
// long the view is.
void Decryptor::finish(QByteArrayView tag)
{
    requireSize(kOpenOp, "tag", tag, kTagSize);
    setExpectedTag(tag);
    finish();
}

// Throws when authentication fails, and then everything update produced must be discarded.
void Decryptor::finish()
{
    unsigned char none[16];
    int written = 0;
    if (EVP_DecryptFinal_ex(d->ctx.get(), none, &written) <= 0) {
        ERR_clear_error();
        throw CryptoError(std::string(kOpenOp) + ": authentication failed (wrong key or altered data)");
    }
}

// Splits the nonce | ciphertext | tag layout that sealCombined writes and hands the pieces to
// open().
QByteArray openCombined(QByteArrayView key, QByteArrayView combined)
{
    // A combined form exactly as long as the nonce plus the tag is accepted: it carries an empty
    // ciphertext.
    if (combined.size() < kNonceSize + kTagSize)
        fail(kOpenOp, "combined form is " + sizeText(combined.size()) + ", shorter than nonce and tag (" +
                          sizeText(kNonceSize + kTagSize) + ")");
    // The ciphertext is whatever lies between the leading nonce and the trailing tag; open() then
    // checks each piece's size again.
    return open(key, combined.first(kNonceSize), combined.sliced(kNonceSize, combined.size() - kNonceSize - kTagSize),
                combined.last(kTagSize));
}

} // namespace aesgcm

// --- P-256 -------------------------------------------------------------------

namespace {

// Imports a key from an OSSL_PARAM list. `selection` says which parts to read: the key pair in
// fromRawRepresentation, the public part alone in fromX963Representation.
PkeyPtr pkeyFromParams(const char *op, const OSSL_PARAM *params, int selection)
{
    PkeyCtxPtr ctx(check(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr), op, "EC unavailable"));
    check(EVP_PKEY_fromdata_init(ctx.get()), op, "import init failed");
    EVP_PKEY *raw = nullptr;
    // A positive return with no key is also treated as a refusal, so the returned handle is never
    // null.
    if (EVP_PKEY_fromdata(ctx.get(), &raw, selection, const_cast<OSSL_PARAM *>(params)) <= 0 || raw == nullptr)
        fail(op, "the key was refused");
    return PkeyPtr(raw);
}

// Reads the public point back as 65 bytes; the buffer caps the length at kX963Size, so the check
// below catches any other encoding.
QByteArray publicPoint(const char *op, EVP_PKEY *key)
{
    QByteArray out(kX963Size, Qt::Uninitialized);
    size_t length = 0;
    check(EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, bytes(out), size_t(out.size()), &length),
          op, "reading the public point failed");
    // Only the uncompressed form, with its 0x04 prefix, is accepted; this is the shape
    // fromX963Representation requires.
    if (length != size_t(kX963Size) || out.at(0) != 0x04)
        fail(op, "the public point is not in uncompressed form");
    return out;
}

// The library does not derive the public point when a key is imported from
// its scalar alone, and a key without it cannot hand out its public key; so
// the point d*G is computed here and imported along with the scalar.
QByteArray publicPointOfScalar(const char *op, const BIGNUM *scalar)
{
    // Uses the low-level EC API because the EVP import offers no step that turns a scalar into its
    // point.
    EcGroupPtr group(check(EC_GROUP_new_by_curve_name_ex(nullptr, nullptr, NID_X9_62_prime256v1), op,
                           "curve unavailable"));
    EcPointPtr point(check(EC_POINT_new(group.get()), op, "out of memory"));
    BnCtxPtr bnCtx(check(BN_CTX_secure_new(), op, "out of memory"));
    // Passing the scalar as the generator multiplier, with no other point, computes scalar * G;
    // the secure BN_CTX keeps its temporaries in secure memory.
    check(EC_POINT_mul(group.get(), point.get(), scalar, nullptr, nullptr, bnCtx.get()), op,
          "computing the public point failed");
    QByteArray out(kX963Size, Qt::Uninitialized);
    // EC_POINT_point2oct returns 0 on failure, which the length check also catches.
    const size_t length = EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED, bytes(out),
                                             size_t(out.size()), bnCtx.get());
    if (length != size_t(kX963Size))
        fail(op, "encoding the public point failed");
    return out;
}

} // namespace

// EVP_PKEY_Q_keygen makes a complete key pair, so the public point needs no separate computation,
// unlike in fromRawRepresentation.
P256PrivateKey P256PrivateKey::generate()
{
    constexpr const char *op = "P-256 key generation";
    EVP_PKEY *raw = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    if (raw == nullptr)
        fail(op, "generation failed");
    P256PrivateKey key;
    // Copies of the returned key share this Impl, and with it one library key.
    key.d = std::make_shared<Impl>();
    key.d->key.reset(raw);
    return key;
}

// Checks that the scalar lies from 1 to n-1, computes its public point, and imports both as one
// key pair.
P256PrivateKey P256PrivateKey::fromRawRepresentation(QByteArrayView raw)
{
    constexpr const char *op = "P-256 private key import";
    if (raw.size() != kScalarSize)
        fail(op, "the scalar must be " + sizeText(kScalarSize) + ", got " + sizeText(raw.size()));
    // Valid scalars are 1 to n-1. Fixed-width big-endian, so byte order is
    // numeric order.
    if (std::all_of(raw.begin(), raw.end(), [](char c) { return c == 0; }))
        fail(op, "the scalar is zero");
    // memcmp compares byte by byte from the most significant end, which for fixed-width big-endian
    // values is numeric order: the order itself and any larger value, such as 32 bytes of 0xff,
    // are refused.
    if (std::memcmp(raw.data(), kP256Order.data(), kP256Order.size()) >= 0)
        fail(op, "the scalar is not below the group order");

    // Kept in secure memory and cleared on free through BN_clear_free.
    BnPtr scalar(check(BN_secure_new(), op, "out of memory"));
    check(BN_bin2bn(bytes(raw), int(raw.size()), scalar.get()), op, "reading the scalar failed");
    // Computed before the parameters are built because the point must be pushed along with the
    // scalar.
    QByteArray point = publicPointOfScalar(op, scalar.get());

    ParamBldPtr builder(check(OSSL_PARAM_BLD_new(), op, "out of memory"));
    check(OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, kCurveName, 0), op,
          "building parameters failed");
    check(OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, scalar.get()), op,
          "building parameters failed");
    check(OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, point.constData(),
                                           size_t(point.size())),
          op, "building parameters failed");
    ParamPtr params(check(OSSL_PARAM_BLD_to_param(builder.get()), op, "building parameters failed"));

    P256PrivateKey key;
    key.d = std::make_shared<Impl>();
    // EVP_PKEY_KEYPAIR makes the import read both the private scalar and the public point pushed
    // above.
    key.d->key = pkeyFromParams(op, params.get(), EVP_PKEY_KEYPAIR);
    return key;
}

// Exports the scalar as exactly 32 big-endian bytes.
QByteArray P256PrivateKey::rawRepresentation() const
{
    constexpr const char *op = "P-256 private key export";
    BIGNUM *raw = nullptr;
    check(EVP_PKEY_get_bn_param(d->key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &raw), op, "reading the scalar failed");
    BnPtr scalar(raw);
    QByteArray out(kScalarSize, Qt::Uninitialized);
    // Pads with leading zeros, so a scalar with a zero high byte still comes out 32 bytes long;
    // the call returns -1, which fails the check, if the value does not fit.
    check(BN_bn2binpad(scalar.get(), bytes(out), int(out.size())), op, "writing the scalar failed");
    return out;
}

// Goes through the X9.63 import, so the returned public key carries the same validation as one
// built from outside bytes.
P256PublicKey P256PrivateKey::publicKey() const
{
    return P256PublicKey::fromX963Representation(publicPoint("P-256 public key", d->key.get()));
}

// Plain ECDH: the secret is the shared point's x coordinate, always 32 bytes on P-256.
WipedBytes P256PrivateKey::sharedSecret(const P256PublicKey &peer) const
{
    constexpr const char *op = "P-256 key agreement";
    PkeyCtxPtr ctx(check(EVP_PKEY_CTX_new_from_pkey(nullptr, d->key.get(), nullptr), op, "out of memory"));
    check(EVP_PKEY_derive_init(ctx.get()), op, "init failed");
    // The trailing 1 asks the library to validate the peer key before deriving.
    check(EVP_PKEY_derive_set_peer_ex(ctx.get(), peer.d->key.get(), 1), op, "the peer key was refused");
    size_t length = 0;
    // A first call with a null buffer reports the length only; a length other than 32 throws
    // before anything is derived.
    check(EVP_PKEY_derive(ctx.get(), nullptr, &length), op, "sizing the secret failed");
    if (length != size_t(kScalarSize))
        fail(op, "unexpected secret length " + std::to_string(length));
    WipedBytes out(std::size_t(kScalarSize), '\0');
    // The output is preallocated to 32 bytes and the library fills it in place.
    check(EVP_PKEY_derive(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &length), op, "derivation failed");
    return out;
}

// Hashes data with SHA-256 and signs it, giving a DER-encoded ECDSA signature.
QByteArray P256PrivateKey::signDer(QByteArrayView data) const
{
    constexpr const char *op = "ECDSA P-256 sign";
    MdCtxPtr ctx(check(EVP_MD_CTX_new(), op, "out of memory"));
    check(EVP_DigestSignInit_ex(ctx.get(), nullptr, "SHA256", nullptr, nullptr, d->key.get(), nullptr), op,
          "init failed");
    size_t length = 0;
    // The sizing call reports the largest possible signature; a DER signature can come out
    // shorter, depending on the leading bytes of its two integers.
    check(EVP_DigestSign(ctx.get(), nullptr, &length, bytes(data), size_t(data.size())), op,
          "sizing the signature failed");
    QByteArray out(qsizetype(length), Qt::Uninitialized);
    check(EVP_DigestSign(ctx.get(), bytes(out), &length, bytes(data), size_t(data.size())), op, "signing failed");
    // Cut down to the length actually written by the second call.
    out.truncate(qsizetype(length));
    return out;
}

// Signs a SHA-256 digest the caller has already computed, without hashing again; signDer over data
// gives a signature that verifies against sha256(data) here.
QByteArray P256PrivateKey::signDigestDer(QByteArrayView sha256Digest) const
{
    constexpr const char *op = "ECDSA P-256 sign";
    PkeyCtxPtr ctx(check(EVP_PKEY_CTX_new_from_pkey(nullptr, d->key.get(), nullptr), op, "out of memory"));
    check(EVP_PKEY_sign_init(ctx.get()), op, "init failed");
    // Tells the library the input is a SHA-256 digest.
    check(EVP_PKEY_CTX_set_signature_md(ctx.get(), sha256Md()), op, "init failed");
    size_t length = 0;
    check(EVP_PKEY_sign(ctx.get(), nullptr, &length, bytes(sha256Digest), size_t(sha256Digest.size())), op,
        "sizing the signature failed");
    QByteArray out(qsizetype(length), Qt::Uninitialized);
    check(EVP_PKEY_sign(ctx.get(), bytes(out), &length, bytes(sha256Digest), size_t(sha256Digest.size())), op,
        "signing failed");
    out.truncate(qsizetype(length));
    return out;
}

// Requires exactly 65 bytes with the 0x04 prefix, imports them as a P-256 public key, and then
// runs the library's public-key check on it.
P256PublicKey P256PublicKey::fromX963Representation(QByteArrayView x963)
{
    constexpr const char *op = "P-256 public key import";
    if (x963.size() != kX963Size)
        fail(op, "the X9.63 form must be " + sizeText(kX963Size) + ", got " + sizeText(x963.size()));
    if (x963.at(0) != 0x04)
        fail(op, "the X9.63 form must start with 0x04 (uncompressed point)");
    // A mutable copy of kCurveName, since the param constructor takes a non-const pointer.
    char curve[] = "prime256v1";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, curve, 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, const_cast<char *>(x963.data()),
                                          size_t(x963.size())),
        OSSL_PARAM_construct_end(),
    };
    // Only the public part is selected, so there is no private scalar for this key to carry.
    PkeyPtr key = pkeyFromParams(op, params, EVP_PKEY_PUBLIC_KEY);
    // The import already rejects points off the curve; the explicit check
    // keeps that guarantee whatever the provider's import does.
    PkeyCtxPtr ctx(check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr), op, "out of memory"));
    if (EVP_PKEY_public_check(ctx.get()) != 1)
        fail(op, "the point is not a valid P-256 public key");
    P256PublicKey out;
    out.d = std::make_shared<Impl>();
    out.d->key = std::move(key);
    return out;
}

QByteArray P256PublicKey::x963Representation() const
{
    return publicPoint("P-256 public key export", d->key.get());
}

// Returns false for any signature that fails, including one that does not parse; it throws only
// when setting up the check fails.
bool P256PublicKey::verifyDer(QByteArrayView derSignature, QByteArrayView data) const
{
    constexpr const char *op = "ECDSA P-256 verify";
    MdCtxPtr ctx(check(EVP_MD_CTX_new(), op, "out of memory"));
    check(EVP_DigestVerifyInit_ex(ctx.get(), nullptr, "SHA256", nullptr, nullptr, d->key.get(), nullptr), op,
          "init failed");
    // 1 is a good signature; 0 a bad one; below 0 a signature the library
    // could not even parse. Only the first counts as valid. The library
    // re-encodes what it parsed and compares, so BER and trailing bytes fail.
    const int result = EVP_DigestVerify(ctx.get(), bytes(derSignature), size_t(derSignature.size()), bytes(data),
                                        size_t(data.size()));
    // A failed check leaves entries in the error queue; clearing it keeps them from showing up as
    // the reason for a later, unrelated fail().
    ERR_clear_error();
    return result == 1;
}

// Throws unless the bytes are exactly one DER-encoded ECDSA signature, with nothing trailing and
// no other encoding of the same two integers.
void checkEcdsaDerSignature(QByteArrayView derSignature)
{
    constexpr const char *op = "ECDSA signature";
    const unsigned char *p = bytes(derSignature);
    std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG_free>> signature(
        d2i_ECDSA_SIG(nullptr, &p, long(derSignature.size())));
    // d2i advances p past whatever it consumed; a null result means nothing parsed.
    if (!signature)
        fail(op, "not a DER-encoded signature");
    // If p stopped short of the end, bytes remain after the signature value, and those are refused
    // too.
    if (p != bytes(derSignature) + derSignature.size())
        fail(op, "not a DER-encoded signature: bytes follow the value");
    // The reader accepts some BER forms; only the one DER encoding of the
    // two integers is a signature.
    unsigned char *encoded = nullptr;
    // i2d allocates the encoding when passed a pointer to null, which is why it is freed below; a
    // negative length, meaning failure, never equals the input size, so the memcmp is skipped.
    const int length = i2d_ECDSA_SIG(signature.get(), &encoded);
    const bool canonical
        = length == derSignature.size() && std::memcmp(encoded, derSignature.data(), size_t(length)) == 0;
    OPENSSL_free(encoded);
    if (!canonical)
        fail(op, "not a DER-encoded signature: not the canonical encoding");
}

// The digest counterpart of verifyDer, with the same result rule.
bool P256PublicKey::verifyDigestDer(QByteArrayView derSignature, QByteArrayView sha256Digest) const
{
    constexpr const char *op = "ECDSA P-256 verify";
    PkeyCtxPtr ctx(check(EVP_PKEY_CTX_new_from_pkey(nullptr, d->key.get(), nullptr), op, "out of memory"));
    check(EVP_PKEY_verify_init(ctx.get()), op, "init failed");
    check(EVP_PKEY_CTX_set_signature_md(ctx.get(), sha256Md()), op, "init failed");
    // As verifyDer: only 1 is a good signature.
    const int result = EVP_PKEY_verify(
        ctx.get(), bytes(derSignature), size_t(derSignature.size()), bytes(sha256Digest), size_t(sha256Digest.size()));
    // As in verifyDer, a failed check's queue entries are dropped.
    ERR_clear_error();
    return result == 1;
}

// --- Ed25519 -----------------------------------------------------------------

namespace {

using PointEncoding = std::array<unsigned char, 32>;

// The y coordinates (little-endian, sign bit of x clear) of the eight points
// of small order of edwards25519, and the two non-canonical encodings y + p
// that still fit in 255 bits. Compared with the sign bit masked, they cover
// all eight points and every other encoding of them.
constexpr std::array<PointEncoding, 7> kSmallOrderY{{
    // 0: order 4 (both signs of x)
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    // 1: the neutral point
    {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    // order 8 (both signs of x)
    {0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0, 0x45, 0xc3, 0xf4, 0x89, 0xf2, 0xef, 0x98, 0xf0,
     0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6, 0x33, 0x39, 0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x05},
    // order 8, the negated y of the row above (both signs of x)
    {0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b, 0x76, 0x0d, 0x10, 0x67, 0x0f,
     0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39, 0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0x7a},
    // p - 1: order 2
    {0xec, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
    // p: 0 written the long way
    {0xed, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
    // p + 1: 1 written the long way
    {0xee, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
}};

// The group order L = 2^252 + 27742317777372353535851937790883648493, little-endian.
constexpr PointEncoding kGroupOrder{0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                    0xa2, 0xde, 0xf9, 0xde, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

// The same cast as bytes() for a view; used by the Ed25519 helpers.
const unsigned char *uchars(QByteArrayView bytes) { return reinterpret_cast<const unsigned char *>(bytes.data()); }

// 32 bytes at point: an encoding of one of the eight points of small order.
bool hasSmallOrder(const unsigned char *point)
{
    // Only the last byte is masked, so both signs of x match each table row. Seven rows cover the
    // eight points, since two rows stand for two points each.
    return std::any_of(kSmallOrderY.begin(), kSmallOrderY.end(), [point](const PointEncoding &y) {
        return std::memcmp(point, y.data(), 31) == 0 && (point[31] & 0x7f) == y[31];
    });
}

// y below p = 2^255 - 19. (x = 0 with the sign bit set, the other
// non-canonical form, occurs only at points of small order.)
bool hasCanonicalY(const unsigned char *point)
{
    // A masked top byte below 0x7f already puts y below 2^248, far under p.
    if ((point[31] & 0x7f) != 0x7f)
        return true;
    // Any byte from index 30 down to 1 that is not 0xff makes y smaller than p.
    for (int i = 30; i > 0; --i) {
        if (point[i] != 0xff)
            return true;
    }
    // Only byte 0 is left: y is p - 1 at 0xec, still canonical, and p or more from 0xed up.
    return point[0] < 0xed;
}

// The 32 bytes at point (y canonical) decode to a point: x is recovered from
// y as RFC 8032, section 5.1.3 says, and there is one exactly when
// x^2 = (y^2 - 1) / (d y^2 + 1) has a root modulo p, that is when
// (y^2 - 1)(d y^2 + 1) is a square (the quotient and the product are squares
// together; d y^2 + 1 is never zero). The configure step's check of the
// referral authority's key decides by the same product. (x = 0 with the sign
// bit set, the one decoding RFC 8032 refuses besides, occurs only at y = 1 and
// y = p - 1, points of small order.)
bool decodesToPoint(const unsigned char *point)
{
    // Errors are reported under the verify operation, because ed25519Verify is the only caller.
    constexpr const char *op = "Ed25519 verify";
    std::array<unsigned char, 32> yBytes;
    std::copy_n(point, yBytes.size(), yBytes.begin());
    // Clears the sign bit of x so yBytes holds y alone.
    yBytes[31] &= 0x7f;
    BnCtxPtr ctx(check(BN_CTX_new(), op, "out of memory"));
    const auto number = [op] { return BnPtr(check(BN_new(), op, "out of memory")); };
    // All temporaries are owned, so a failed step partway through frees every one.
    const BnPtr p = number(), y = number(), d = number(), y2 = number(), u = number(), v = number(), product = number(),
                scratch = number();
    // p = 2^255 - 19, d = -121665 / 121666
    check(BN_set_bit(p.get(), 255) && BN_sub_word(p.get(), 19), op, "arithmetic failed");
    // d = -121665 / 121666 mod p, computed as (p - 121665) times the inverse of 121666.
    check(BN_copy(scratch.get(), p.get()) && BN_sub_word(scratch.get(), 121665) && BN_set_word(d.get(), 121666)
            && BN_mod_inverse(d.get(), d.get(), p.get(), ctx.get())
            && BN_mod_mul(d.get(), d.get(), scratch.get(), p.get(), ctx.get()),
        op, "arithmetic failed");
    // Ed25519 encodings are little-endian, hence lebin2bn.
    check(BN_lebin2bn(yBytes.data(), int(yBytes.size()), y.get()), op, "reading the key failed");
    // u = y^2 - 1 and v = d y^2 + 1, both mod p. nnmod brings u back into 0..p-1 when y^2 is 0,
    // for example when y is 0.
    check(BN_mod_sqr(y2.get(), y.get(), p.get(), ctx.get()) && BN_copy(u.get(), y2.get()) && BN_sub_word(u.get(), 1)
            && BN_nnmod(u.get(), u.get(), p.get(), ctx.get())
            && BN_mod_mul(v.get(), d.get(), y2.get(), p.get(), ctx.get()) && BN_add_word(v.get(), 1)
            && BN_mod_mul(product.get(), u.get(), v.get(), p.get(), ctx.get()),
        op, "arithmetic failed");
    // Since p is prime, the Kronecker symbol is the Legendre symbol: 1 for a nonzero square, 0 for
    // zero, -1 for a non-square, and -2 on error.
    const int symbol = BN_kronecker(product.get(), p.get(), ctx.get());
    // Only an error gives a value below -1.
    if (symbol < -1)
        fail(op, "arithmetic failed");
    // A symbol of 0 means the product is zero, so x = 0, which is a point; only -1 means there is
    // no x.
    return symbol != -1;
}

// The little-endian scalar at s is below the group order.
bool isReducedScalar(const unsigned char *s)
{
    // Compares from the most significant byte, index 31, down, and the first byte that differs
    // decides.
    for (int i = 31; i >= 0; --i) {
        if (s[i] != kGroupOrder[size_t(i)])
            return s[i] < kGroupOrder[size_t(i)];
    }
    // Reached only when every byte equals L; S = L itself is not reduced.
    return false;
}

} // namespace

// A malformed public key throws, while a malformed or wrong signature returns false; the key
// checks run first, so a bad key throws even when the signature is also bad.
bool ed25519Verify(QByteArrayView publicKey, QByteArrayView signature, QByteArrayView message)
{
    constexpr const char *op = "Ed25519 verify";
    constexpr qsizetype kKeySize = 32;
    constexpr qsizetype kSignatureSize = 64;
    if (publicKey.size() != kKeySize)
        fail(op, "the public key must be " + sizeText(kKeySize) + ", got " + sizeText(publicKey.size()));
    // The library accepts any 32 bytes as a key and checks neither of these;
    // under a key of small order [k]A vanishes for some hashes k, and the
    // signature (R = neutral point, S = 0) then verifies without any secret.
    if (!hasCanonicalY(uchars(publicKey)))
        fail(op, "the public key is not the canonical encoding of a point");
    if (hasSmallOrder(uchars(publicKey)))
        fail(op, "the public key is a point of small order");
    // Nor does it decode the key before a signature is verified, when a key
    // that is no point just turns every signature down.
    if (!decodesToPoint(uchars(publicKey)))
        fail(op, "the public key is not a point of the curve");
    // The length is checked before any slicing, so the R and S checks below always get 32 bytes
    // each.
    if (signature.size() != kSignatureSize)
        return false;
    // R, the first 32 bytes, must not be a point of small order, and S, the last 32 bytes, must be
    // below the group order L.
    if (hasSmallOrder(uchars(signature)) || !isReducedScalar(uchars(signature.sliced(32))))
        return false;
    // Builds the key from the raw 32 bytes already checked above; null means the library refused
    // them.
    PkeyPtr key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes(publicKey), size_t(publicKey.size())));
    if (!key)
        fail(op, "the public key was refused");
    MdCtxPtr ctx(check(EVP_MD_CTX_new(), op, "out of memory"));
    // Ed25519 does its own hashing, so no digest is named; verification is then a single
    // EVP_DigestVerify call over the whole message.
    check(EVP_DigestVerifyInit_ex(ctx.get(), nullptr, nullptr, nullptr, nullptr, key.get(), nullptr), op,
          "init failed");
    const int result =
        EVP_DigestVerify(ctx.get(), bytes(signature), size_t(signature.size()), bytes(message), size_t(message.size()));
    // Cleared for the same reason as in verifyDer: a rejected signature must not leave a reason
    // behind for a later error.
    ERR_clear_error();
    return result == 1;
}

} // namespace holm::crypto
