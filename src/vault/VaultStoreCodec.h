#pragma once

#include "vault/CloakedFileRecord.h"
#include "vault/InvisibleLayerBinding.h"
#include "vault/PointLedgerEntry.h"
#include "vault/ProtectedFileRecord.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QUuid>

#include <boost/json/value.hpp>

// The JSON form of the vault's store files: one array of objects, keys in
// ascending order, pretty-printed, "/" written as "\/", dates as seconds
// since 2001 and identifiers as upper-case UUID text. Decoding is all or
// nothing: a file that is not such an array, or any object in it with a
// missing required key or a value of the wrong type, throws json::JsonError.
namespace holm::vaultstore {

QString uuidText(const QUuid &id);

QByteArray encodeInventory(const QList<ProtectedFileRecord> &records);
QList<ProtectedFileRecord> decodeInventory(QByteArrayView text);

QByteArray encodeCloakedRecords(const QList<CloakedFileRecord> &records);
QList<CloakedFileRecord> decodeCloakedRecords(QByteArrayView text);

QByteArray encodePointLedger(const QList<PointLedgerEntry> &entries);
QList<PointLedgerEntry> decodePointLedger(QByteArrayView text);

boost::json::value encodeBinding(const InvisibleLayerBinding &binding);
InvisibleLayerBinding decodeBinding(const boost::json::value &value);

} // namespace holm::vaultstore
