// Decrypted bytes do not outlive an opening in freed memory: every heap block
// freed while a document is opened (and while its preview closes) is scanned
// just before it goes back to the allocator, for any 64-byte piece of the
// document or of the base64 text that carried it in the payload, and for the
// two secrets that open it: the ECDH shared secret and the AES key derived
// from it (with the file, the key gives the whole document).

#include "DocumentsTestSupport.h"

#include "KSDError.h"
#include "KSDKeys.h"

#include "encoding/Encoding.h"
#include "json/Json.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's allocator interface (GCC installs no header for it).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(
    void (*onMalloc)(const volatile void *, std::size_t), void (*onFree)(const volatile void *));
std::size_t __sanitizer_get_allocated_size(const volatile void *block);
}
#define HOLM_FREE_HOOKS 1
#endif

using namespace holm;
using namespace holm::test;
using Code = KSDError::Code;

namespace {

constexpr std::size_t kPiece = 64;
constexpr std::uint64_t kBase = 0x100000001B3ull;

// Every 64-byte window of the texts searched for, by a rolling hash: a sorted
// list of the hashes and a bitmap that turns most bytes away with one look.
class PieceIndex {
public:
    void add(const QByteArray &text)
    {
        if (text.size() < qsizetype(kPiece))
            return;
        const auto *bytes = reinterpret_cast<const std::uint8_t *>(text.constData());
        std::uint64_t hash = 0;
        for (std::size_t i = 0; i < std::size_t(text.size()); ++i) {
            hash = roll(hash, i >= kPiece ? bytes[i - kPiece] : 0, bytes[i]);
            if (i + 1 >= kPiece)
                m_hashes.push_back(hash);
        }
    }
    void seal()
    {
        std::sort(m_hashes.begin(), m_hashes.end());
        m_bits.assign(kBitWords, 0);
        for (const std::uint64_t hash : m_hashes)
            m_bits[bit(hash) / 64] |= std::uint64_t(1) << (bit(hash) % 64);
    }

    // Whether the block holds a piece. Runs inside the allocator's free, on
    // any thread: reads only, allocates nothing.
    __attribute__((no_sanitize("address"))) bool foundIn(const std::uint8_t *bytes, std::size_t size) const
    {
        std::uint64_t hash = 0;
        for (std::size_t i = 0; i < size; ++i) {
            hash = roll(hash, i >= kPiece ? bytes[i - kPiece] : 0, bytes[i]);
            if (i + 1 < kPiece || !(m_bits[bit(hash) / 64] & (std::uint64_t(1) << (bit(hash) % 64))))
                continue;
            if (std::binary_search(m_hashes.begin(), m_hashes.end(), hash))
                return true;
        }
        return false;
    }

private:
    static constexpr std::size_t kBitWords = std::size_t(1) << 20; // 2^26 bits
    static std::size_t bit(std::uint64_t hash) { return std::size_t(hash >> 38); }
    static std::uint64_t roll(std::uint64_t hash, std::uint8_t out, std::uint8_t in)
    {
        return (hash - out * s_outFactor) * kBase + in;
    }
    static inline const std::uint64_t s_outFactor = [] {
        std::uint64_t f = 1;
        for (std::size_t i = 1; i < kPiece; ++i)
            f *= kBase;
        return f;
    }();

