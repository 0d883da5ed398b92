#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

namespace holm {

// The user-defaults store: organisation "Kestrune", application "Holmcrest".
// Tests give a file of their own. Every write is synced at once, since nothing
// is saved when the application quits.
class Defaults {
public:
    Defaults();
    explicit Defaults(const QString &iniFilePath);
    ~Defaults();

    bool contains(const QString &key) const;
    QVariant value(const QString &key) const;
    std::optional<QString> string(const QString &key) const;
    bool boolean(const QString &key) const; // false when absent
    // True when the change reached the store's file.
    bool setValue(const QString &key, const QVariant &value);
    bool remove(const QString &key);
    // The keys directly inside group ("group/key"), as written by any process
    // that shares the store.
    QStringList childKeys(const QString &group) const;

private:
    std::unique_ptr<QSettings> m_settings;
};

} // namespace holm
