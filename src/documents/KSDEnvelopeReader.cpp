#include "KSDEnvelopeReader.h"

#include "KSDCanonical.h"
#include "KSDError.h"
#include "KSDKeys.h"

#include "encoding/Encoding.h"
#include "files/FileSystem.h"
#include "json/Json.h"
#include "memory/LargeBuffer.h"
#include "memory/Wipe.h"
#include "tasks/SideWork.h"

#include <exception>
#include <string>

namespace holm::ksd {

namespace {

constexpr qsizetype kPartSize = qsizetype(4) << 20;
const std::vector<std::string> kCiphertextPath { "crypto", "ciphertextBase64" };

// Feeds a hash with a string's characters as the canonical writer escapes
// them.
void hashEscaped(crypto::Sha256 &hash, std::string_view characters, bool escapedSlash, std::string &scratch)
{
    const std::size_t plain = json::plainPrefix(characters, escapedSlash);
    hash.update(QByteArrayView(characters.data(), qsizetype(plain)));
    if (plain == characters.size())
        return;
    scratch.clear();
    json::appendEscaped(characters.substr(plain), escapedSlash, scratch);
    hash.update(QByteArrayView(scratch.data(), qsizetype(scratch.size())));
}

// Reads the bytes once more, handing each part to read and then calling
// finish, and proves on the way that they are the bytes whose digest is
// fileHash. Whatever changed bytes make of the reading (a parse error where
// the file was cut short, other text where it was rewritten), the change is
// what is reported: KSDError::fileChanged. With the same bytes the
// reading's own error passes on.
void readAgain(const EnvelopeBytes &bytes, const QString &fileHash, const std::function<void(QByteArrayView)> &read,
    const std::function<void()> &finish)
{
    crypto::Sha256 hash;
    std::exception_ptr failure;
    bytes.forEachPart([&](QByteArrayView part) {
        SideWork file;
        file.start(part.size(), [&hash, part] { hash.update(part); });
        if (!failure) {
            try {
                read(part);
            } catch (...) {
                failure = std::current_exception();
            }
        }
        file.wait();
    });
    if (!failure) {
        try {
            finish();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (hexString(hash.finish(), HexCase::upper) != fileHash)
        throw KSDError(KSDError::Code::fileChanged);
    if (failure)
        std::rethrow_exception(failure);
}

// Learns what verification needs of the ciphertext's text as it passes.
class CiphertextReader final : public json::StringSink {
public:
    explicit CiphertextReader(ReadEnvelope &result)
        : m_result(result)
    {
    }
    void begin() override
    {
        m_decodedHash.wait();
        m_result.ciphertextStreamed = true;
        ++m_result.ciphertextOccurrences;
        m_decoder = encoding::Base64Decoder();
        m_result.ciphertextSize = 0;
        m_result.ciphertextHash.emplace();
        m_result.signedHash.emplace();
        m_result.signedHash->update(canonicalCiphertextLead());
    }
    void part(std::string_view characters) override
    {
        // The canonical text of base64 is its characters as they stand; any
        // that need an escape (not base64, then) are hashed escaped after.
        const std::size_t plain = json::plainPrefix(characters, false);
        SideWork signedText;
        const QByteArrayView plainPart(characters.data(), qsizetype(plain));
        signedText.start(plainPart.size(), [this, plainPart] { m_result.signedHash->update(plainPart); });
        decode(characters);
        signedText.wait(); // the characters are the parser's until this returns
        if (plain < characters.size()) {
            m_scratch.clear();
            json::appendEscaped(characters.substr(plain), false, m_scratch);
            m_result.signedHash->update(QByteArrayView(m_scratch.data(), qsizetype(m_scratch.size())));
        }
    }
    void end() override
    {
        m_decodedHash.wait();
        std::optional<qsizetype> last;
        if (!m_decoder.failed()) {
            char tail[3];
            last = m_decoder.finish(tail);
            if (last) {
                m_result.ciphertextHash->update(QByteArrayView(tail, *last));
                m_result.ciphertextSize += *last;
            }
        }
        m_result.ciphertextDecodes = last.has_value();
    }

private:
    void decode(std::string_view characters)
    {
        if (m_decoder.failed())
            return;
        // Two buffers in turn: the decoded bytes of one part are hashed on
        // another core while the next part is read and decoded.
        QByteArray &decoded = m_decoded[m_turn];
        m_turn ^= 1;
        const qsizetype room = encoding::Base64Decoder::maxOutput(qsizetype(characters.size()));
        if (decoded.size() < room)
            decoded = QByteArray(room, Qt::Uninitialized);
        const qsizetype n
            = m_decoder.update(QByteArrayView(characters.data(), qsizetype(characters.size())), decoded.data());
        const QByteArrayView decodedPart(decoded.constData(), n);
        m_decodedHash.start(n, [this, decodedPart] { m_result.ciphertextHash->update(decodedPart); });
        m_result.ciphertextSize += n;
    }

    ReadEnvelope &m_result;
    encoding::Base64Decoder m_decoder;
    QByteArray m_decoded[2];
    int m_turn = 0;
    SideWork m_decodedHash;
    std::string m_scratch;
};

// Hashes before + the escaped characters + after.
class CanonicalHasher final : public json::StringSink {
public:
    CanonicalHasher(QByteArrayView before, bool escapedSlash)
        : m_before(before)
        , m_escapedSlash(escapedSlash)
    {
    }
    void begin() override
    {
        m_hash = crypto::Sha256();
        m_hash.update(m_before);
    }
    void part(std::string_view characters) override { hashEscaped(m_hash, characters, m_escapedSlash, m_scratch); }
    void end() override { }
    crypto::Sha256 &hash() { return m_hash; }

private:
    QByteArrayView m_before;
    bool m_escapedSlash;
    crypto::Sha256 m_hash;
    std::string m_scratch;
};

// Decodes and decrypts the ciphertext's text as it passes.
class CiphertextDecrypter final : public json::StringSink {
public:
    CiphertextDecrypter(
        crypto::aesgcm::Decryptor &decryptor, const std::function<void(QByteArrayView)> &consume, int occurrence)
        : m_decryptor(decryptor)
        , m_consume(consume)
        , m_wanted(occurrence)
    {
    }
    // The buffers end up holding plaintext, authentic or not.
    ~CiphertextDecrypter()
    {
        m_consuming.wait();
        wipe(m_buffers[0]);
        wipe(m_buffers[1]);
    }
    // Only the occurrence the value keeps (the last of duplicate members)
    // is the ciphertext.
    void begin() override
    {
        m_decoder = encoding::Base64Decoder();
        ++m_occurrences;
    }
    void part(std::string_view characters) override
    {
        if (m_occurrences != m_wanted)
            return;
        QByteArray &buffer = m_buffers[m_turn];
        const qsizetype room = encoding::Base64Decoder::maxOutput(qsizetype(characters.size()));
        if (buffer.size() < room) {
            wipe(buffer);
            buffer = QByteArray(room, Qt::Uninitialized);
        }
        const qsizetype n
            = m_decoder.update(QByteArrayView(characters.data(), qsizetype(characters.size())), buffer.data());
        emit(n);
    }
    void end() override
    {
        if (m_occurrences != m_wanted)
            return;
        QByteArray &buffer = m_buffers[m_turn];
        if (buffer.size() < 3) {
            wipe(buffer);
            buffer = QByteArray(3, Qt::Uninitialized);
        }
        if (const auto last = m_decoder.finish(buffer.data()))
            emit(*last);
    }
    // Waits for the plaintext handed out last to be consumed.
    void drain() { m_consuming.wait(); }

private:
    // Decrypts the part in the current buffer and hands it on; the consumer
    // works on another core while the next part is read, decoded and
    // decrypted into the other buffer. Parts reach it in order, one at a time.
    void emit(qsizetype n)
    {
        if (n == 0)
            return;
        QByteArray &buffer = m_buffers[m_turn];
        m_turn ^= 1;
        m_decryptor.update(QByteArrayView(buffer.constData(), n), buffer.data());
        const QByteArrayView plaintext(buffer.constData(), n);
        m_consuming.start(n, [this, plaintext] { m_consume(plaintext); });
    }

    crypto::aesgcm::Decryptor &m_decryptor;
    const std::function<void(QByteArrayView)> &m_consume;
    const int m_wanted;
    encoding::Base64Decoder m_decoder;
    QByteArray m_buffers[2];
    int m_turn = 0;
    SideWork m_consuming; // after the buffers: it ends before they go
    int m_occurrences = 0;
};

} // namespace

EnvelopeBytes::EnvelopeBytes(QByteArray bytes)
    : m_bytes(std::move(bytes))
{
}

EnvelopeBytes::EnvelopeBytes(std::shared_ptr<const ReadableFile> file)
    : m_file(std::move(file))
{
}

void EnvelopeBytes::forEachPart(const std::function<void(QByteArrayView)> &consume) const
{
    if (!m_file) {
        for (qsizetype at = 0; at < m_bytes.size(); at += kPartSize)
            consume(QByteArrayView(m_bytes).sliced(at, std::min(kPartSize, m_bytes.size() - at)));
        return;
    }
    QByteArray buffer(kPartSize, Qt::Uninitialized);
    for (qint64 at = 0;;) {
        const qsizetype n = m_file->readAt(at, buffer.data(), kPartSize);
        if (n == 0)
            break;
        consume(QByteArrayView(buffer.constData(), n));
        at += n;
    }
}

const QByteArray &canonicalCiphertextLead()
{
    static const QByteArray lead("{\"crypto\":{\"ciphertextBase64\":\"");
    return lead;
}

ReadEnvelope readEnvelope(const EnvelopeBytes &bytes)
{
    ReadEnvelope result;
    crypto::Sha256 fileHash;
    CiphertextReader reader(result);
    json::StreamParser parser(kCiphertextPath, reader, largeBufferStorage(), kReadOptions);
    bytes.forEachPart([&](QByteArrayView part) {
        SideWork file;
        file.start(part.size(), [&fileHash, part] { fileHash.update(part); });
        parser.write(part);
        file.wait();
    });
    json::moveInto(result.document, parser.finish());
    result.fileHash = hexString(fileHash.finish(), HexCase::upper);
    // A text at the path in the value is the last occurrence read.
    const auto *object = result.document.if_object();
    const auto *cryptoValue = object ? object->if_contains("crypto") : nullptr;
    const auto *member
        = cryptoValue && cryptoValue->is_object() ? cryptoValue->get_object().if_contains("ciphertextBase64") : nullptr;
    if (!member || !member->is_string()) {
        result.ciphertextStreamed = false;
        result.ciphertextOccurrences = 0;
        result.ciphertextDecodes = false;
        result.ciphertextHash.reset();
        result.signedHash.reset();
    }
    return result;
}

QByteArray canonicalDigestWithCiphertext(
    const EnvelopeBytes &bytes, const QString &fileHash, QByteArrayView before, QByteArrayView after, bool escapedSlash)
{
    CanonicalHasher hasher(before, escapedSlash);
    json::StreamParser parser(kCiphertextPath, hasher);
    readAgain(
        bytes, fileHash, [&](QByteArrayView part) { parser.write(part); }, [&] { parser.finish(); });
    hasher.hash().update(after);
    return hasher.hash().finish();
}

void decryptCiphertext(const EnvelopeBytes &bytes, const QString &fileHash, int occurrence,
    crypto::aesgcm::Decryptor &decryptor, const std::function<void(QByteArrayView)> &consume)
{
    CiphertextDecrypter decrypter(decryptor, consume, occurrence);
    json::StreamParser parser(kCiphertextPath, decrypter);
    readAgain(
        bytes, fileHash, [&](QByteArrayView part) { parser.write(part); },
        [&] {
            parser.finish();
            decrypter.drain();
        });
}

} // namespace holm::ksd
