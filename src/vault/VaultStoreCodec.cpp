#include "VaultStoreCodec.h"

#include "vault/VaultDate.h"

#include "encoding/Encoding.h"
#include "json/Json.h"

#include <boost/json.hpp>

#include <limits>

namespace holm::vaultstore {

namespace {

namespace bj = boost::json;

[[noreturn]] void fail(const char *what)
{
    throw json::JsonError(std::string("vault store: ") + what);
}

// A member that is present and not null, or nothing.
const bj::value *member(const bj::object &object, bj::string_view key)
{
    const bj::value *v = object.if_contains(key);
    if (!v || v->is_null())
        return nullptr;
    return v;
}

const bj::value &required(const bj::object &object, bj::string_view key)
{
    const bj::value *v = member(object, key);
    if (!v)
        fail("missing required key");
    return *v;
}

QString readString(const bj::value &v)
{
    if (!v.is_string())
        fail("expected a string");
    return json::toQString(v.get_string());
}

bool readBool(const bj::value &v)
{
    if (!v.is_bool())
        fail("expected a Boolean");
    return v.get_bool();
}

// Integers are JSON integers: a number written with a fraction or an
// exponent (20.0, 2e1) is a wrong type even where its value is whole, like an
// integer beyond the signed 64-bit range.
qint64 readInt64(const bj::value &v)
{
    if (v.is_int64())
        return v.get_int64();
    if (v.is_uint64()) {
        if (v.get_uint64() > uint64_t(std::numeric_limits<qint64>::max()))
            fail("integer out of range");
        return qint64(v.get_uint64());
    }
    fail("expected an integer");
}

// A date out of range (1e999999 reads as infinity) is a wrong type like any
// other: a store holding one could be read but never written again.
double readDate(const bj::value &v)
{
    double seconds = 0;
    if (v.is_double())
        seconds = v.get_double();
    else if (v.is_int64())
        seconds = double(v.get_int64());
    else if (v.is_uint64())
        seconds = double(v.get_uint64());
    else
        fail("expected a date number");
    if (!vaultdate::isInRange(seconds))
        fail("date out of range");
    return seconds;
}

QUuid readUuid(const bj::value &v)
{
    const QString text = readString(v);
    if (text.size() != 36)
        fail("expected a UUID");
    const QUuid id = QUuid::fromString(text);
    if (id.isNull() && text.compare(QStringLiteral("00000000-0000-0000-0000-000000000000"), Qt::CaseInsensitive) != 0)
        fail("expected a UUID");
    return id;
}

QByteArray readBytes(const bj::value &v)
{
    const auto bytes = encoding::decodeBase64(readString(v).toUtf8());
    if (!bytes)
        fail("expected base64 bytes");
    return *bytes;
}

const bj::object &asObject(const bj::value &v)
{
    if (!v.is_object())
        fail("expected an object");
    return v.get_object();
}

const bj::array &asArray(const bj::value &v)
{
    if (!v.is_array())
        fail("expected an array");
    return v.get_array();
}

bj::value str(const QString &s)
{
    return bj::value(json::toJson(s));
}

bj::value bytes(const QByteArray &b)
{
    const QByteArray text = encoding::base64(b);
    return bj::value(bj::string(text.constData(), size_t(text.size())));
}

bj::value encodeProtected(const ProtectedFileRecord &r)
{
    bj::object o;
    o["id"] = str(uuidText(r.id));
    o["originalName"] = str(r.originalName);
    o["protectedName"] = str(r.protectedName);
    o["createdAt"] = r.createdAt;
    o["byteCount"] = r.byteCount;
    if (r.originalPath)
        o["originalPath"] = str(*r.originalPath);
    if (r.sourceBookmark)
        o["sourceBookmark"] = bytes(*r.sourceBookmark);
    if (r.invisibleLayerBinding)
        o["invisibleLayerBinding"] = encodeBinding(*r.invisibleLayerBinding);
    return o;
}

ProtectedFileRecord decodeProtected(const bj::value &v)
{
    const bj::object &o = asObject(v);
    ProtectedFileRecord r;
    r.id = readUuid(required(o, "id"));
    r.originalName = readString(required(o, "originalName"));
    r.protectedName = readString(required(o, "protectedName"));
    r.createdAt = readDate(required(o, "createdAt"));
    r.byteCount = readInt64(required(o, "byteCount"));
    if (const bj::value *p = member(o, "originalPath"))
        r.originalPath = readString(*p);
    if (const bj::value *p = member(o, "sourceBookmark"))
        r.sourceBookmark = readBytes(*p);
    if (const bj::value *p = member(o, "invisibleLayerBinding"))
        r.invisibleLayerBinding = decodeBinding(*p);
    return r;
}

bj::value encodeCloaked(const CloakedFileRecord &r)
{
    bj::object o;
    o["id"] = str(uuidText(r.id));
    o["path"] = str(r.path);
    o["name"] = str(r.name);
    o["createdAt"] = r.createdAt;
    if (r.alias)
        o["alias"] = str(*r.alias);
    if (r.originalPath)
        o["originalPath"] = str(*r.originalPath);
    if (r.securityBookmark)
        o["securityBookmark"] = bytes(*r.securityBookmark);
    if (r.encryptedName)
        o["encryptedName"] = str(*r.encryptedName);
    if (r.byteCount)
        o["byteCount"] = *r.byteCount;
    if (r.invisibleLayerBinding)
        o["invisibleLayerBinding"] = encodeBinding(*r.invisibleLayerBinding);
    return o;
}

CloakedFileRecord decodeCloaked(const bj::value &v)
{
    const bj::object &o = asObject(v);
    CloakedFileRecord r;
    r.id = readUuid(required(o, "id"));
    r.path = readString(required(o, "path"));
    r.name = readString(required(o, "name"));
    r.createdAt = readDate(required(o, "createdAt"));
    if (const bj::value *p = member(o, "alias"))
        r.alias = readString(*p);
    if (const bj::value *p = member(o, "originalPath"))
        r.originalPath = readString(*p);
    if (const bj::value *p = member(o, "securityBookmark"))
        r.securityBookmark = readBytes(*p);
    if (const bj::value *p = member(o, "encryptedName"))
        r.encryptedName = readString(*p);
    if (const bj::value *p = member(o, "byteCount"))
        r.byteCount = readInt64(*p);
    if (const bj::value *p = member(o, "invisibleLayerBinding"))
        r.invisibleLayerBinding = decodeBinding(*p);
    return r;
}

bj::value encodeEntry(const PointLedgerEntry &e)
{
    bj::object o;
    o["id"] = str(uuidText(e.id));
    o["committedAt"] = e.committedAt;
    o["action"] = str(e.action);
    o["earnedPoints"] = e.earnedPoints;
    o["spentPoints"] = e.spentPoints;
    o["balance"] = e.balance;
    return o;
}

PointLedgerEntry decodeEntry(const bj::value &v)
{
    const bj::object &o = asObject(v);
    PointLedgerEntry e;
    e.id = readUuid(required(o, "id"));
    e.committedAt = readDate(required(o, "committedAt"));
    e.action = readString(required(o, "action"));
    e.earnedPoints = readInt64(required(o, "earnedPoints"));
    e.spentPoints = readInt64(required(o, "spentPoints"));
    e.balance = readInt64(required(o, "balance"));
    return e;
}

template <typename T, typename Encode> QByteArray encodeList(const QList<T> &items, Encode encode)
{
    bj::array a;
    a.reserve(size_t(items.size()));
    for (const T &item : items)
        a.push_back(encode(item));
    return json::writeStore(a);
}

template <typename T, typename Decode> QList<T> decodeList(QByteArrayView text, Decode decode)
{
    const bj::value root = json::parse(text);
    const bj::array &a = asArray(root);
    QList<T> items;
    items.reserve(qsizetype(a.size()));
    for (const bj::value &v : a)
        items.append(decode(v));
    return items;
}

} // namespace

QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

boost::json::value encodeBinding(const InvisibleLayerBinding &b)
{
    bj::object o;
    o["schema"] = str(b.schema);
    o["layerCount"] = b.layerCount;
    o["layerState"] = str(b.layerState);
    bj::array ids;
    for (const QString &id : b.layerIDs)
        ids.push_back(str(id));
    o["layerIDs"] = std::move(ids);
    o["contentSHA256"] = str(b.contentSHA256);
    o["encryptedObjectSHA256"] = str(b.encryptedObjectSHA256);
    o["approvalRequired"] = b.approvalRequired;
    o["authenticationTag"] = str(b.authenticationTag);
    return o;
}

InvisibleLayerBinding decodeBinding(const boost::json::value &v)
{
    const bj::object &o = asObject(v);
    InvisibleLayerBinding b;
    b.schema = readString(required(o, "schema"));
    b.layerCount = readInt64(required(o, "layerCount"));
    b.layerState = readString(required(o, "layerState"));
    for (const bj::value &id : asArray(required(o, "layerIDs")))
        b.layerIDs.append(readString(id));
    b.contentSHA256 = readString(required(o, "contentSHA256"));
    b.encryptedObjectSHA256 = readString(required(o, "encryptedObjectSHA256"));
    b.approvalRequired = readBool(required(o, "approvalRequired"));
    b.authenticationTag = readString(required(o, "authenticationTag"));
    return b;
}

QByteArray encodeInventory(const QList<ProtectedFileRecord> &records)
{
    return encodeList(records, encodeProtected);
}

QList<ProtectedFileRecord> decodeInventory(QByteArrayView text)
{
    return decodeList<ProtectedFileRecord>(text, decodeProtected);
}

QByteArray encodeCloakedRecords(const QList<CloakedFileRecord> &records)
{
    return encodeList(records, encodeCloaked);
}

QList<CloakedFileRecord> decodeCloakedRecords(QByteArrayView text)
{
    return decodeList<CloakedFileRecord>(text, decodeCloaked);
}

QByteArray encodePointLedger(const QList<PointLedgerEntry> &entries)
{
    return encodeList(entries, encodeEntry);
}

QList<PointLedgerEntry> decodePointLedger(QByteArrayView text)
{
    return decodeList<PointLedgerEntry>(text, decodeEntry);
}

} // namespace holm::vaultstore
