// Offline verification of a received ".ksd" by an installation with fixed
// keys (the corpus holds documents issued by and for it, so mutations reach
// every step). A document that verifies must verify again on the recheck
// before opening, since nothing about the installation changed.

#include "FuzzSupport.h"

#include "KSDError.h"
#include "KSDVerifier.h"
#include "crypto/Crypto.h"
#include "encoding/Encoding.h"
#include "json/Json.h"

using namespace holm;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Installation &own = fuzz::installation();
    KSDVerifier verifier(*own.keys, own.workspace);
    const QByteArray input = fuzz::bytes(data, size).toByteArray();

    std::optional<VerifiedEnvelope> verified;
    try {
        verified.emplace(verifier.verifyDetailed(QByteArray(input)));
    } catch (const KSDError &) {
        return 0;
    } catch (const json::JsonError &) {
        return 0;
    } catch (const crypto::CryptoError &) {
        return 0;
    }
    if (verified->verification.fileHash != QString::fromLatin1(encoding::hexUpper(crypto::sha256(input))))
        fuzz::finding("the file digest is not the digest of the bytes");
    try {
        verifier.recheckRecipient(*verified);
    } catch (const std::exception &error) {
        fuzz::finding("a verified document fails its recheck", error.what());
    }
    return 0;
}