    std::vector<std::uint64_t> m_hashes;
    std::vector<std::uint64_t> m_bits;
};

// A 32-byte secret.
using Secret = std::array<std::uint8_t, 32>;

// Whether the block holds the secret. Runs inside the allocator's free, as
// PieceIndex::foundIn.
__attribute__((no_sanitize("address"))) bool holds(const std::uint8_t *bytes, std::size_t size, const Secret &secret)
{
    for (std::size_t i = 0; i + secret.size() <= size; ++i) {
        std::size_t same = 0;
        while (same < secret.size() && bytes[i + same] == secret[same])
            ++same;
        if (same == secret.size())
            return true;
    }
    return false;
}

// The scan runs only between arm() and disarm(); what it finds is counted.
struct FreedMemoryScan {
    const PieceIndex *index = nullptr;
    Secret sharedSecret {};
    Secret key {};
    std::atomic<bool> armed { false };
    std::atomic<int> blocks { 0 };
    std::atomic<std::size_t> largest { 0 };
    std::atomic<int> sharedSecretBlocks { 0 };
    std::atomic<int> keyBlocks { 0 };
};
FreedMemoryScan g_scan;

#if HOLM_FREE_HOOKS
void onMalloc(const volatile void *, std::size_t)
{
}
void onFree(const volatile void *block)
{
    if (!block || !g_scan.armed.load(std::memory_order_acquire))
        return;
    const auto *bytes = const_cast<const std::uint8_t *>(static_cast<const volatile std::uint8_t *>(block));
    const std::size_t size = __sanitizer_get_allocated_size(bytes);
    if (g_scan.index->foundIn(bytes, size)) {
        g_scan.blocks.fetch_add(1);
        std::size_t seen = g_scan.largest.load();
        while (size > seen && !g_scan.largest.compare_exchange_weak(seen, size)) { }
    }
    if (holds(bytes, size, g_scan.sharedSecret))
        g_scan.sharedSecretBlocks.fetch_add(1);
    if (holds(bytes, size, g_scan.key))
        g_scan.keyBlocks.fetch_add(1);
}
const bool g_hooksInstalled = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
#endif

// A text of a few megabytes (the envelope is read in several parts) whose
// every 64-byte window is its own.
QByteArray makeDocument()
{
    std::mt19937_64 random(20250304);
    QByteArray text(3 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = (i % 73 == 72) ? '\n' : char('a' + random() % 26);
    return text;
}

class OpeningMemoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
#if !HOLM_FREE_HOOKS
        GTEST_SKIP() << "freed memory is scanned through the address sanitizer's allocator hooks";
#endif
        exchangeCards(alice, bob);
        const QString target = alice.inst.path(QStringLiteral("large.ksd"));
        ASSERT_TRUE(alice.issue(alice.writeFile(QStringLiteral("large.txt"), document), target, false));
        sealed = readFile(target);
        received = bob.writeFile(QStringLiteral("received.ksd"), sealed);
        index.add(document);
        index.add(encoding::base64(document));
        index.seal();
        g_scan.index = &index;

        // The recipient's secrets, as the opening derives them: from its
        // own key and the sender's, then with the salt and the document's
        // identifier. Every file opened below shares them.
        const boost::json::object envelope = parseObject(sealed);
        const auto &cryptoBlock = envelope.at("crypto").as_object();
        const auto senderKey = crypto::P256PublicKey::fromX963Representation(
            ksd::x963FromJWK(cryptoBlock.at("senderEncryptionPublicJwk").as_object()));
        const WipedBytes sharedSecret = bob.encryptionKey().sharedSecret(senderKey);
        const auto &salt = cryptoBlock.at("saltBase64").as_string();
        const auto &documentId = envelope.at("documentId").as_string();
        const WipedBytes key = crypto::hkdfSha256(sharedSecret,
            *encoding::decodeBase64(QByteArrayView(salt.data(), qsizetype(salt.size()))),
            QByteArrayView(documentId.data(), qsizetype(documentId.size())), 32);
        ASSERT_EQ(sharedSecret.size(), g_scan.sharedSecret.size());
        ASSERT_EQ(key.size(), g_scan.key.size());
        std::copy_n(sharedSecret.data(), sharedSecret.size(), reinterpret_cast<char *>(g_scan.sharedSecret.data()));
        std::copy_n(key.data(), key.size(), reinterpret_cast<char *>(g_scan.key.data()));
    }

    void TearDown() override
    {
        g_scan.sharedSecret = {};
        g_scan.key = {};
    }

    // Runs the opening steps with the scan on and tells what it found.
    void expectNothingLeftBy(const std::function<void()> &steps)
    {
        g_scan.blocks = 0;
        g_scan.largest = 0;
        g_scan.sharedSecretBlocks = 0;
        g_scan.keyBlocks = 0;
        g_scan.armed = true;
        steps();
        g_scan.armed = false;
        EXPECT_EQ(g_scan.blocks.load(), 0)
            << "the largest block freed with decrypted bytes in it: " << g_scan.largest.load() << " bytes";
        EXPECT_EQ(g_scan.sharedSecretBlocks.load(), 0) << "blocks freed with the shared secret in them";
        EXPECT_EQ(g_scan.keyBlocks.load(), 0) << "blocks freed with the key in them";
    }

    Party alice { QStringLiteral("Alice Mac") };
    Party bob { QStringLiteral("Bob Mac") };
    const QByteArray document = makeDocument();
    QByteArray sealed;
    QString received;
    PieceIndex index;
};

