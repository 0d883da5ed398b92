#include "KSDCanonical.h"

#include "encoding/Encoding.h"
#include "json/Json.h"

#include <boost/json/array.hpp>

namespace holm::ksd {

QByteArray canonicalJSON(const boost::json::value &value)
{
    return json::writeCanonical(value);
}

QByteArray canonicalJSONEscapedSlash(const boost::json::value &value)
{
    // Outside strings canonical text has no "/", so writing every string
    // with escaped slashes is the same as replacing each "/" afterwards,
    // without a second copy of a large text.
    return json::writeCanonicalEscapedSlash(value);
}

QByteArray canonicalJSONString(const QString &text)
{
    boost::json::array holder;
    holder.emplace_back(json::toJson(text));
    const QByteArray written = json::writeCanonical(holder);
    return written.mid(1, written.size() - 2);
}

QByteArray base64URLEncoded(QByteArrayView bytes)
{
    QByteArray text = encoding::base64(bytes);
    text.replace('+', '-').replace('/', '_');
    text.replace("=", "");
    return text;
}

bool nestedDeeperThan(const boost::json::value &value, int levels)
{
    // Recursion stops at levels + 1, however deep the value goes.
    const auto deeper = [levels](const boost::json::value &v, int depth, const auto &self) -> bool {
        if (!v.is_object() && !v.is_array())
            return false;
        if (depth > levels)
            return true;
        if (const auto *object = v.if_object()) {
            for (const auto &member : *object) {
                if (self(member.value(), depth + 1, self))
                    return true;
            }
            return false;
        }
        for (const auto &element : v.get_array()) {
            if (self(element, depth + 1, self))
                return true;
        }
        return false;
    };
    return deeper(value, 1, deeper);
}

} // namespace holm::ksd
