#include "KSDKeys.h"

#include "KSDCanonical.h"
#include "KSDError.h"

#include "crypto/Crypto.h"
#include "encoding/Encoding.h"

namespace holm::ksd {

namespace {

constexpr qsizetype kCoordinateSize = 32;
constexpr qsizetype kX963Size = 1 + 2 * kCoordinateSize;

boost::json::string_view textMember(const boost::json::object &object, boost::json::string_view key)
{
    if (const auto *value = object.if_contains(key)) {
        if (const auto *text = value->if_string())
            return *text;
    }
    return {};
}

bool isTextEqual(const boost::json::object &object, boost::json::string_view key, boost::json::string_view expected)
{
    const auto *value = object.if_contains(key);
    return value && value->is_string() && value->get_string() == expected;
}

QByteArray coordinate(const boost::json::object &jwk, boost::json::string_view key)
{
    const auto *value = jwk.if_contains(key);
    if (!value || !value->is_string())
        throw KSDError(KSDError::Code::invalidSchema);
    const auto &text = value->get_string();
    QByteArray standard(text.data(), qsizetype(text.size()));
    standard.replace('-', '+').replace('_', '/');
    while (standard.size() % 4 != 0)
        standard.append('=');
    const auto decoded = encoding::decodeBase64(standard);
    if (!decoded || decoded->size() != kCoordinateSize)
        throw KSDError(KSDError::Code::invalidSchema);
    return *decoded;
}

} // namespace

boost::json::object publicJWK(QByteArrayView x963)
{
    Q_ASSERT(x963.size() >= kX963Size);
    boost::json::object jwk;
    jwk["kty"] = "EC";
    jwk["crv"] = "P-256";
    const QByteArray x = base64URLEncoded(x963.sliced(1, kCoordinateSize));
    const QByteArray y = base64URLEncoded(x963.sliced(1 + kCoordinateSize, kCoordinateSize));
    jwk["x"] = boost::json::string_view(x.constData(), size_t(x.size()));
    jwk["y"] = boost::json::string_view(y.constData(), size_t(y.size()));
    return jwk;
}

QByteArray x963FromJWK(const boost::json::object &jwk)
{
    if (!isTextEqual(jwk, "kty", "EC") || !isTextEqual(jwk, "crv", "P-256"))
        throw KSDError(KSDError::Code::invalidSchema);
    QByteArray x963;
    x963.reserve(kX963Size);
    x963.append(char(0x04));
    x963.append(coordinate(jwk, "x"));
    x963.append(coordinate(jwk, "y"));
    return x963;
}

QString keyFingerprint(const boost::json::object &jwk)
{
    boost::json::object normalised;
    for (const char *key : {"crv", "kty", "x", "y"})
        normalised[key] = textMember(jwk, key);
    const QString hex = hexString(crypto::sha256(canonicalJSON(normalised)), HexCase::upper);
    return hex.mid(0, 4) + QLatin1Char('-') + hex.mid(4, 4) + QLatin1Char('-') + hex.mid(8, 4) + QLatin1Char('-')
           + hex.mid(12, 4);
}

QString hexString(QByteArrayView digest, HexCase hexCase)
{
    return QString::fromLatin1(hexCase == HexCase::upper ? encoding::hexUpper(digest) : encoding::hexLower(digest));
}

QString profileIdentifier(QByteArrayView encryptionX963)
{
    const QByteArray digest = crypto::sha256(canonicalJSON(publicJWK(encryptionX963)));
    return QStringLiteral("hcrec_") + hexString(digest, HexCase::lower).left(24);
}

QString keySuffix(const boost::json::object &storedJwk)
{
    return hexString(crypto::sha256(canonicalJSON(storedJwk)), HexCase::upper).right(8);
}

bool isPlainFileName(QStringView name)
{
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    for (const QChar c : name) {
        if (c == u'/' || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

} // namespace holm::ksd