TEST_F(OpeningMemoryTest, ARefusedOpeningLeavesNoDecryptedBytesInFreedMemory)
{
    const qsizetype ciphertextAt = sealed.indexOf("\"ciphertextBase64\" : \"") + 24;
    const qsizetype ciphertextEnd = sealed.indexOf('"', ciphertextAt);
    const auto flipped = [](QByteArray bytes, qsizetype at) {
        bytes[at] = char(bytes[at] ^ 0x20); // a letter changes its case: still base64
        return bytes;
    };
    // A tag that fails authentication under a signature that holds.
    const QByteArray wrongTag = [&] {
        boost::json::object envelope = parseObject(sealed);
        auto &cryptoBlock = objectAt(envelope, "crypto");
        const auto &text = cryptoBlock.at("ciphertextBase64").as_string();
        const QByteArray ciphertext = *encoding::decodeBase64(QByteArrayView(text.data(), qsizetype(text.size())));
        const QByteArray tag(16, '\x07');
        cryptoBlock["tagBase64"] = boost::json::string(encoding::base64(tag).toStdString());
        objectAt(envelope, "invisibleLayerBinding")["encryptedObjectSHA256"]
            = boost::json::string(encoding::hexUpper(crypto::sha256(ciphertext + tag)).toStdString());
        retagBinding(envelope);
        signEnvelope(envelope, alice.signingKey());
        return writePretty(envelope);
    }();
    // A payload that decrypts and decodes, and is refused after: its digest
    // is not the document's.
    const QByteArray otherDigest = [&] {
        boost::json::object envelope = parseObject(sealed);
        boost::json::object payload = decryptPayload(envelope, alice.encryptionKey(), true);
        payload["sha256"] = std::string(64, '0');
        resealPayload(envelope, json::writeCanonical(payload), alice.encryptionKey(), true);
        signEnvelope(envelope, alice.signingKey());
        return writePretty(envelope);
    }();
    const QString changed = QStringLiteral("받은 KSD 열기 실패: ") + KSDError::description(Code::fileChanged);

    struct Row {
        const char *what;
        QByteArray verified; // the file as it is verified
        QByteArray opened; // and as it is when the approval opens it
        QString status;
    };
    const QString wrongDigest = QStringLiteral("받은 KSD 열기 실패: ") + KSDError::description(Code::invalidPayload);
    const std::vector<Row> rows {
        { "a byte in the middle of the ciphertext changed", sealed,
            flipped(sealed, (ciphertextAt + ciphertextEnd) / 2 + 1), changed },
        { "the last byte changed", sealed, flipped(sealed, sealed.size() - 1), changed },
        { "cut short near the ciphertext's end", sealed, sealed.first(ciphertextEnd - 40), changed },
        { "cut short by its last byte", sealed, sealed.chopped(1), changed },
        { "a wrong tag", wrongTag, wrongTag, QString() },
        { "a payload whose digest is not the document's", otherDigest, otherDigest, wrongDigest },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        writeFile(received, row.verified);
        CapturedApproval approval = bob.requestOpen(received);
        ASSERT_EQ(approval.calls, 1) << bob.status().toStdString();
        {
            QFile file(received);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite | QIODevice::Truncate));
            ASSERT_EQ(file.write(row.opened), row.opened.size());
        }
        expectNothingLeftBy([&] { approval.approve(); });
        EXPECT_FALSE(bob.ksd().previewPresented());
        if (!row.status.isEmpty())
            EXPECT_EQ(bob.status(), row.status);
        else // the cryptography library's text
            EXPECT_TRUE(bob.status().startsWith(QStringLiteral("받은 KSD 열기 실패: "))) << bob.status().toStdString();
    }
}

TEST_F(OpeningMemoryTest, ClosingThePreviewLeavesNoDecryptedBytesInFreedMemory)
{
    CapturedApproval approval = bob.requestOpen(received);
    ASSERT_EQ(approval.calls, 1) << bob.status().toStdString();
    expectNothingLeftBy([&] {
        approval.approve();
        ASSERT_TRUE(bob.ksd().previewPresented()) << bob.status().toStdString();
        EXPECT_EQ(bob.ksd().previewText()->utf8().size(), document.size());
        bob.ksd().closePreview();
    });
}

} // namespace
