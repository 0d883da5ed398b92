#include "HOLMPolicy.h"

#include "json/Json.h"

#include <boost/json.hpp>

namespace holm::HOLMPolicy {

namespace {

struct ActionName {
    ProtectionAction action;
    const char *raw;
};

constexpr ActionName kActions[] = {
    {ProtectionAction::protect, "protect"},
    {ProtectionAction::cloak, "cloak"},
    {ProtectionAction::restoreOriginal, "restoreOriginal"},
};

[[noreturn]] void fail(const char *what)
{
    throw json::JsonError(std::string("protection policy: ") + what);
}

} // namespace

std::optional<ProtectionAction> protectionActionFromRawValue(const QString &rawValue)
{
    for (const ActionName &a : kActions) {
        if (rawValue == QLatin1String(a.raw))
            return a.action;
    }
    return std::nullopt;
}

QString rawValue(ProtectionAction action)
{
    for (const ActionName &a : kActions) {
        if (a.action == action)
            return QLatin1String(a.raw);
    }
    return {};
}

boost::json::value toJson(ProtectionAction action)
{
    return boost::json::value(json::toJson(rawValue(action)));
}

ProtectionAction protectionActionFromJson(const boost::json::value &value)
{
    if (!value.is_string())
        fail("a protection action is a string");
    const auto action = protectionActionFromRawValue(json::toQString(value.get_string()));
    if (!action)
        fail("unknown protection action");
    return *action;
}

ProtectionLifecycle::ProtectionLifecycle(const QUuid &fileIdentity)
    : m_fileIdentity(fileIdentity)
{
}

bool ProtectionLifecycle::record(ProtectionAction action)
{
    if (action == ProtectionAction::restoreOriginal) {
        m_isActive = false;
        m_counted = false;
        return false;
    }
    m_isActive = true;
    if (m_counted)
        return false;
    m_counted = true;
    return true;
}

boost::json::value ProtectionLifecycle::toJson() const
{
    boost::json::object o;
    o["fileIdentity"] = json::toJson(m_fileIdentity.toString(QUuid::WithoutBraces).toUpper());
    o["isActive"] = m_isActive;
    o["counted"] = m_counted;
    return o;
}

ProtectionLifecycle ProtectionLifecycle::fromJson(const boost::json::value &value)
{
    if (!value.is_object())
        fail("a lifecycle is an object");
    const boost::json::object &o = value.get_object();
    const boost::json::value *identity = o.if_contains("fileIdentity");
    const boost::json::value *isActive = o.if_contains("isActive");
    const boost::json::value *counted = o.if_contains("counted");
    if (!identity || !identity->is_string() || !isActive || !isActive->is_bool() || !counted || !counted->is_bool())
        fail("a lifecycle needs fileIdentity, isActive and counted");
    const QString text = json::toQString(identity->get_string());
    const QUuid id = QUuid::fromString(text);
    if (text.size() != 36 || (id.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000")))
        fail("fileIdentity is not a UUID");
    ProtectionLifecycle lifecycle(id);
    lifecycle.m_isActive = isActive->get_bool();
    lifecycle.m_counted = counted->get_bool();
    return lifecycle;
}

} // namespace holm::HOLMPolicy
