#pragma once

// The vault's sealed copies (nonce, AES-256-GCM ciphertext, tag) made and
// opened in parts through a few reused buffers, so a large file never has to
// be held in memory, and hashed for the binding on other cores meanwhile.

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

namespace holm {

class ReadableFile;
class StagedFile;

namespace vaultinternal {

// What the binding covers of one sealed copy.
struct SealedDigests {
    QByteArray content; // SHA-256 of the plaintext
    QByteArray container; // SHA-256 of nonce + ciphertext + tag
    qint64 contentSize = 0;
};

// Seals source, read to its end, into out under key with a fresh nonce.
// Every part is opened again and matched byte for byte against what was
// read, and the tag is checked at the end; a mismatch throws
// LocalVaultError::invalidContainer, and out must then be dropped. Read and
// write errors throw FileError.
SealedDigests sealInParts(const ReadableFile &source, QByteArrayView key, StagedFile &out);

// Opens the sealed copy into out. What out holds is not authentic until this
// returns: callers commit it only then. A copy shorter than nonce and tag
// throws the crypto::CryptoError of throwShortContainer, a wrong key
// or altered bytes the authentication failure of crypto::aesgcm::open.
SealedDigests openInParts(const ReadableFile &copy, QByteArrayView key, StagedFile &out);

// SHA-256 of the whole file, read in parts.
QByteArray digestOf(const ReadableFile &file);

} // namespace vaultinternal
} // namespace holm
