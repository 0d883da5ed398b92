// The crypto wrappers against Project Wycheproof's vectors (tests/data/wycheproof)
// and against tables of the cases the callers depend on.
//
// How Wycheproof's results are treated:
// - "valid": our result must equal the vector's;
// - "invalid": the operation must fail (throw, or return false for verify);
// - "acceptable": only the ECDH file has one, a compressed public point. We take
//   public keys solely in the 65-byte uncompressed X9.63 form, so that row must
//   be refused. Any other file that grows an acceptable row fails the test, so
//   the choice is made again on purpose rather than by accident.
// Rows outside our parameters (other AES key sizes, associated data) are
// skipped; AES-GCM rows with a nonce other than 12 bytes must be refused,
// whatever their result, because our cipher takes only 12-byte nonces.

#include "crypto/Crypto.h"

#include <QByteArray>
#include <QFile>
#include <QSet>

#include <boost/json.hpp>
#include <gtest/gtest.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>

#include <functional>
#include <stdexcept>
#include <string>

using namespace holm::crypto;
namespace json = boost::json;

namespace {

// Hex of a result held in wiped bytes.
QByteArray hexOf(QByteArrayView bytes)
{
    // Gives a QByteArray so that its lowercase hex can be compared with the hex of the expected
    // bytes from a vector or table; hexOf is used wherever the wrapper returns wiped bytes rather
    // than a QByteArray.
    return bytes.toByteArray().toHex();
}

QByteArray fromHex(const char *hex)
{
    // Used for the constant keys, points and digests written out in this file.
    return QByteArray::fromHex(QByteArray(hex));
}

// Reads one hex field of a Wycheproof row. as_string throws when the field is not a JSON string,
// and that aborts the whole test rather than one row.
QByteArray fromHex(const json::value &hex)
{
    const json::string &s = hex.as_string();
    // Builds the QByteArray from the data pointer and the size, so no terminator is relied upon.
    return QByteArray::fromHex(QByteArray(s.data(), qsizetype(s.size())));
}

std::string str(const json::value &v)
{
    // Turns a JSON string into std::string for comparing results and building trace messages.
    return std::string(v.as_string());
}

// Reads one vector file from the wycheproof folder under HOLM_TEST_DATA_DIR and parses it. An
// unreadable file throws runtime_error, and malformed JSON makes json::parse throw; either way the
// test fails as a whole instead of passing with no rows checked.
json::value loadVectors(const char *name)
{
    const QString path = QStringLiteral(HOLM_TEST_DATA_DIR "/wycheproof/") + QString::fromUtf8(name);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    const QByteArray text = file.readAll();
    return json::parse(json::string_view(text.constData(), size_t(text.size())));
}

// Counts the rows checked per result kind. Skipped rows are not counted, and expectBothKinds needs
// both counts above zero.
struct Tally {
    int valid = 0;
    int invalid = 0;
};

// Calls check(group, test, result) for every row, with the row's id in the
// failure messages.
void forEachRow(const json::value &doc,
                const std::function<void(const json::object &, const json::object &, const std::string &)> &check)
{
    // Group-level parameters such as key sizes and public keys live on the group, so each test row
    // is passed together with its group.
    for (const json::value &group : doc.at("testGroups").as_array()) {
        for (const json::value &test : group.at("tests").as_array()) {
            const json::object &t = test.as_object();
            // The trace lives only for this loop pass, so a failure inside check names exactly one
            // row by its tcId and comment.
            SCOPED_TRACE("tcId " + std::to_string(t.at("tcId").as_int64()) + ": " + str(t.at("comment")));
            // Any exception that check lets escape ends the whole walk, not just this row.
            check(group.as_object(), t, str(t.at("result")));
        }
    }
}

void expectBothKinds(const Tally &tally)
{
    // Guards against a filter that silently skips a whole file.
    EXPECT_GT(tally.valid, 0);
    // A file whose rows were all skipped, or whose rows all fell on one side, fails here.
    EXPECT_GT(tally.invalid, 0);
}

// Wycheproof writes scalars as ASN.1 integers: a leading zero byte when the
// top bit is set, and no leading zeros otherwise. Our keys take 32 bytes.
QByteArray scalar32(QByteArray raw)
{
    // Removes only the leading zeros past 32 bytes, so a scalar that is 32 bytes and starts with
    // zero stays as it is. Example: 33 bytes 00 ff … become the 32 bytes ff …; 31 bytes gain one
    // zero in front.
    while (raw.size() > 32 && raw.front() == '\0')
        raw.remove(0, 1);
    // A longer value whose first byte is not zero is left too long, and the key import is then
    // expected to refuse it.
    if (raw.size() < 32)
        raw.prepend(QByteArray(32 - raw.size(), '\0'));
    return raw;
}

// Reference AES-256-GCM in one update call, independent of the wrapper's slicing.
QByteArray referenceSealCombined(const QByteArray &key, const QByteArray &nonce, const QByteArray &plaintext)
{
    // Layout of the result: the nonce, then as many ciphertext bytes as plaintext bytes, then the
    // 16-byte tag. The zero-filled tail is overwritten by the cipher.
    QByteArray out = nonce + QByteArray(plaintext.size() + 16, '\0');
    // ct points just past the nonce, where the ciphertext starts.
    auto *ct = reinterpret_cast<unsigned char *>(out.data()) + nonce.size();
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    // GCM in OpenSSL uses a 12-byte IV unless told otherwise; this function is only called with
    // kNonce, which is 12 bytes.
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                       reinterpret_cast<const unsigned char *>(nonce.constData()));
    // The whole plaintext goes in one update call. The int cast holds for the 64 MiB input used
    // below.
    EVP_EncryptUpdate(ctx, ct, &n, reinterpret_cast<const unsigned char *>(plaintext.constData()),
                      int(plaintext.size()));
    // For GCM the final step writes no further bytes; it finishes the tag computation so that the
    // tag can then be read.
    EVP_EncryptFinal_ex(ctx, ct + n, &n);
    // The tag is written directly after the ciphertext, which completes the nonce, ciphertext and
    // tag layout.
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, 16, ct + plaintext.size());
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

