/*
 * Builds the accessibility tree for ProtectedFilesList, whose entries and the two buttons on each
 * are painted rather than made of widgets. The factory gives the list a ListAccessible, which
 * hands out a RowAccessible per entry and a RowButtonAccessible per button, registers each with
 * QAccessible and caches its id under the row, or under the row and button. Each set of entries
 * has a generation: the cache is dropped when it changes, and every row or button checks it, so an
 * interface made for replaced entries reports itself invalid. Rows and buttons find their parents
 * and children again through the list's interface, so they always reach the cached objects.
 */
#include "pages/ProtectedFilesAccessible.h"

#include "pages/ProtectedFilesList.h"
#include "pages/ProtectedFilesModel.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QWindow>

namespace holm {

namespace {

// Declared ahead because the parent and child lookups of rows and buttons, defined after these
// classes, need the list's interface.
class ListAccessible;

ListAccessible *listInterfaceOf(ProtectedFilesList *list);

// A rectangle of the list's viewport on the screen.
QRect onScreen(const ProtectedFilesList *list, const QRect &inViewport)
{
    // A null rectangle stays null rather than being placed at the viewport's origin on screen.
    if (inViewport.isNull())
        return {};
    return QRect(list->viewport()->mapToGlobal(inViewport.topLeft()), inViewport.size());
}

// Rows outside the part of the list that the detail column shows.
bool offscreen(const ProtectedFilesList *list, const QRect &inViewport)
{
    // A hidden list counts as offscreen; otherwise only a rectangle that meets the viewport's
    // visible region is on screen.
    return !list->isVisible() || !list->viewport()->visibleRegion().intersects(inViewport);
}

// The rows and buttons are drawn, not widgets: their interfaces hold the list
// and their place in it, and answer only while the list still has the
// entries they were made for.
class EntryPart : public QAccessibleInterface {
public:
    EntryPart(ProtectedFilesList *list, int row, quint64 generation)
        : m_list(list)
        , m_row(row)
        , m_generation(generation)
    {
    }

    bool isValid() const override
    {
        // Three checks: the list still exists (the QPointer becomes null when it is deleted), its
        // entries are of the generation this part was made for, and the row is still among them.
        return m_list && m_list->entriesGeneration() == m_generation && m_row < m_list->entries()->rowCount();
    }
    // No QObject stands behind a drawn part.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_list ? m_list->window()->windowHandle() : nullptr; }
    // Names come from the model and cannot be set.
    void setText(QAccessible::Text, const QString &) override { }

protected:
    QPointer<ProtectedFilesList> m_list;
    int m_row;
    quint64 m_generation;
};

class RowButtonAccessible final : public EntryPart, public QAccessibleActionInterface {
public:
    RowButtonAccessible(ProtectedFilesList *list, int row, int button, quint64 generation)
        : EntryPart(list, row, generation)
        , m_button(button)
    {
    }

    int button() const { return m_button; }

    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text kind) const override
    {
        if (!isValid())
            return {};
        switch (kind) {
        case QAccessible::Name:
            // m_button indexes the row's button titles; ListAccessible::button makes buttons only
            // with 0 or 1.
            return m_list->entries()->buttonTitles(m_row)[m_button];
        case QAccessible::Description:
            // The entry the button acts on.
            return m_list->entries()->title(m_row);
        default:
            return {};
        }
    }
    QRect rect() const override { return isValid() ? onScreen(m_list, m_list->buttonRect(m_row, m_button)) : QRect(); }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.focusable = true;
        const ProtectedFilesDelegate::RowButton focused = m_list->focusedButton();
        // Focus is reported only for the button the list marks as focused, and only while the list
        // itself has keyboard focus.
        state.focused = m_list->hasFocus() && focused.row == m_row && focused.button == m_button;
        state.invisible = !m_list->isVisible();
        state.offscreen = offscreen(m_list, m_list->buttonRect(m_row, m_button));
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // Only the action interface is offered; every other kind gives null.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QStringList actionNames() const override { return { pressAction(), setFocusAction() }; }
    void doAction(const QString &action) override
    {
        if (!isValid())
            return;
        if (action == pressAction()) {
            // Pressing is handed to the list for this row and button.
            m_list->pressButton(m_row, m_button);
        } else if (action == setFocusAction()) {
            // The list widget takes keyboard focus first, then the drawn button is made the
            // focused one within it.
            m_list->setFocus(Qt::OtherFocusReason);
            m_list->setFocusedButton(m_row, m_button);
        }
    }
    QStringList keyBindingsForAction(const QString &action) const override
    {
        // Return and Space are reported for pressing; the set-focus action has no key.
        if (action == pressAction())
            return { QStringLiteral("Return"), QStringLiteral("Space") };
        return {};
    }

private:
    int m_button;
};

class RowAccessible final : public EntryPart {
public:
    using EntryPart::EntryPart;

