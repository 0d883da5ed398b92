#include "Defaults.h"

namespace holm {

Defaults::Defaults()
    : m_settings(std::make_unique<QSettings>(QStringLiteral("Kestrune"), QStringLiteral("Holmcrest")))
{
}

Defaults::Defaults(const QString &iniFilePath)
    : m_settings(std::make_unique<QSettings>(iniFilePath, QSettings::IniFormat))
{
}

Defaults::~Defaults() = default;

bool Defaults::contains(const QString &key) const
{
    return m_settings->contains(key);
}

QVariant Defaults::value(const QString &key) const
{
    return m_settings->value(key);
}

std::optional<QString> Defaults::string(const QString &key) const
{
    const QVariant v = m_settings->value(key);
    if (!v.isValid() || !v.canConvert<QString>())
        return std::nullopt;
    return v.toString();
}

bool Defaults::boolean(const QString &key) const
{
    return m_settings->value(key, false).toBool();
}

bool Defaults::setValue(const QString &key, const QVariant &value)
{
    m_settings->setValue(key, value);
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

bool Defaults::remove(const QString &key)
{
    m_settings->remove(key);
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

QStringList Defaults::childKeys(const QString &group) const
{
    // Another running copy may have written since this one last looked.
    m_settings->sync();
    m_settings->beginGroup(group);
    const QStringList keys = m_settings->childKeys();
    m_settings->endGroup();
    return keys;
}

} // namespace holm
