// The strict decoders of base64, base64url and hex: arbitrary text is read
// only when it has the form each decoder promises, and every encoding of
// arbitrary bytes reads back to those bytes.

#include "FuzzSupport.h"

#include "encoding/Encoding.h"

using namespace holm;

namespace {

bool isBase64Character(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView input = fuzz::bytes(data, size);

    // The input as text to decode.
    if (const auto decoded = encoding::decodeBase64(input)) {
        if (input.size() % 4 != 0)
            fuzz::finding("base64 without full groups was read");
        const qsizetype padding = input.endsWith("==") ? 2 : input.endsWith('=') ? 1 : 0;
        for (qsizetype i = 0; i < input.size() - padding; ++i) {
            if (!isBase64Character(input[i]))
                fuzz::finding("base64 with a character outside the alphabet was read");
        }
        if (decoded->size() != input.size() / 4 * 3 - padding)
            fuzz::finding("base64 decoded to the wrong length");
    }
    if (const auto decoded = encoding::decodeBase64Url(input)) {
        for (const char c : input) {
            if (!isBase64Character(c) && c != '-' && c != '_' && c != '=')
                fuzz::finding("base64url with a character outside the alphabet was read");
        }
    }
    if (const auto decoded = encoding::decodeHex(input)) {
        if (input.size() % 2 != 0 || decoded->size() != input.size() / 2)
            fuzz::finding("hex of odd length was read");
        for (const char c : input) {
            if (!isHexDigit(c))
                fuzz::finding("hex with a character that is no digit was read");
        }
        if (encoding::hexLower(*decoded) != input.toByteArray().toLower())
            fuzz::finding("hex read back to other bytes");
    }

    // The input as bytes to encode.
    const QByteArray standard = encoding::base64(input);
    if (encoding::decodeBase64(standard) != input.toByteArray())
        fuzz::finding("base64 does not read back");
    QByteArray into(encoding::base64Length(input.size()), '\0');
    encoding::base64Into(input, into.data());
    if (into != standard)
        fuzz::finding("base64Into differs from base64");
    if (encoding::decodeBase64Url(encoding::base64Url(input)) != input.toByteArray())
        fuzz::finding("base64url does not read back");
    if (encoding::decodeBase64Url(standard) != input.toByteArray())
        fuzz::finding("padded standard base64 does not read as base64url");
    if (encoding::decodeHex(encoding::hexLower(input)) != input.toByteArray()
        || encoding::decodeHex(encoding::hexUpper(input)) != input.toByteArray())
        fuzz::finding("hex does not read back");
    return 0;
}