    int row() const { return m_row; }

    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int index) const override;
    // Two buttons per row, matching the 0 and 1 that ListAccessible::button accepts.
    int childCount() const override { return isValid() ? 2 : 0; }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // Only a valid button whose parent is this very row counts. A button's parent is the row
        // interface cached by the list, so a row of older entries, or one made outside the cache,
        // gets -1. The button's number is its index among the children.
        const auto *button = dynamic_cast<const RowButtonAccessible *>(child);
        if (!button || !isValid() || !child->isValid() || child->parent() != this)
            return -1;
        return button->button();
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        // x and y are screen coordinates, as each button's rect is mapped to the screen; the first
        // button that contains the point is returned.
        for (int i = 0; i < childCount(); ++i) {
            QAccessibleInterface *button = child(i);
            if (button && button->rect().contains(x, y))
                return button;
        }
        return nullptr;
    }

    QString text(QAccessible::Text kind) const override
    {
        if (!isValid())
            return {};
        switch (kind) {
        case QAccessible::Name:
            return m_list->entries()->title(m_row);
        case QAccessible::Description:
            return m_list->entries()->detail(m_row);
        default:
            return {};
        }
    }
    QRect rect() const override
    {
        // The row's rectangle is the visual rectangle of its first column, moved from the viewport
        // to the screen.
        return isValid() ? onScreen(m_list, m_list->visualRect(m_list->entries()->index(m_row, 0))) : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.invisible = !m_list->isVisible();
        state.offscreen = offscreen(m_list, m_list->visualRect(m_list->entries()->index(m_row, 0)));
        return state;
    }
};

// The list: its name and the focused button's description as the widget
// has them, its entries as children.
class ListAccessible final : public QAccessibleWidget {
public:
    explicit ListAccessible(ProtectedFilesList *list)
        : QAccessibleWidget(list, QAccessible::List)
    {
    }

    // The registered row and button interfaces are deleted along with the list's.
    ~ListAccessible() override { forget(); }

    int childCount() const override { return isValid() ? list()->entries()->rowCount() : 0; }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // The lambda reads m_generation only when it is called, after cached has brought it up to
        // date, so a new row carries the current generation.
        return cached(m_rows, index, [&] { return new RowAccessible(list(), index, m_generation); });
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const auto *row = dynamic_cast<const RowAccessible *>(child);
        // The same test as for buttons: a row of replaced entries, or one not cached by this list,
        // gives -1.
        if (!row || !child->isValid() || child->parent() != this)
            return -1;
        return row->row();
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        if (!isValid())
            return nullptr;
        // The screen point is mapped into the viewport before the list is asked which entry lies
        // under it; where there is none, there is no child.
        const QModelIndex index = list()->indexAt(list()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }
    QAccessibleInterface *focusChild() const override
    {
        // A button has focus only while the list has keyboard focus and a row's button is marked;
        // a row below 0 means none is marked.
        if (!isValid() || !list()->hasFocus())
            return nullptr;
        const ProtectedFilesDelegate::RowButton focused = list()->focusedButton();
        return focused.row >= 0 ? button(focused.row, focused.button) : nullptr;
    }

