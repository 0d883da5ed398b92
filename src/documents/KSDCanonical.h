#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include "json/Json.h"

#include <boost/json/value.hpp>

// The canonical text over which the document exchange signs, tags and
// fingerprints: sorted keys, no white space, "/" unescaped. A card or an
// envelope rebuilt from its parsed form on another computer gives the same
// bytes, so the signature made here verifies there.
namespace holm::ksd {

// Pass large documents as values: an object converts to a value by copying.
QByteArray canonicalJSON(const boost::json::value &value);
// The same text with every "/" written as "\/": what writers that escape
// slashes signed. Verifiers try it once when the plain text fails.
QByteArray canonicalJSONEscapedSlash(const boost::json::value &value);
// The JSON string literal of one text, quotes included, "/" unescaped.
QByteArray canonicalJSONString(const QString &text);
// Standard base64 with "+" -> "-", "/" -> "_" and no "=".
QByteArray base64URLEncoded(QByteArrayView bytes);

// How cards and envelopes are read: an integer beyond 64 bits keeps its
// digits, so the canonical text of what was read is the text its writer
// signed.
inline constexpr json::ParseOptions kReadOptions{.keepLargeIntegers = true};

// Cards and envelopes are small, shallow objects: a few levels, never more
// than this (the outermost object is the first level).
inline constexpr int kMaxNestingLevels = 32;
// Whether arrays and objects nest more than levels deep in value.
bool nestedDeeperThan(const boost::json::value &value, int levels);

} // namespace holm::ksd
