#pragma once

#include "files/FileSystem.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

namespace holm {

// The user-defaults store: organisation "Kestrune", application "Holmcrest",
// in QSettings' ini file for them. Tests give a file of their own. Every
// change is written at once, since nothing is saved when the application
// quits, and written as the vault's stores are (FileSystem::writeAtomic):
// staged, synced, renamed, its folder synced. A change that fails leaves the
// previous file whole.
class Defaults {
public:
    explicit Defaults(FileSystem &fs = FileSystem::real());
    explicit Defaults(const QString &iniFilePath, FileSystem &fs = FileSystem::real());

    bool contains(const QString &key) const;
    QVariant value(const QString &key) const;
    std::optional<QString> string(const QString &key) const;
    bool boolean(const QString &key) const; // false when absent
    // True when the change reached the store's file and its folder entry the
    // disk. False when the file keeps its previous content, and also when the
    // change stands but might not survive a power cut.
    bool setValue(const QString &key, const QVariant &value);
    bool remove(const QString &key);
    // The keys directly inside group ("group/key"), as written by any process
    // that shares the store.
    QStringList childKeys(const QString &group) const;

private:
    // Reads the file again; false when it is there but cannot be read, when
    // nothing may be written over it.
    bool reload() const;
    // Applies edit to the file as it stands now and writes the result whole
    // (see setValue); edit returns false when it changed nothing.
    bool change(const std::function<bool(QMap<QString, QByteArray> &)> &edit);

    FileSystem *m_fs;
    QString m_path;
    // As last read or written: key -> value as it stands in the file.
    mutable QMap<QString, QByteArray> m_entries;
};

} // namespace holm
