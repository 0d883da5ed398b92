#pragma once

#include "files/FileSystem.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>

class QSettings;

namespace holm {

// The user-defaults store: organisation "Kestrune", application "Holmcrest",
// in QSettings' ini file for them. Tests give a file of their own. Every
// change is written at once, since nothing is saved when the application
// quits. QSettings makes the file's text; its bytes are written as the vault's
// stores are (FileSystem::writeAtomic): staged, synced, renamed, its folder
// synced. A change that fails leaves the previous file whole. Reading needs
// nothing but the file (or, on a machine that cannot hand QSettings bytes in
// memory, its own folder), and a change nothing but the file's own folder:
// no other folder (the system temporary one among them) is ever written to.
// A file kept as a symbolic link stays one: its target takes the changes.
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
    // The file the defaults are kept in.
    QString filePath() const { return m_path; }
    // Whether the last read of the file failed (it is there but cannot be
    // read): the values are then those of the read before, none at a start,
    // and changes are refused while it stays so.
    bool readFailed() const { return m_readFailed; }
    // The keys directly inside group ("group/key"), as written by any process
    // that shares the store.
    QStringList childKeys(const QString &group) const;

private:
    // The file's bytes, empty when there is none; nullopt when it is there but
    // cannot be read, when nothing may be written over it.
    std::optional<QByteArray> fileBytes(const QString &path) const;
    // What QSettings reads from bytes; file is where the defaults file's links
    // lead (a read beside it needs its folder), none when they lead nowhere.
    std::optional<QVariantMap> decode(const QByteArray &bytes, const std::optional<QString> &file) const;
    // Reads the file again; what was read before stays when it cannot be read.
    void reload() const;
    // Applies edit, through QSettings, to the file as it stands now and writes
    // the result whole (see setValue); edit returns false when it changed nothing.
    bool change(const std::function<bool(QSettings &)> &edit);

    FileSystem *m_fs;
    QString m_path;
    // As last read or written, as QSettings reads the file.
    mutable QVariantMap m_entries;
    mutable bool m_readFailed = false;
};

} // namespace holm
