#include "SecretServiceStore.h"

// glib's headers use names that Qt's keywords would clash with; QT_NO_KEYWORDS
// is on project-wide, and libsecret stays inside this file.
#include <libsecret/secret.h>

#include <memory>

namespace holm {

namespace {

using namespace keychain;

// Items carry the xdg:schema attribute of this schema, so a lookup never picks
// up another application's item that happens to use the same two attributes.
const SecretSchema *itemSchema()
{
    static const SecretSchema schema = [] {
        SecretSchema s {};
        s.name = "com.kestrune.holmcrest.Item";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = { "service", SECRET_SCHEMA_ATTRIBUTE_STRING };
        s.attributes[1] = { "account", SECRET_SCHEMA_ATTRIBUTE_STRING };
        return s;
    }();
    return &schema;
}

constexpr const char *kContentType = "application/octet-stream";
constexpr const char *kEnd = nullptr; // terminates libsecret's attribute lists

struct ErrorFree {
    void operator()(GError *e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct ValueUnref {
    void operator()(SecretValue *v) const { secret_value_unref(v); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// Attribute texts go to D-Bus as NUL-terminated UTF-8. A text with U+0000
// would be cut short and one with broken surrogates would be altered, so two
// different keys could name the same item: such texts are refused.
bool usableAttribute(const QString &text)
{
    return !text.contains(QChar(u'\0')) && QStringView(text).isValidUtf16();
}

enum class Operation { Copy, Add, Remove };

// How a failure reported by glib or libsecret becomes a status number:
//
//   G_IO_ERROR_CANCELLED (an unlock prompt dismissed or cancelled)   kUserCanceled    -128
//   SECRET_ERROR_IS_LOCKED (locked and not unlocked)                 kInteractionNotAllowed -25308
//   SECRET_ERROR_ALREADY_EXISTS                                      kDuplicateItem   -25299
//   SECRET_ERROR_NO_SUCH_OBJECT: on copy or remove, the item went
//     away meanwhile                                                 kItemNotFound    -25300
//   SECRET_ERROR_NO_SUCH_OBJECT on add: no default collection to
//     hold the item                                                  kNotAvailable    -25291
//   G_DBUS_ERROR_SERVICE_UNKNOWN, NAME_HAS_NO_OWNER, NO_SERVER,
//     SPAWN_*, DISCONNECTED, G_IO_ERROR_CLOSED (nobody provides
//     the Secret Service, or the bus went away)                      kNotAvailable    -25291
//   G_DBUS_ERROR_ACCESS_DENIED, AUTH_FAILED (the service refused)    kAuthFailed      -25293
//   anything else (protocol errors, time-outs, ...)                  kIO              -36
//
// A session bus that cannot be reached at all is kNotAvailable too (checked
// before libsecret is asked, see sessionBusReachable).
int32_t statusFor(const GError &error, Operation operation)
{
    if (error.domain == G_IO_ERROR) {
        switch (error.code) {
        case G_IO_ERROR_CANCELLED:
            return kUserCanceled;
        case G_IO_ERROR_CLOSED:
            return kNotAvailable;
        default:
            return kIO;
        }
    }
    if (error.domain == SECRET_ERROR) {
        switch (error.code) {
        case SECRET_ERROR_IS_LOCKED:
            return kInteractionNotAllowed;
        case SECRET_ERROR_ALREADY_EXISTS:
            return kDuplicateItem;
        case SECRET_ERROR_NO_SUCH_OBJECT:
            return operation == Operation::Add ? kNotAvailable : kItemNotFound;
        default:
            return kIO;
        }
    }
    if (error.domain == G_DBUS_ERROR) {
        switch (error.code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FORK_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
        case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
        case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
        case G_DBUS_ERROR_SPAWN_FILE_INVALID:
        case G_DBUS_ERROR_SPAWN_NO_MEMORY:
            return kNotAvailable;
        case G_DBUS_ERROR_ACCESS_DENIED:
        case G_DBUS_ERROR_AUTH_FAILED:
            return kAuthFailed;
        default:
            return kIO;
        }
    }
    return kIO;
}

// The status is all that leaves here: the application keeps no log, and its
// callers turn the status into the texts the user sees.
int32_t fail(GError *raw, Operation operation)
{
    const ErrorPtr error(raw);
    return statusFor(*error, operation);
}

// Without a session bus libsecret would report a generic I/O error; tell
// that case apart so the caller sees that no Secret Service is reachable.
bool sessionBusReachable()
{
    GError *raw = nullptr;
    GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
    if (bus == nullptr) {
        const ErrorPtr error(raw);
        return false;
    }
    g_object_unref(bus);
    return true;
}

} // namespace

SecureItemResult SecretServiceStore::copy(const QString &service, const QString &account)
{
    SecureItemResult result;
    if (!usableAttribute(service) || !usableAttribute(account)) {
        result.status = kParam;
        return result;
    }
    if (!sessionBusReachable()) {
        result.status = kNotAvailable;
        return result;
    }
    const QByteArray s = service.toUtf8();
    const QByteArray a = account.toUtf8();
    GError *error = nullptr;
    const ValuePtr value(secret_password_lookup_binary_sync(
        itemSchema(), nullptr, &error, "service", s.constData(), "account", a.constData(), kEnd));
    if (error != nullptr) {
        result.status = fail(error, Operation::Copy);
        return result;
    }
    if (!value) {
        result.status = kItemNotFound;
        return result;
    }
    gsize length = 0;
    const gchar *bytes = secret_value_get(value.get(), &length);
    result.status = kSuccess;
    result.data = QByteArray(bytes, qsizetype(length));
    result.hasData = true;
    return result;
}

int32_t SecretServiceStore::add(const QString &service, const QString &account, const QByteArray &data)
{
    if (!usableAttribute(service) || !usableAttribute(account))
        return kParam;
    if (!sessionBusReachable())
        return kNotAvailable;
    const QByteArray s = service.toUtf8();
    const QByteArray a = account.toUtf8();

    // Storing through libsecret replaces an item with the same attributes;
    // an add must never overwrite, so look for one first. Locked items count
    // too, and finding them needs no unlock.
    GError *error = nullptr;
    GList *existing = secret_password_search_sync(
        itemSchema(), SECRET_SEARCH_ALL, nullptr, &error, "service", s.constData(), "account", a.constData(), kEnd);
    if (error != nullptr) {
        g_list_free_full(existing, g_object_unref);
        return fail(error, Operation::Add);
    }
    if (existing != nullptr) {
        g_list_free_full(existing, g_object_unref);
        return kDuplicateItem;
    }

    const ValuePtr value(secret_value_new(data.constData(), gssize(data.size()), kContentType));
    const gboolean stored = secret_password_store_binary_sync(itemSchema(), SECRET_COLLECTION_DEFAULT, s.constData(),
        value.get(), nullptr, &error, "service", s.constData(), "account", a.constData(), kEnd);
    if (error != nullptr)
        return fail(error, Operation::Add);
    return stored ? kSuccess : kIO;
}

int32_t SecretServiceStore::remove(const QString &service, const QString &account)
{
    if (!usableAttribute(service) || !usableAttribute(account))
        return kParam;
    if (!sessionBusReachable())
        return kNotAvailable;
    const QByteArray s = service.toUtf8();
    const QByteArray a = account.toUtf8();
    GError *error = nullptr;
    const gboolean removed = secret_password_clear_sync(
        itemSchema(), nullptr, &error, "service", s.constData(), "account", a.constData(), kEnd);
    if (error != nullptr)
        return fail(error, Operation::Remove);
    return removed ? kSuccess : kItemNotFound;
}

} // namespace holm