// The same signature as the 64-byte r || s concatenation: right numbers,
// wrong encoding.
QByteArray derToRaw(const QByteArray &der)
{
    const auto *p = reinterpret_cast<const unsigned char *>(der.constData());
    // Parses the DER signature; p is advanced past the bytes that were read.
    ECDSA_SIG *sig = d2i_ECDSA_SIG(nullptr, &p, long(der.size()));
    QByteArray raw(64, '\0');
    auto *out = reinterpret_cast<unsigned char *>(raw.data());
    // r and s are each left-padded with zeros to 32 bytes, so the result is always 64 bytes even
    // when a number is shorter.
    BN_bn2binpad(ECDSA_SIG_get0_r(sig), out, 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(sig), out + 32, 32);
    ECDSA_SIG_free(sig);
    return raw;
}

// 32 bytes, the only key size the AES-256-GCM wrapper takes.
const QByteArray kKey = fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
// 12 bytes, the only nonce size the wrapper takes. A fixed nonce makes sealing deterministic, so
// results can be compared byte for byte.
const QByteArray kNonce = fromHex("cafebabefacedbaddecaf888");

// 65 bytes in uncompressed X9.63 form: prefix 04, then X and Y at 32 bytes each. Tests use it as a
// known good point and alter copies of it.
const QByteArray kGenerator = fromHex("04"
                                      "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296"
                                      "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5");
// Big-endian, 32 bytes; the bound that private scalars must stay below. Its last byte is 0x51, so
// subtracting or adding one changes only that byte (0x50, 0x52) with no borrow or carry.
const QByteArray kOrder = fromHex("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551");

} // namespace

// --- Wycheproof -------------------------------------------------------------

TEST(CryptoWycheproof, AesGcm)
{
    Tally tally;
    forEachRow(loadVectors("aes_gcm_test.json"), [&](const json::object &g, const json::object &t,
                                                      const std::string &result) {
        // Only 256-bit keys, 128-bit tags and rows without associated data match the wrapper's
        // parameters; every other row is skipped and left uncounted.
        if (g.at("keySize").as_int64() != 256 || g.at("tagSize").as_int64() != 128 || !t.at("aad").as_string().empty())
            return;
        const QByteArray key = fromHex(t.at("key"));
        const QByteArray iv = fromHex(t.at("iv"));
        const QByteArray msg = fromHex(t.at("msg"));
        const QByteArray ct = fromHex(t.at("ct"));
        const QByteArray tag = fromHex(t.at("tag"));
        // ivSize is in bits, so 96 means 12 bytes. Rows with any other nonce must be refused
        // whatever their result.
        if (g.at("ivSize").as_int64() != 96) {
            EXPECT_THROW(aesgcm::open(key, iv, ct, tag), CryptoError);
            if (!iv.isEmpty()) { // sealing without a nonce means "draw a fresh one"
                EXPECT_THROW(aesgcm::seal(key, msg, iv), CryptoError);
            }
            // These refused rows still count toward the tally of their own result kind.
            ++(result == "valid" ? tally.valid : tally.invalid);
            return;
        }
        if (result == "valid") {
            ++tally.valid;
            // Sealing with the row's own nonce is deterministic, so the ciphertext and tag must
            // match the vector exactly.
            const aesgcm::SealedBox box = aesgcm::seal(key, msg, iv);
            EXPECT_EQ(box.ciphertext.toHex(), ct.toHex());
            EXPECT_EQ(box.tag.toHex(), tag.toHex());
            // The combined form must be the nonce, then the ciphertext, then the tag, with nothing
            // between them.
            EXPECT_EQ(aesgcm::sealCombined(key, msg, iv).toHex(), (iv + ct + tag).toHex());
            EXPECT_EQ(aesgcm::open(key, iv, ct, tag).toHex(), msg.toHex());
            EXPECT_EQ(aesgcm::openCombined(key, iv + ct + tag).toHex(), msg.toHex());
        } else if (result == "invalid") {
            ++tally.invalid;
            // An invalid row must be refused by both the three-part open and the combined open.
            EXPECT_THROW(aesgcm::open(key, iv, ct, tag), CryptoError);
            EXPECT_THROW(aesgcm::openCombined(key, iv + ct + tag), CryptoError);
        } else {
            // This branch also catches "acceptable", which this file is not expected to contain.
            ADD_FAILURE() << "unexpected result " << result;
        }
    });
    expectBothKinds(tally);
}

TEST(CryptoWycheproof, EcdsaP256Sha256Der)
{
    Tally tally;
    forEachRow(loadVectors("ecdsa_secp256r1_sha256_test.json"),
               [&](const json::object &g, const json::object &t, const std::string &result) {
                   const P256PublicKey key =
                       P256PublicKey::fromX963Representation(fromHex(g.at("publicKey").at("uncompressed")));
                   // Bad signatures give false rather than an exception, which is why invalid rows
                   // are checked with EXPECT_FALSE.
                   const bool verified = key.verifyDer(fromHex(t.at("sig")), fromHex(t.at("msg")));
                   if (result == "valid") {
                       ++tally.valid;
                       EXPECT_TRUE(verified);
                       // What verifies is DER.
                       EXPECT_NO_THROW(checkEcdsaDerSignature(fromHex(t.at("sig"))));
                   } else if (result == "invalid") {
                       ++tally.invalid;
                       // Invalid rows must all give false.
                       EXPECT_FALSE(verified);
                   } else {
                       ADD_FAILURE() << "unexpected result " << result;
                   }
               });
    expectBothKinds(tally);
}

TEST(EcdsaDer, BytesThatAreNoSignatureAreRefusedWithTheLibrarysReason)
{
    const P256PrivateKey key = P256PrivateKey::generate();
    // A fresh signature from a fresh key is a known well-formed DER value for the rows below to be
    // built from.
    const QByteArray der = key.signDer("message");
    EXPECT_NO_THROW(checkEcdsaDerSignature(der));
    QByteArray longForm = der; // the sequence length in BER's long form
    // The byte after the SEQUENCE tag is the short-form length; inserting 0x81 before it turns it
    // into a one-octet long-form length of the same value. That is valid BER but not DER.
    longForm.insert(1, '\x81');
    // The rows are no bytes, three zero bytes, the signature missing its last byte, the signature
    // with a trailing zero, and the long-form length.
    const QByteArray rows[] = { QByteArray(), QByteArray(3, '\0'), der.left(der.size() - 1), der + '\0', longForm };
    for (const QByteArray &bytes : rows) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        try {
            checkEcdsaDerSignature(bytes);
            ADD_FAILURE() << "accepted";
        } catch (const CryptoError &e) {
            // Only the prefix is fixed; the library's own reason may follow it.
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("ECDSA signature: not a DER-encoded signature")))
                << e.what();
        }
    }
}

