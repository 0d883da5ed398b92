#pragma once

#include <QByteArrayView>
#include <QStringList>

namespace holm {

// Each byte of a digest as two upper-case hex digits ("%02X"), in order;
// callers join them without separator.
QStringList uppercaseHexDigits(QByteArrayView digest);

} // namespace holm