    QAccessibleInterface *button(int row, int button) const
    {
        // Both buttons of each row share one hash: row 3's second button has key 7.
        if (row < 0 || row >= childCount() || button < 0 || button > 1)
            return nullptr;
        return cached(
            m_buttons, row * 2 + button, [&] { return new RowButtonAccessible(list(), row, button, m_generation); });
    }

private:
    ProtectedFilesList *list() const { return static_cast<ProtectedFilesList *>(widget()); }

    // The interfaces of the rows and buttons live as long as the entries
    // they were made for; a new set of entries starts afresh.
    template <typename Make> QAccessibleInterface *cached(QHash<int, QAccessible::Id> &cache, int key, Make make) const
    {
        // When the entries are new, every interface made for the old ones is deleted before
        // anything is looked up, and the new generation is taken so new parts are made for the
        // current entries.
        if (list()->entriesGeneration() != m_generation) {
            forget();
            m_generation = list()->entriesGeneration();
        }
        const auto found = cache.constFind(key);
        // A cached id gives back the same interface, so the pointers compared in indexOfChild and
        // parent() stay equal for as long as the entries last.
        if (found != cache.constEnd())
            return QAccessible::accessibleInterface(*found);
        QAccessibleInterface *made = make();
        // Once registered, the interface belongs to QAccessible, and forget deletes it through its
        // id.
        cache.insert(key, QAccessible::registerAccessibleInterface(made));
        return made;
    }

    void forget() const
    {
        // Declared const so that cached, called from const lookups, can clear the mutable caches.
        for (QAccessible::Id id : std::as_const(m_rows))
            QAccessible::deleteAccessibleInterface(id);
        for (QAccessible::Id id : std::as_const(m_buttons))
            QAccessible::deleteAccessibleInterface(id);
        m_rows.clear();
        m_buttons.clear();
    }

    // Ids of row interfaces by row, and of button interfaces by row * 2 + button.
    mutable QHash<int, QAccessible::Id> m_rows;
    mutable QHash<int, QAccessible::Id> m_buttons;
    // The entries generation that the cached interfaces were made for.
    mutable quint64 m_generation = 0;
};

ListAccessible *listInterfaceOf(ProtectedFilesList *list)
{
    // The list's interface comes from QAccessible, which made it through the factory; dynamic_cast
    // yields null if it is of another kind, and a null list gives null.
    return list ? dynamic_cast<ListAccessible *>(QAccessible::queryAccessibleInterface(list)) : nullptr;
}

QAccessibleInterface *RowButtonAccessible::parent() const
{
    ListAccessible *owner = listInterfaceOf(m_list);
    // The parent is the row interface from the list's cache rather than a new one, so it is the
    // same object the list hands out as its child.
    return owner && isValid() ? owner->child(m_row) : nullptr;
}

QAccessibleInterface *RowAccessible::parent() const
{
    return listInterfaceOf(m_list);
}

QAccessibleInterface *RowAccessible::child(int index) const
{
    ListAccessible *owner = listInterfaceOf(m_list);
    // Children also come from the list's cache, keyed by this row and the index.
    return owner && isValid() ? owner->button(m_row, index) : nullptr;
}

} // namespace

QAccessibleInterface *protectedFilesListInterface(const QString &className, QObject *object)
{
    // Only an object whose class name is exactly ProtectedFilesList's gets a ListAccessible; any
    // other object is left to other factories.
    if (object && object->isWidgetType()
        && className == QLatin1String(ProtectedFilesList::staticMetaObject.className()))
        return new ListAccessible(static_cast<ProtectedFilesList *>(object));
    return nullptr;
}

QAccessibleInterface *focusedRowButtonInterface(ProtectedFilesList *list)
{
    ListAccessible *owner = listInterfaceOf(list);
    // The list is read before the interface is checked, so list must not be null here. A row below
    // 0 means no button is focused.
    const ProtectedFilesDelegate::RowButton focused = list->focusedButton();
    return owner && focused.row >= 0 ? owner->button(focused.row, focused.button) : nullptr;
}

} // namespace holm
