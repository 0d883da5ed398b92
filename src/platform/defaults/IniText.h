#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QMap>
#include <QString>
#include <QVariant>

namespace holm::ini {

// The defaults file in the text form QSettings reads and writes for its ini
// format, so the file stays readable by earlier versions and by QSettings
// itself, while its bytes are written by our own durable write.
//
// Each entry keeps its value as encoded text: a value of a kind this
// application never writes (QSettings' "@Variant(...)" and the like) is
// carried over byte for byte when another key changes.
using Entries = QMap<QString, QByteArray>; // "group/key" (or "key") -> value text

// Reads what QSettings wrote: sections, escaped keys, comments. Lines it
// cannot make sense of are skipped, as QSettings skips them.
Entries parse(QByteArrayView text);
// Top-level keys under [General], then one section per first key part.
QByteArray compose(const Entries &entries);

// A string, a string list, a boolean or a number; an invalid value is
// written as QSettings writes it ("@Invalid()").
QByteArray encodeValue(const QVariant &value);
// A string or a string list (a list of one reads back as its string, as in
// QSettings); invalid for kinds this application never writes.
QVariant decodeValue(QByteArrayView text);

} // namespace holm::ini
