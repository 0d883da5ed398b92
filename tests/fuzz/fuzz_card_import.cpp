// Importing a recipient card (".kscrd"): the file is parsed and checked;
// a card that passes is stored pretty-printed and must then be listed from
// that stored text.

#include "FuzzSupport.h"

#include "KSDError.h"
#include "KSDRecipient.h"
#include "KSDRecipientCard.h"
#include "crypto/Crypto.h"
#include "json/Json.h"

using namespace holm;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    boost::json::value parsed;
    boost::json::object card;
    try {
        parsed = json::parse(fuzz::bytes(data, size));
        card = ksd::card::checkImported(parsed);
    } catch (const json::JsonError &) {
        return 0;
    } catch (const KSDError &) {
        return 0;
    } catch (const crypto::CryptoError &) {
        return 0;
    }
    if (card != parsed.as_object())
        fuzz::finding("an imported card was not kept as given");

    QByteArray stored;
    try {
        stored = json::writePrettySorted(card);
    } catch (const json::JsonError &) {
        // A number the writer cannot write: the import fails with its text.
        return 0;
    }
    fuzz::BufferFileSystem files;
    files.content = stored;
    const auto recipient = KSDRecipient::fromCardFile(files, QStringLiteral("/recipients/card.json"));
    if (!recipient)
        fuzz::finding("an imported card is not listed");
    if (recipient->id != json::toQString(card.at("profileId").as_string()))
        fuzz::finding("an imported card is listed under another identifier");
    return 0;
}
