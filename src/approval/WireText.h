#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// How the approval client reads and writes the texts inside its exchanges.
namespace holm::approval {

// An ISO 8601 internet date-time: date, "T", time to whole seconds and a zone
// designator ("Z" or "+hh:mm"/"-hh:mm"). Anything else, fractional seconds
// included, gives none.
std::optional<QDateTime> parseInternetDateTime(const QString &text);

// Percent-encodes text for a URL query: letters, digits and
// !$&'()*+,-./:;=?@_~ stay, every other byte of the UTF-8 form becomes "%XX".
QString percentEncodeQuery(const QString &text);

} // namespace holm::approval
