#include "SealedCopyStream.h"

#include "vault/LocalVaultError.h"
#include "vault/VaultInternals.h"

#include "crypto/Crypto.h"
#include "files/FileSystem.h"
#include "tasks/SideWork.h"

#include <cstring>

namespace holm::vaultinternal {

namespace {

using namespace crypto::aesgcm;

// Large enough that a part's hashing on another core repays the thread, small
// enough that the buffers in turn stay far below the memory a file would take.
constexpr qsizetype kPart = qsizetype(4) << 20;

// Two sets of buffers in turn: while one part is hashed, checked and written
// on other cores, the next part is read and sealed or opened into the other
// set. A buffer is used again two parts later, when every piece of work that
// read it has ended: each piece waits for its own previous one to start.
struct Turns {
    QByteArray in[2] { QByteArray(kPart, Qt::Uninitialized), QByteArray(kPart, Qt::Uninitialized) };
    QByteArray out[2] { QByteArray(kPart, Qt::Uninitialized), QByteArray(kPart, Qt::Uninitialized) };
    int turn = 0;
    void next() { turn ^= 1; }
};

// The work on each part besides the cipher itself, each on its own core, in
// part order.
struct SideLanes {
    explicit SideLanes(StagedFile &out)
        : out(out)
    {
    }

    void hashContent(QByteArrayView part)
    {
        contentWork.start(part.size(), [this, part] { content.update(part); });
    }
    void hashContainer(QByteArrayView part)
    {
        containerWork.start(part.size(), [this, part] { container.update(part); });
    }
    // Writing into the page cache costs as much as the cipher; the disk then
    // works while the next parts are sealed.
    void write(QByteArrayView part)
    {
        writeWork.start(part.size(), [this, part] { out.write(part); });
    }
    // Rethrows what any of them threw.
    void wait()
    {
        contentWork.wait();
        containerWork.wait();
        writeWork.wait();
        checkWork.wait();
    }

    StagedFile &out;
    crypto::Sha256 content;
    crypto::Sha256 container;
    // Declared last: they end before what they use goes.
    SideWork contentWork;
    SideWork containerWork;
    SideWork writeWork;
    SideWork checkWork;
};

} // namespace

SealedDigests sealInParts(const ReadableFile &source, QByteArrayView key, StagedFile &out)
{
    const QByteArray nonce = crypto::randomBytes(kNonceSize);
    Encryptor encryptor(key, nonce);
    // The same sealing opened again as it is made; its tag comes at the end.
    Decryptor reopen(key, nonce);
    QByteArray reopened(kPart, Qt::Uninitialized);
    Turns buffers;
    SideLanes lanes(out); // declared after the buffers: its work ends before they go

    out.write(nonce);
    lanes.container.update(nonce);
    SealedDigests digests;
    for (;;) {
        QByteArray &plain = buffers.in[buffers.turn];
        QByteArray &sealed = buffers.out[buffers.turn];
        const qsizetype n = source.readAt(digests.contentSize, plain.data(), kPart);
        if (n == 0)
            break;
        digests.contentSize += n;
        const QByteArrayView plainPart(plain.constData(), n);
        lanes.hashContent(plainPart);
        encryptor.update(plainPart, sealed.data());
        const QByteArrayView sealedPart(sealed.constData(), n);
        lanes.checkWork.start(n, [&reopen, &reopened, sealedPart, plainPart] {
            reopen.update(sealedPart, reopened.data());
            if (std::memcmp(reopened.constData(), plainPart.data(), size_t(plainPart.size())) != 0)
                throw LocalVaultError::invalidContainer();
        });
        lanes.hashContainer(sealedPart);
        lanes.write(sealedPart);
        buffers.next();
        if (n < kPart)
            break;
    }
    lanes.wait();
    const QByteArray tag = encryptor.finish();
    try {
        reopen.finish(tag);
    } catch (const crypto::CryptoError &) {
        throw LocalVaultError::invalidContainer();
    }
    out.write(tag);
    lanes.container.update(tag);
    if (out.size() != digests.contentSize + kContainerOverhead)
        throw LocalVaultError::invalidContainer();
    digests.content = lanes.content.finish();
    digests.container = lanes.container.finish();
    return digests;
}

SealedDigests openInParts(const ReadableFile &copy, QByteArrayView key, StagedFile &out)
{
    const qint64 size = copy.size();
    if (size < kContainerOverhead)
        throwShortContainer();
    QByteArray nonce(kNonceSize, Qt::Uninitialized);
    QByteArray tag(kTagSize, Qt::Uninitialized);
    if (copy.readAt(0, nonce.data(), kNonceSize) != kNonceSize
        || copy.readAt(size - kTagSize, tag.data(), kTagSize) != kTagSize)
        throw LocalVaultError::invalidContainer();
    Decryptor decryptor(key, nonce, tag);
    Turns buffers;
    SideLanes lanes(out);
    lanes.container.update(nonce);

    SealedDigests digests;
    const qint64 ciphertextSize = size - kContainerOverhead;
    while (digests.contentSize < ciphertextSize) {
        QByteArray &sealed = buffers.in[buffers.turn];
        QByteArray &plain = buffers.out[buffers.turn];
        const qsizetype wanted = qsizetype(std::min<qint64>(kPart, ciphertextSize - digests.contentSize));
        const qsizetype n = copy.readAt(kNonceSize + digests.contentSize, sealed.data(), wanted);
        // A copy that shrank while it was read: the tag read first is no
        // longer at its end.
        if (n != wanted)
            throw LocalVaultError::invalidContainer();
        digests.contentSize += n;
        const QByteArrayView sealedPart(sealed.constData(), n);
        lanes.hashContainer(sealedPart);
        decryptor.update(sealedPart, plain.data());
        const QByteArrayView plainPart(plain.constData(), n);
        lanes.hashContent(plainPart);
        lanes.write(plainPart);
        buffers.next();
    }
    lanes.wait();
    decryptor.finish();
    lanes.container.update(tag);
    digests.content = lanes.content.finish();
    digests.container = lanes.container.finish();
    return digests;
}

QByteArray digestOf(const ReadableFile &file)
{
    crypto::Sha256 hash;
    QByteArray buffers[2] { QByteArray(kPart, Qt::Uninitialized), QByteArray(kPart, Qt::Uninitialized) };
    SideWork work; // declared last: it ends before the buffers go
    int turn = 0;
    for (qint64 at = 0;;) {
        QByteArray &buffer = buffers[turn];
        turn ^= 1;
        const qsizetype n = file.readAt(at, buffer.data(), kPart);
        if (n == 0)
            break;
        at += n;
        const QByteArrayView part(buffer.constData(), n);
        work.start(n, [&hash, part] { hash.update(part); });
    }
    work.wait();
    return hash.finish();
}

} // namespace holm::vaultinternal
