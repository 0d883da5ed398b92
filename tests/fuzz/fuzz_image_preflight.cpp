// The demonstration's envelope image: any file is either shown (and then
// judged by the digest of exactly its bytes) or refused with the refusal
// text; nothing in between.

#include "FuzzSupport.h"

#include "crypto/Crypto.h"
#include "demo/EnvelopePreflightService.h"

using namespace holm;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::ensureApplication();
    fuzz::BufferFileSystem files;
    files.content = fuzz::bytes(data, size).toByteArray();
    PlatformServices services;
    services.files = &files;
    services.workspace = &fuzz::installation().workspace;
    BuildSettings settings;
    settings.issuerPageUrl = QUrl(QStringLiteral("http://127.0.0.1:9/"));

    EnvelopePreflightService preflight(services, settings);
    preflight.loadEnvelopeImage(QStringLiteral("/envelopes/envelope.png"));
    if (preflight.message() == EnvelopePreflightService::imageLoadedMessage) {
        if (preflight.image().isNull() || preflight.selectedData() != files.content)
            fuzz::finding("an image was accepted without its picture or its bytes");
        // Texts are never the picture's: the decoder must not have read one.
        if (!preflight.image().textKeys().isEmpty())
            fuzz::finding("the decoder was handed a text chunk");
    } else if (preflight.message() != EnvelopePreflightService::imageRefusedMessage
        || preflight.verdict() != EnvelopePreflightService::Verdict::Unverified) {
        fuzz::finding("an image was neither shown nor refused");
    }
    preflight.judgeSelectedEnvelope();
    if (preflight.verdict() != EnvelopePreflightService::Verdict::Unverified)
        fuzz::finding("an image was judged genuine with no trusted digest");
    return 0;
}