TEST(CryptoWycheproof, EcdhP256X963)
{
    Tally tally;
    forEachRow(loadVectors("ecdh_secp256r1_ecpoint_test.json"),
               [&](const json::object &, const json::object &t, const std::string &result) {
                   // The vector writes the scalar as an ASN.1 integer, which may be 33 bytes or
                   // shorter than 32; scalar32 brings it to the 32 bytes the key import takes.
                   const QByteArray priv = scalar32(fromHex(t.at("private")));
                   const QByteArray pub = fromHex(t.at("public"));
                   // Only valid rows may produce a secret, and that secret must equal the vector's
                   // shared value.
                   if (result == "valid") {
                       ++tally.valid;
                       const P256PrivateKey key = P256PrivateKey::fromRawRepresentation(priv);
                       const P256PublicKey peer = P256PublicKey::fromX963Representation(pub);
                       EXPECT_EQ(hexOf(key.sharedSecret(peer)), fromHex(t.at("shared")).toHex());
                   } else {
                       // Invalid points, and the acceptable compressed point.
                       ++tally.invalid;
                       // Both the key import and the computation of the secret sit inside the
                       // check, so a refusal at either step passes. The rule is that nothing at
                       // all succeeds for such a row.
                       EXPECT_THROW(
                           {
                               const P256PrivateKey key = P256PrivateKey::fromRawRepresentation(priv);
                               (void)key.sharedSecret(P256PublicKey::fromX963Representation(pub));
                           },
                           CryptoError);
                   }
               });
    expectBothKinds(tally);
}

TEST(CryptoWycheproof, HkdfSha256)
{
    Tally tally;
    forEachRow(loadVectors("hkdf_sha256_test.json"), [&](const json::object &, const json::object &t,
                                                          const std::string &result) {
        const QByteArray ikm = fromHex(t.at("ikm"));
        const QByteArray salt = fromHex(t.at("salt"));
        const QByteArray info = fromHex(t.at("info"));
        // The requested output length, in bytes.
        const qsizetype size = qsizetype(t.at("size").as_int64());
        if (result == "valid") {
            ++tally.valid;
            EXPECT_EQ(hexOf(hkdfSha256(ikm, salt, info, size)), fromHex(t.at("okm")).toHex());
        } else if (result == "invalid") {
            ++tally.invalid;
            // Rows marked invalid must throw, whatever the reason the vector gives.
            EXPECT_THROW(hkdfSha256(ikm, salt, info, size), CryptoError);
        } else {
            ADD_FAILURE() << "unexpected result " << result;
        }
    });
    expectBothKinds(tally);
}

TEST(CryptoWycheproof, HmacSha256)
{
    Tally tally;
    forEachRow(loadVectors("hmac_sha256_test.json"), [&](const json::object &g, const json::object &t,
                                                          const std::string &result) {
        // Groups with shorter tags compare the leading bytes (truncated HMAC).
        const qsizetype tagBytes = qsizetype(g.at("tagSize").as_int64() / 8);
        // The full 32-byte HMAC is cut to the group's tag size. For example, a tagSize of 128 bits
        // keeps 16 bytes, and a tagSize of 256 bits keeps all 32.
        const QByteArray tag = hmacSha256(fromHex(t.at("key")), fromHex(t.at("msg"))).left(tagBytes);
        if (result == "valid") {
            ++tally.valid;
            EXPECT_EQ(tag.toHex(), fromHex(t.at("tag")).toHex());
        } else if (result == "invalid") {
            ++tally.invalid;
            // An invalid row must give a tag that differs from the vector's.
            EXPECT_NE(tag.toHex(), fromHex(t.at("tag")).toHex());
        } else {
            ADD_FAILURE() << "unexpected result " << result;
        }
    });
    expectBothKinds(tally);
}

TEST(CryptoWycheproof, Ed25519Verify)
{
    Tally tally;
    forEachRow(loadVectors("ed25519_test.json"), [&](const json::object &g, const json::object &t,
                                                      const std::string &result) {
        const bool verified =
            ed25519Verify(fromHex(g.at("publicKey").at("pk")), fromHex(t.at("sig")), fromHex(t.at("msg")));
        if (result == "valid") {
            ++tally.valid;
            EXPECT_TRUE(verified);
        } else if (result == "invalid") {
            ++tally.invalid;
            EXPECT_FALSE(verified);
        } else {
            ADD_FAILURE() << "unexpected result " << result;
        }
    });
    expectBothKinds(tally);
}

// --- digests and derivation -----------------------------------------------------

