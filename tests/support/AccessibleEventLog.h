#pragma once

#include <QAccessible>
#include <QList>
#include <QPointer>
#include <QString>

namespace holm::test {

// What the widgets tell assistive technology while the log lives: each event
// with its source and the source's name and description as they were when
// the event was sent. One log at a time.
class AccessibleEventLog {
public:
    struct Entry {
        QAccessible::Event type;
        QPointer<QObject> source;
        QAccessible::Role role;
        QString name;
        QString description;
    };

    // Turns the platform's accessibility on, as a screen reader that connects
    // does: until then Qt sends no event at all.
    AccessibleEventLog();
    ~AccessibleEventLog();
    AccessibleEventLog(const AccessibleEventLog &) = delete;
    AccessibleEventLog &operator=(const AccessibleEventLog &) = delete;

    const QList<Entry> &entries() const { return m_entries; }
    void clear() { m_entries.clear(); }
    // The events of this type, from this source when one is given.
    QList<Entry> of(QAccessible::Event type, const QObject *source = nullptr) const
    {
        QList<Entry> found;
        for (const Entry &entry : m_entries)
            if (entry.type == type && (!source || entry.source == source))
                found.append(entry);
        return found;
    }

private:
    static void record(QAccessibleEvent *event);

    static inline AccessibleEventLog *s_current = nullptr;
    QList<Entry> m_entries;
};

} // namespace holm::test
