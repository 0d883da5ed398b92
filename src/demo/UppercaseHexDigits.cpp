#include "UppercaseHexDigits.h"

namespace holm {

QStringList uppercaseHexDigits(QByteArrayView digest)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    QStringList out;
    out.reserve(digest.size());
    for (const char c : digest) {
        const auto byte = static_cast<unsigned char>(c);
        const QChar pair[2] = {QLatin1Char(kDigits[byte >> 4]), QLatin1Char(kDigits[byte & 0x0F])};
        out.append(QString(pair, 2));
    }
    return out;
}

} // namespace holm