TEST(Sha256, KnownAnswers)
{
    // The rows are the empty input, a short one-block message, a 56-byte message, and one million
    // bytes. The 56-byte message needs two blocks, because 56 + 1 + 8 > 64 once padding is added.
    const struct {
        QByteArray input;
        const char *digest;
    } rows[] = {
        {QByteArray(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {QByteArray("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {QByteArray(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.digest);
        // Each row is hashed in one call; the incremental form is tested further down.
        EXPECT_EQ(sha256(row.input).toHex(), QByteArray(row.digest));
    }
}

TEST(Hkdf, Rfc5869Sha256Cases)
{
    // Each of these is 80 bytes: the input keying material runs 0x00 to 0x4f, the salt 0x60 to
    // 0xaf, and the info 0xb0 to 0xff.
    QByteArray ikm2, salt2, info2;
    for (int i = 0; i < 80; ++i) {
        ikm2.append(char(i));
        salt2.append(char(0x60 + i));
        info2.append(char(0xb0 + i));
    }
    const struct {
        const char *name;
        QByteArray ikm, salt, info;
        qsizetype length;
        const char *okm;
    } rows[] = {
        {"A.1 basic", QByteArray(22, '\x0b'), fromHex("000102030405060708090a0b0c"),
         fromHex("f0f1f2f3f4f5f6f7f8f9"), 42,
         "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
        {"A.2 longer inputs", ikm2, salt2, info2, 82,
         "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e5"
         "90e09da3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
        {"A.3 no salt, no info", QByteArray(22, '\x0b'), QByteArray(), QByteArray(), 42,
         "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The HKDF result is held in wiped bytes, so it goes through hexOf before the comparison.
        EXPECT_EQ(hexOf(hkdfSha256(row.ikm, row.salt, row.info, row.length)), QByteArray(row.okm));
    }
    // An empty salt stands for 32 zero bytes.
    EXPECT_EQ(hkdfSha256(ikm2, {}, info2, 32), hkdfSha256(ikm2, QByteArray(32, '\0'), info2, 32));
}

// A key is held where the allocator zeroes it when it goes: on the heap,
// even one short enough to sit inside the string object itself.
TEST(Hkdf, AShortKeyIsHeldOnTheHeap)
{
    // Lengths from 1 to 32 include sizes that a string type could keep inside its own object
    // instead of on the heap.
    for (const qsizetype length : { qsizetype(1), qsizetype(15), qsizetype(16), qsizetype(32) }) {
        SCOPED_TRACE(length);
        const holm::WipedBytes key = hkdfSha256("k", "s", "i", length);
        // The object's own bytes run from object up to object + sizeof key; a data pointer inside
        // that range would mean the key is stored inline.
        const auto *object = reinterpret_cast<const char *>(&key);
        EXPECT_FALSE(key.data() >= object && key.data() < object + sizeof key);
    }
}

TEST(Hkdf, OutputLengthOutsideRangeIsRefused)
{
    EXPECT_NO_THROW(hkdfSha256("k", "s", "i", 1));
    // 255 * 32 = 8160 bytes, the longest output HKDF-SHA256 can produce, is accepted and returned
    // in full.
    EXPECT_EQ(hkdfSha256("k", "s", "i", 255 * 32).size(), std::size_t(255 * 32));
    // Zero, a negative length, and 8161, one byte over the maximum, are all refused.
    for (qsizetype length : {qsizetype(0), qsizetype(-1), qsizetype(255 * 32 + 1)}) {
        SCOPED_TRACE(length);
        EXPECT_THROW(hkdfSha256("k", "s", "i", length), CryptoError);
    }
}

TEST(Hmac, EmptyKeyAndMessage)
{
    // RFC 2104 allows an empty key; value cross-checked with Python's hmac module.
    EXPECT_EQ(hmacSha256({}, {}).toHex(),
              QByteArray("b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"));
}

TEST(Random, LengthsAndFreshness)
{
    // A length of zero is allowed and gives empty bytes; only a negative length throws.
    EXPECT_TRUE(randomBytes(0).isEmpty());
    EXPECT_EQ(randomBytes(1).size(), 1);
    const QByteArray a = randomBytes(32);
    const QByteArray b = randomBytes(32);
    EXPECT_EQ(a.size(), 32);
    // Two independent 32-byte draws that came out equal would point to a generator that is not
    // drawing fresh bytes.
    EXPECT_NE(a, b);
    EXPECT_THROW(randomBytes(-1), CryptoError);
}

// --- AES-256-GCM ------------------------------------------------------------------

TEST(AesGcm, SealOpenRoundTrip)
{
    // The sizes sit around the 16-byte AES block (0, 1, 15, 16, 17), plus longer inputs that do
    // not end on a block boundary.
    for (qsizetype size : {0, 1, 15, 16, 17, 1000, 65537}) {
        SCOPED_TRACE(size);
        const QByteArray plaintext = randomBytes(size);
        // No nonce is given here, so seal draws a fresh one and returns it in the box.
        const aesgcm::SealedBox box = aesgcm::seal(kKey, plaintext);
        EXPECT_EQ(box.nonce.size(), aesgcm::kNonceSize);
        // GCM adds no padding, so the ciphertext is exactly as long as the plaintext.
        EXPECT_EQ(box.ciphertext.size(), size);
        EXPECT_EQ(box.tag.size(), aesgcm::kTagSize);
        EXPECT_EQ(aesgcm::open(kKey, box.nonce, box.ciphertext, box.tag), plaintext);

        const QByteArray combined = box.combined();
        EXPECT_EQ(combined, box.nonce + box.ciphertext + box.tag);
        EXPECT_EQ(aesgcm::openCombined(kKey, combined), plaintext);
        // The one-buffer form is the same bytes as the three-part form.
        EXPECT_EQ(aesgcm::sealCombined(kKey, plaintext, box.nonce), combined);
    }
}

TEST(AesGcm, FreshNonceForEverySeal)
{
    const QByteArray plaintext("same plaintext");
    // With no nonce given, each seal draws its own, so the same plaintext under the same key gives
    // different output.
    const QByteArray first = aesgcm::sealCombined(kKey, plaintext);
    const QByteArray second = aesgcm::sealCombined(kKey, plaintext);
    // The first kNonceSize bytes of the combined form are the nonce.
    EXPECT_NE(first.left(aesgcm::kNonceSize), second.left(aesgcm::kNonceSize));
    EXPECT_NE(first, second);
    EXPECT_EQ(aesgcm::openCombined(kKey, first), plaintext);
    EXPECT_EQ(aesgcm::openCombined(kKey, second), plaintext);
}

TEST(AesGcm, AnyAlteredByteFailsToOpen)
{
    // The plaintext is 28 bytes, so combined is 12 + 28 + 16 = 56 bytes. The ciphertext then runs
    // from index 12 to 39, and the tag from 40 to 55.
    const QByteArray combined = aesgcm::sealCombined(kKey, QByteArray("attack at dawn, bring snacks"), kNonce);
    const qsizetype n = combined.size();
    const struct {
        const char *part;
        qsizetype index;
    } rows[] = {
        {"nonce first byte", 0},      {"nonce last byte", 11},     {"ciphertext first byte", 12},
        {"ciphertext last byte", n - 17}, {"tag first byte", n - 16}, {"tag last byte", n - 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.part);
        QByteArray altered = combined;
        // Flipping one low bit is enough; the nonce, the ciphertext and the tag are all covered by
        // authentication.
        altered[row.index] = char(altered[row.index] ^ 0x01);
        EXPECT_THROW(aesgcm::openCombined(kKey, altered), CryptoError);
    }
    QByteArray otherKey = kKey;
    // The key differs only in the top bit of its first byte.
    otherKey[0] = char(otherKey[0] ^ 0x80);
    EXPECT_THROW(aesgcm::openCombined(otherKey, combined), CryptoError);
    try {
        // Called again so the exception's text can be inspected; the EXPECT_THROW above already
        // covers the case where nothing is thrown.
        aesgcm::openCombined(otherKey, combined);
    } catch (const CryptoError &e) {
        EXPECT_NE(std::string(e.what()).find("AES-256-GCM open"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("authentication"), std::string::npos) << e.what();
    }
}

TEST(AesGcm, WrongSizesAreRefused)
{
    const QByteArray tag(16, '\0');
    // 16 and 24 are the AES-128 and AES-192 key sizes; they are refused as well, since only
    // 32-byte keys are taken.
    for (qsizetype size : {0, 16, 24, 31, 33}) {
        SCOPED_TRACE("key of " + std::to_string(size));
        const QByteArray key(size, 'k');
        EXPECT_THROW(aesgcm::seal(key, "x", kNonce), CryptoError);
        EXPECT_THROW(aesgcm::sealCombined(key, "x", kNonce), CryptoError);
        EXPECT_THROW(aesgcm::open(key, kNonce, "x", tag), CryptoError);
    }
    // Nonces both shorter and longer than 12 bytes are refused by seal, by the combined seal, and
    // by open.
    for (qsizetype size : {8, 11, 13, 16}) {
        SCOPED_TRACE("nonce of " + std::to_string(size));
        const QByteArray nonce(size, 'n');
        EXPECT_THROW(aesgcm::seal(kKey, "x", nonce), CryptoError);
        EXPECT_THROW(aesgcm::sealCombined(kKey, "x", nonce), CryptoError);
        EXPECT_THROW(aesgcm::open(kKey, nonce, "x", tag), CryptoError);
    }
    // A truncated tag would weaken authentication; only full tags are taken.
    const aesgcm::SealedBox box = aesgcm::seal(kKey, "x", kNonce);
    // A 12-byte tag and an empty tag are both refused; open takes only the full 16 bytes.
    EXPECT_THROW(aesgcm::open(kKey, kNonce, box.ciphertext, box.tag.left(12)), CryptoError);
    EXPECT_THROW(aesgcm::open(kKey, kNonce, box.ciphertext, QByteArray()), CryptoError);
}

TEST(AesGcm, CombinedFormLengthLimits)
{
    // 28 bytes is nonce + tag around an empty ciphertext.
    const QByteArray empty = aesgcm::sealCombined(kKey, QByteArray());
    // The ASSERT stops the test here, so the truncated form below is always built from the
    // expected 28 bytes.
    ASSERT_EQ(empty.size(), 28);
    EXPECT_TRUE(aesgcm::openCombined(kKey, empty).isEmpty());
    // 27 bytes cannot hold both the nonce and the tag, so they are refused before any
    // authentication is tried.
    EXPECT_THROW(aesgcm::openCombined(kKey, empty.left(27)), CryptoError);
    EXPECT_THROW(aesgcm::openCombined(kKey, QByteArray()), CryptoError);
}

TEST(AesGcm, InputsLargerThanOneSliceMatchAOneShotCipher)
{
    // Large inputs go through the cipher in slices; the result must not
    // depend on where the slices fall.
    // (Compared with == so that a failure does not print 64 MiB.)
    // Random content: a periodic pattern could hide a slice read from the
    // wrong offset.
    const QByteArray plaintext = randomBytes((qsizetype(64) << 20) + 12345);
    const QByteArray sealed = aesgcm::sealCombined(kKey, plaintext, kNonce);
    // The reference does the whole input in one update; if it differs, the later checks would
    // compare against wrong bytes, so the test stops.
    ASSERT_TRUE(sealed == referenceSealCombined(kKey, kNonce, plaintext));
    const aesgcm::SealedBox box = aesgcm::seal(kKey, plaintext, kNonce);
    // The three-part seal must give the same bytes as the combined seal at this size too.
    EXPECT_TRUE(box.combined() == sealed);
    EXPECT_TRUE(aesgcm::openCombined(kKey, sealed) == plaintext);
}

TEST(AesGcm, PartsMatchTheOneShotFormWhereverTheyAreCut)
{
    const QByteArray plaintext = randomBytes(100000);
    const QByteArray sealed = aesgcm::sealCombined(kKey, plaintext, kNonce);
    // The ciphertext sits between the 12-byte nonce and the 16-byte tag of the combined form.
    const QByteArray ciphertext = sealed.mid(aesgcm::kNonceSize, plaintext.size());
    const QByteArray tag = sealed.right(aesgcm::kTagSize);
    // Piece sizes of 1 and 15 cut inside blocks, 4096 cuts on them, 99999 leaves a one-byte last
    // piece, and 100000 is a single call.
    for (const qsizetype part : { qsizetype(1), qsizetype(15), qsizetype(4096), qsizetype(99999), qsizetype(100000) }) {
        SCOPED_TRACE(part);
        aesgcm::Encryptor encryptor(kKey, kNonce);
        QByteArray out(plaintext.size(), Qt::Uninitialized);
        // Each piece is written to out at its own offset, and the last piece is cut to what
        // remains of the input.
        for (qsizetype at = 0; at < plaintext.size(); at += part)
            encryptor.update(
                QByteArrayView(plaintext).sliced(at, std::min(part, plaintext.size() - at)), out.data() + at);
        EXPECT_TRUE(out == ciphertext);
        // finish returns the tag once all pieces have gone through.
        EXPECT_EQ(encryptor.finish(), tag);

        // In place, as the readers do.
        aesgcm::Decryptor decryptor(kKey, kNonce, tag);
        for (qsizetype at = 0; at < out.size(); at += part)
            decryptor.update(QByteArrayView(out).sliced(at, std::min(part, out.size() - at)), out.data() + at);
        // finish is where the tag is checked and a mismatch throws.
        EXPECT_NO_THROW(decryptor.finish());
        EXPECT_TRUE(out == plaintext);
    }

    QByteArray altered = ciphertext;
    altered[500] = char(altered[500] ^ 0x20);
    aesgcm::Decryptor decryptor(kKey, kNonce, tag);
    QByteArray out(altered.size(), Qt::Uninitialized);
    // update over the altered data does not throw by itself; the mismatch is reported only by
    // finish.
    decryptor.update(altered, out.data());
    try {
        decryptor.finish();
        ADD_FAILURE() << "an altered ciphertext opened";
    } catch (const CryptoError &e) {
        // The exact text of the authentication failure is fixed here.
        EXPECT_EQ(std::string(e.what()), "AES-256-GCM open: authentication failed (wrong key or altered data)");
    }
    // A tag known only at the end, as when a sealing is opened again while
    // it is made.
    for (const bool right : { true, false }) {
        // The Decryptor is made without a tag, and the tag is given to finish instead.
        aesgcm::Decryptor late(kKey, kNonce);
        QByteArray opened(ciphertext.size(), Qt::Uninitialized);
        late.update(ciphertext, opened.data());
        // The deciphered bytes are there before finish, so anything that reads them before
        // authentication has passed is reading bytes not yet checked.
        EXPECT_TRUE(opened == plaintext);
        QByteArray given = tag;
        if (!right)
            given[15] = char(given[15] ^ 0x01);
        if (right)
            EXPECT_NO_THROW(late.finish(given));
        else
            EXPECT_THROW(late.finish(given), CryptoError);
    }
    // A 15-byte tag given at finish is refused as well, even with no update at all.
    EXPECT_THROW(aesgcm::Decryptor(kKey, kNonce).finish(tag.left(15)), CryptoError);

    // The sizes are checked as open checks them, key first.
    EXPECT_THROW(aesgcm::Decryptor(QByteArray(16, 'k'), kNonce, tag), CryptoError);
    // A short tag is refused when it is given at construction as well as at finish.
    EXPECT_THROW(aesgcm::Decryptor(kKey, kNonce, tag.left(15)), CryptoError);
    // Encryptor refuses a nonce shorter than 12 bytes when it is constructed.
    EXPECT_THROW(aesgcm::Encryptor(kKey, QByteArray(8, 'n')), CryptoError);
}

TEST(Sha256, PartsGiveTheDigestOfTheWhole)
{
    const QByteArray data = randomBytes(70000);
    // Piece sizes of 63, 64 and 65 bytes sit around the 64-byte SHA-256 block; 70000 is one call
    // over the whole input.
    for (const qsizetype part : { qsizetype(1), qsizetype(63), qsizetype(64), qsizetype(65536), qsizetype(70000) }) {
        SCOPED_TRACE(part);
        Sha256 hash;
        for (qsizetype at = 0; at < data.size(); at += part)
            hash.update(QByteArrayView(data).sliced(at, std::min(part, data.size() - at)));
        // finish returns the digest of everything passed to update, in order.
        EXPECT_EQ(hash.finish(), sha256(data));
    }
    // A hash object that gets no update at all gives the digest of the empty input.
    EXPECT_EQ(Sha256().finish(), sha256(QByteArray()));
}

// --- P-256 ------------------------------------------------------------------------

TEST(P256, RawScalarRangeIsChecked)
{
    QByteArray one(32, '\0');
    // The scalar 1, big-endian, padded to 32 bytes.
    one[31] = 1;
    QByteArray orderMinusOne = kOrder;
    // Gives the order minus one, the largest scalar the import accepts.
    orderMinusOne[31] = char(orderMinusOne[31] - 1);
    QByteArray orderPlusOne = kOrder;
    // Gives the order plus one, one past the smallest value the import refuses.
    orderPlusOne[31] = char(orderPlusOne[31] + 1);

    // 1*G is the generator; (n-1)*G is its negation, same X and Y = p - Gy.
    EXPECT_EQ(P256PrivateKey::fromRawRepresentation(one).publicKey().x963Representation().toHex(),
              kGenerator.toHex());
    const QByteArray minusG =
        kGenerator.left(33) + fromHex("b01cbd1c01e58065711814b583f061e9d431cca994cea1313449bf97c840ae0a");
    EXPECT_EQ(P256PrivateKey::fromRawRepresentation(orderMinusOne).publicKey().x963Representation().toHex(),
              minusG.toHex());

    // Zero, the order and anything above it are out of range; lengths other than 32 bytes are
    // refused whatever their value.
    const struct {
        const char *name;
        QByteArray raw;
    } refused[] = {
        {"zero", QByteArray(32, '\0')},
        {"the order", kOrder},
        {"order plus one", orderPlusOne},
        {"all ones", QByteArray(32, '\xff')},
        {"31 bytes", QByteArray(31, '\x01')},
        {"33 bytes", QByteArray(33, '\x01')},
        {"empty", QByteArray()},
    };
    for (const auto &row : refused) {
        SCOPED_TRACE(row.name);
        EXPECT_THROW(P256PrivateKey::fromRawRepresentation(row.raw), CryptoError);
    }
}

TEST(P256, RawAndX963RoundTrip)
{
    const P256PrivateKey generated = P256PrivateKey::generate();
    // The raw form is always exactly 32 bytes.
    const QByteArray raw = generated.rawRepresentation();
    ASSERT_EQ(raw.size(), 32);
    const P256PrivateKey imported = P256PrivateKey::fromRawRepresentation(raw);
    EXPECT_EQ(imported.rawRepresentation(), raw);

    const QByteArray x963 = generated.publicKey().x963Representation();
    ASSERT_EQ(x963.size(), 65);
    // 0x04 marks the uncompressed X9.63 form, the only form the import takes.
    EXPECT_EQ(x963.at(0), '\x04');
    EXPECT_EQ(imported.publicKey().x963Representation(), x963);
    // The import followed by the export gives back exactly the same 65 bytes.
    EXPECT_EQ(P256PublicKey::fromX963Representation(x963).x963Representation(), x963);

    // A small scalar keeps its leading zero bytes in the raw form.
    QByteArray small(32, '\0');
    small[31] = 7;
    // The scalar 7 comes back as 31 zero bytes and then 07, not as a single byte.
    EXPECT_EQ(P256PrivateKey::fromRawRepresentation(small).rawRepresentation(), small);

    // A second generated key must differ from the first.
    EXPECT_NE(P256PrivateKey::generate().rawRepresentation(), raw);
}

TEST(P256, MalformedX963IsRefused)
{
    QByteArray offCurve = kGenerator;
    // Only the lowest bit of the last byte of Y changes, which leaves a point with a valid X that
    // is not on the curve.
    offCurve[64] = char(offCurve[64] ^ 0x01);
    QByteArray wrongPrefix = kGenerator;
    wrongPrefix[0] = '\x05';
    // X and Y both all 0xff bytes, which is not below the field prime.
    QByteArray xTooLarge = QByteArray("\x04", 1) + QByteArray(64, '\xff');

    const struct {
        const char *name;
        QByteArray bytes;
    } rows[] = {
        {"point off the curve", offCurve},
        {"coordinates not below p", xTooLarge},
        {"all-zero point", QByteArray("\x04", 1) + QByteArray(64, '\0')},
        {"prefix 0x05", wrongPrefix},
        {"compressed form", QByteArray("\x03", 1) + kGenerator.mid(1, 32)},
        {"64 bytes without prefix", kGenerator.mid(1)},
        {"66 bytes", kGenerator + QByteArray(1, '\0')},
        {"point at infinity", QByteArray(1, '\0')},
        {"empty", QByteArray()},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_THROW(P256PublicKey::fromX963Representation(row.bytes), CryptoError);
    }
}

TEST(P256, EcdhIsSymmetric)
{
    const P256PrivateKey alice = P256PrivateKey::generate();
    const P256PrivateKey bob = P256PrivateKey::generate();
    const holm::WipedBytes ab = alice.sharedSecret(bob.publicKey());
    const holm::WipedBytes ba = bob.sharedSecret(alice.publicKey());
    // The shared secret is the 32-byte X coordinate of the shared point.
    EXPECT_EQ(ab.size(), 32u);
    EXPECT_EQ(ab, ba);
    // Through the wire form, as the document exchange does it.
    EXPECT_EQ(alice.sharedSecret(P256PublicKey::fromX963Representation(bob.publicKey().x963Representation())), ab);
    // A key from a third party must not give the same secret.
    EXPECT_NE(alice.sharedSecret(P256PrivateKey::generate().publicKey()), ab);
}

TEST(P256, SignVerifyRoundTripAndRefusals)
{
    const P256PrivateKey key = P256PrivateKey::generate();
    const P256PublicKey pub = key.publicKey();
    const QByteArray message("{\"documentId\":\"hcksd_0123\"}");
    // signDer signs the message itself, not a digest of it.
    const QByteArray signature = key.signDer(message);
    // The ASSERT stops the test before at(0) if the signature is unexpectedly short.
    ASSERT_GE(signature.size(), 8);
    EXPECT_EQ(signature.at(0), '\x30'); // a DER SEQUENCE
    EXPECT_TRUE(pub.verifyDer(signature, message));
    EXPECT_TRUE(P256PublicKey::fromX963Representation(pub.x963Representation()).verifyDer(signature, message));
    // The empty message can be signed and verified like any other.
    EXPECT_TRUE(pub.verifyDer(key.signDer({}), {}));

    QByteArray alteredMessage = message;
    // Index 2 is the 'd' just after {" at the start, so the message changes by one letter.
    alteredMessage[2] = 'D';
    QByteArray alteredSignature = signature;
    // Flips the lowest bit of the last byte, which is inside s.
    alteredSignature[signature.size() - 1] = char(alteredSignature[signature.size() - 1] ^ 0x01);

    const struct {
        const char *name;
        QByteArray signature;
        QByteArray message;
        bool otherKey;
    } refused[] = {
        {"altered message", signature, alteredMessage, false},
        {"altered signature", alteredSignature, message, false},
        {"another key", signature, message, true},
        {"raw r||s instead of DER", derToRaw(signature), message, false},
        {"DER with a trailing byte", signature + QByteArray(1, '\0'), message, false},
        {"truncated DER", signature.chopped(1), message, false},
        {"empty signature", QByteArray(), message, false},
    };
    const P256PublicKey other = P256PrivateKey::generate().publicKey();
    for (const auto &row : refused) {
        SCOPED_TRACE(row.name);
        // Every refusal must hold for both verify forms: over the message, and over its SHA-256
        // digest.
        EXPECT_FALSE((row.otherKey ? other : pub).verifyDer(row.signature, row.message));
        EXPECT_FALSE((row.otherKey ? other : pub).verifyDigestDer(row.signature, sha256(row.message)));
    }

    // Signing and verifying a digest is the same as over the data it hashes.
    EXPECT_TRUE(pub.verifyDigestDer(signature, sha256(message)));
    // A digest signed directly must verify against the original message too.
    const QByteArray fromDigest = key.signDigestDer(sha256(message));
    EXPECT_TRUE(pub.verifyDer(fromDigest, message));
    EXPECT_TRUE(pub.verifyDigestDer(fromDigest, sha256(message)));
}

// --- Ed25519 ----------------------------------------------------------------------

TEST(Ed25519, Rfc8032AndRefusals)
{
    // RFC 8032 section 7.1, test 2 (one-byte message).
    const QByteArray pk = fromHex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
    const QByteArray msg = fromHex("72");
    const QByteArray sig = fromHex("92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
                                   "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
    EXPECT_TRUE(ed25519Verify(pk, sig, msg));
    // 0x73 differs from the signed 0x72 in a single bit.
    EXPECT_FALSE(ed25519Verify(pk, sig, fromHex("73")));
    // A signature of the wrong length gives false, not an exception.
    EXPECT_FALSE(ed25519Verify(pk, sig.left(63), msg));
    EXPECT_FALSE(ed25519Verify(pk, sig + QByteArray(1, '\0'), msg));
    EXPECT_FALSE(ed25519Verify(pk, QByteArray(), msg));

    // A public key of the wrong length throws instead, even when the size is 64, the signature
    // length.
    for (qsizetype size : {0, 31, 33, 64}) {
        SCOPED_TRACE(size);
        EXPECT_THROW(ed25519Verify(QByteArray(size, '\x01'), sig, msg), CryptoError);
    }
}

// Every encoding of the eight points of small order: the eight points with
// their canonical encodings, then the ones written with the sign bit of an x
// that is zero, and y + p for the two whose y is below 19.
const struct {
    // The label shown by SCOPED_TRACE.
    const char *name;
    // 64 hex characters, the 32-byte encoding used as a public key or as R: y little-endian, with
    // the sign bit of x in the top bit of the last byte.
    const char *encoding;
} kSmallOrderPoints[] = {
    {"neutral point", "0100000000000000000000000000000000000000000000000000000000000000"},
    {"order 2", "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"},
    {"order 4, x even (all zero)", "0000000000000000000000000000000000000000000000000000000000000000"},
    {"order 4, x odd", "0000000000000000000000000000000000000000000000000000000000000080"},
    {"order 8, y8, x even", "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05"},
    {"order 8, y8, x odd", "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85"},
    {"order 8, -y8, x even", "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a"},
    {"order 8, -y8, x odd", "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa"},
    {"neutral point, sign bit set", "0100000000000000000000000000000000000000000000000000000000000080"},
    {"order 2, sign bit set", "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"},
    {"order 4 as y = p", "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"},
    {"order 4 as y = p, sign bit set", "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"},
    {"neutral point as y = p + 1", "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"},
    {"neutral point as y = p + 1, sign bit set", "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"},
};

// R = the neutral point, S = 0: verifies under a key A of small order
// whenever [k]A is the neutral point, which takes no secret at all.
QByteArray neutralForgery()
{
    // 01 followed by 31 zero bytes encodes y = 1, the neutral point, as R; then 32 zero bytes for
    // S; 64 bytes in all.
    return fromHex("0100000000000000000000000000000000000000000000000000000000000000") + QByteArray(32, '\0');
}

TEST(Ed25519, KeysOfSmallOrderAreRefusedWhateverTheSignature)
{
    for (const auto &point : kSmallOrderPoints) {
        SCOPED_TRACE(point.name);
        // Enough messages that every residue of k modulo 8 turns up.
        for (int i = 0; i < 32; ++i) {
            const QByteArray message = "decision " + QByteArray::number(i);
            // Each encoding is refused as a key, so the forgery never reaches the check that could
            // let it verify.
            EXPECT_THROW(ed25519Verify(fromHex(point.encoding), neutralForgery(), message), CryptoError);
        }
    }
}

TEST(Ed25519, KeysThatAreNotCanonicalEncodingsAreRefused)
{
    // y = p + 2 ... p + 18, with either sign bit: below 2^255, but not below p.
    for (int low = 0xef; low <= 0xff; ++low) {
        for (const char top : {'\x7f', '\xff'}) {
            QByteArray key(32, '\xff');
            key[0] = char(low);
            key[31] = top;
            SCOPED_TRACE(key.toHex().toStdString());
            // The key is refused for its encoding, before any signature check.
            EXPECT_THROW(ed25519Verify(key, neutralForgery(), "m"), CryptoError);
        }
    }
    // The largest canonical y of a point, p - 3, still passes the key checks.
    QByteArray largest(32, '\xff');
    // 0xea in the low byte with the same pattern gives p - 3.
    largest[0] = char(0xea);
    largest[31] = '\x7f';
    // Only that the key is accepted is checked here; the verify result is not.
    EXPECT_NO_THROW(ed25519Verify(largest, neutralForgery(), "m"));
}

// A canonical y for which x^2 = (y^2 - 1) / (d y^2 + 1) has no root (RFC 8032,
// section 5.1.3) is no point: under such a key nothing ever verifies, and
// it is refused as a key, not taken for a bad signature. Either sign of x.
TEST(Ed25519, KeysThatAreNoPointAreRefused)
{
    // point says whether this y decodes to a point, and so whether the key is taken.
    const struct {
        const char *name;
        const char *y;
        bool point;
    } rows[] = {
        { "y = 2", "0200000000000000000000000000000000000000000000000000000000000000", false },
        { "y = 3", "0300000000000000000000000000000000000000000000000000000000000000", true },
        { "y = p - 2", "ebffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", false },
        { "y = p - 3", "eaffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", true },
        { "y = 2^254", "0000000000000000000000000000000000000000000000000000000000000040", false },
        // RFC 8032 section 7.1, test 1, and the same with its lowest bit changed.
        { "RFC key", "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", true },
        { "RFC key, lowest bit changed", "d65a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", false },
    };
    for (const auto &row : rows) {
        for (const bool signBit : { false, true }) {
            SCOPED_TRACE(std::string(row.name) + (signBit ? ", sign bit set" : ""));
            QByteArray key = fromHex(row.y);
            // Setting bit 7 of the last byte picks the other sign of x without changing y.
            if (signBit)
                key[31] = char(key[31] | 0x80);
            if (row.point) {
                EXPECT_NO_THROW(ed25519Verify(key, neutralForgery(), "m"));
            } else {
                try {
                    ed25519Verify(key, neutralForgery(), "m");
                    ADD_FAILURE() << "the key was taken";
                } catch (const CryptoError &e) {
                    // The exact text marks the case as a key that is not a point, not as a failed
                    // signature.
                    EXPECT_STREQ(e.what(), "Ed25519 verify: the public key is not a point of the curve");
                }
            }
        }
    }
}

TEST(Ed25519, SignaturesWithASmallOrderROrAnUnreducedSAreFalse)
{
    // RFC 8032 section 7.1, test 2.
    const QByteArray pk = fromHex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
    const QByteArray msg = fromHex("72");
    const QByteArray sig = fromHex("92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
                                   "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
    // The unchanged signature verifies, so each false below comes from the change made to it.
    ASSERT_TRUE(ed25519Verify(pk, sig, msg));

    for (const auto &point : kSmallOrderPoints) {
        SCOPED_TRACE(point.name);
        // R is replaced by a small-order point, first with S zero and then with the real S.
        EXPECT_FALSE(ed25519Verify(pk, fromHex(point.encoding) + QByteArray(32, '\0'), msg));
        EXPECT_FALSE(ed25519Verify(pk, fromHex(point.encoding) + sig.mid(32), msg));
    }

    // S + L names the same scalar; only the reduced form is a signature.
    const QByteArray order = fromHex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
    QByteArray unreduced = sig;
    int carry = 0;
    // Adds L to S byte by byte, little-endian, carrying into the next byte.
    for (int i = 0; i < 32; ++i) {
        const int sum = uchar(sig[32 + i]) + uchar(order[i]) + carry;
        unreduced[32 + i] = char(sum & 0xff);
        carry = sum >> 8;
    }
    // A zero carry means S + L fits in 32 bytes, so the result is a well-formed 64-byte signature.
    ASSERT_EQ(carry, 0);
    EXPECT_FALSE(ed25519Verify(pk, unreduced, msg));
    // S = L itself is refused as well: it stands for zero.
    EXPECT_FALSE(ed25519Verify(pk, sig.left(32) + order, msg));
}

// --- error messages -----------------------------------------------------------------

TEST(CryptoError, MessagesNameTheOperation)
{
    QByteArray offCurve = kGenerator;
    // The same off-curve point as in MalformedX963IsRefused.
    offCurve[64] = char(offCurve[64] ^ 0x01);
    const struct {
        const char *operation;
        std::function<void()> call;
    } rows[] = {
        {"AES-256-GCM seal: key must be 32 bytes, got 16", [] { aesgcm::seal(QByteArray(16, 'k'), "x"); }},
        {"AES-256-GCM open: combined form is 27 bytes", [] { aesgcm::openCombined(kKey, QByteArray(27, 'c')); }},
        {"P-256 public key import", [&] { P256PublicKey::fromX963Representation(offCurve); }},
        {"P-256 private key import: the scalar is zero",
         [] { P256PrivateKey::fromRawRepresentation(QByteArray(32, '\0')); }},
        {"HKDF-SHA256: output length 8161", [] { hkdfSha256("k", {}, {}, 8161); }},
        {"Ed25519 verify: the public key must be 32 bytes", [] { ed25519Verify("short", {}, {}); }},
        {"random bytes", [] { randomBytes(-5); }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.operation);
        try {
            row.call();
            ADD_FAILURE() << "no exception";
        } catch (const CryptoError &e) {
            // rfind(operation, 0) can only match at position 0, so this checks that what() starts
            // with the expected text.
            EXPECT_EQ(std::string(e.what()).rfind(row.operation, 0), 0u) << e.what();
            // message() must hold the same text as what(), read as UTF-8.
            EXPECT_EQ(e.message(), QString::fromUtf8(e.what()));
        }
    }
}
