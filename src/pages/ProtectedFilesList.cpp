#include "pages/ProtectedFilesList.h"

#include "pages/ProtectedFilesAccessible.h"
#include "pages/ProtectedFilesModel.h"
#include "ui/StatusPlace.h"

#include <QAccessible>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScopedValueRollback>

namespace holm {

using RowButton = ProtectedFilesDelegate::RowButton;

ProtectedFilesList::ProtectedFilesList(ProtectedFilesModel *model, QWidget *parent)
    : QTableView(parent)
    , m_model(model)
    , m_delegate(new ProtectedFilesDelegate(this))
{
    static const bool accessible = [] {
        QAccessible::installFactory(protectedFilesListInterface);
        return true;
    }();
    Q_UNUSED(accessible);
    setObjectName(QStringLiteral("protectedFilesList"));
    setModel(model);
    setItemDelegate(m_delegate);
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setShowGrid(false);
    setWordWrap(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAutoScroll(false);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The rows lie on the card; the list has no ground of its own.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    QPalette clear = palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    setPalette(clear);

    updateRowHeight();
    connect(model, &QAbstractItemModel::modelReset, this, &ProtectedFilesList::entriesReset);
}

void ProtectedFilesList::updateRowHeight()
{
    m_rowHeight = m_delegate->rowHeight(this);
    verticalHeader()->setDefaultSectionSize(m_rowHeight);
    verticalHeader()->setMinimumSectionSize(m_rowHeight);
    updateGeometry();
}

void ProtectedFilesList::changeEvent(QEvent *event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateRowHeight();
}

void ProtectedFilesList::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    // The table would tell assistive technology of the new current cell by
    // its number among the table's cells, hidden headers counted, which our
    // list of entries reads as another entry. The list tells of the focused
    // button itself.
    QAbstractItemView::currentChanged(current, previous);
}

void ProtectedFilesList::paintEvent(QPaintEvent *event)
{
    // The list is as tall as all its rows and the detail column shows a part
    // of it. A paint that covers more than that part (the card's shadow draws
    // the whole card) still draws only the rows that can be seen.
    const QRegion visible = event->region() & viewport()->visibleRegion();
    if (visible == event->region()) {
        QTableView::paintEvent(event);
        return;
    }
    if (visible.isEmpty())
        return;
    QPaintEvent clipped(visible);
    QTableView::paintEvent(&clipped);
}

QSize ProtectedFilesList::sizeHint() const
{
    return QSize(400, m_model->rowCount() * m_rowHeight);
}

QSize ProtectedFilesList::minimumSizeHint() const
{
    return QSize(0, m_model->rowCount() * m_rowHeight);
}

QRect ProtectedFilesList::buttonRect(int row, int button) const
{
    if (row < 0 || row >= m_model->rowCount() || button < 0 || button > 1)
        return {};
    const QRect rowRect = visualRect(m_model->index(row, 0));
    return m_delegate->buttonRects(rowRect, m_model->buttonTitles(row), this)[button];
}

RowButton ProtectedFilesList::buttonAt(const QPoint &point) const
{
    const QModelIndex index = indexAt(point);
    if (!index.isValid())
        return {};
    for (int i = 0; i < 2; ++i) {
        if (buttonRect(index.row(), i).contains(point))
            return { index.row(), i };
    }
    return {};
}

void ProtectedFilesList::repaintRow(int row)
{
    if (row >= 0 && row < m_model->rowCount())
        viewport()->update(visualRect(m_model->index(row, 0)));
}

void ProtectedFilesList::setHovered(RowButton button)
{
    if (button == m_hovered)
        return;
    const int previous = m_hovered.row;
    m_hovered = button;
    m_delegate->setHovered(button);
    repaintRow(previous);
    repaintRow(button.row);
}

void ProtectedFilesList::setFocusedButton(int row, int button)
{
    const int rows = m_model->rowCount();
    if (rows == 0) {
        m_focus = {};
        m_focusId = {};
        m_delegate->setFocused(m_focus);
        return;
    }
    row = std::clamp(row, 0, rows - 1);
    button = std::clamp(button, 0, 1);
    const int previous = m_focus.row;
    m_focus = { row, button };
    m_focusId = m_model->recordId(row);
    m_delegate->setFocused(m_focus);
    setCurrentIndex(m_model->index(row, 0));
    repaintRow(previous);
    repaintRow(row);
    announceFocus();
}

void ProtectedFilesList::announceFocus()
{
    if (m_focus.row < 0)
        return;
    const QString subject = m_model->title(m_focus.row);
    const QString button = m_model->buttonTitles(m_focus.row)[m_focus.button];
    setAccessibleDescription(button + QStringLiteral(": ") + subject);
    if (!hasFocus())
        return;
    // The detail column scrolls, not the list: bring the row and a row's
    // height around it into its view, clear of a status standing at its foot.
    // A button the pointer chose is in view already; scrolling would move
    // the next row under the pointer.
    if (!m_focusByPointer) {
        const QPoint centre = buttonRect(m_focus.row, m_focus.button).center();
        bringIntoSight(viewport(),
            QRect(QPoint(centre.x(), centre.y() - m_rowHeight), QPoint(centre.x(), centre.y() + m_rowHeight)));
    }
    QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
    if (!m_focusEntering)
        tellFocusedButton();
}

void ProtectedFilesList::tellFocusedButton()
{
    if (!QAccessible::isActive() || !hasFocus())
        return;
    if (QAccessibleInterface *button = focusedRowButtonInterface(this)) {
        QAccessibleEvent focus(button, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }
}

void ProtectedFilesList::pressButton(int row, int button)
{
    if (row < 0 || row >= m_model->rowCount() || button < 0 || button > 1)
        return;
    Q_EMIT buttonClicked(row, button);
}

void ProtectedFilesList::entriesReset()
{
    ++m_generation;
    if (QAccessible::isActive()) {
        QAccessibleEvent reordered(this, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&reordered);
    }
    m_hovered = m_pressed = {};
    m_delegate->setHovered({});
    m_delegate->setPressed({});
    // The keyboard stays on the same entry when others come or go.
    const int rows = m_model->rowCount();
    int row = m_model->rowOf(m_focusId);
    if (row < 0)
        row = std::min(m_focus.row, rows - 1);
    updateGeometry();
    if (rows == 0 || row < 0) {
        m_focus = {};
        m_focusId = {};
        m_delegate->setFocused({});
        return;
    }
    m_focus = { row, std::max(m_focus.button, 0) };
    m_focusId = m_model->recordId(row);
    m_delegate->setFocused(m_focus);
    setCurrentIndex(m_model->index(row, 0));
}

bool ProtectedFilesList::focusNextPrevChild(bool next)
{
    const int rows = m_model->rowCount();
    if (hasFocus() && rows > 0 && m_focus.row >= 0) {
        int row = m_focus.row;
        int button = m_focus.button + (next ? 1 : -1);
        if (button > 1) {
            button = 0;
            ++row;
        } else if (button < 0) {
            button = 1;
            --row;
        }
        if (row >= 0 && row < rows) {
            setFocusedButton(row, button);
            return true;
        }
    }
    return QWidget::focusNextPrevChild(next);
}

void ProtectedFilesList::focusInEvent(QFocusEvent *event)
{
    QTableView::focusInEvent(event);
    const int rows = m_model->rowCount();
    if (rows == 0)
        return;
    // Entering by Tab lands on the first button, by Shift+Tab on the last.
    // A click gives the list the focus before the list sees the press that
    // chooses the button: until then the focus stays where it is, not
    // brought into view.
    {
        const QScopedValueRollback entering(m_focusEntering, true);
        const QScopedValueRollback byPointer(
            m_focusByPointer, m_focusByPointer || event->reason() == Qt::MouseFocusReason);
        if (event->reason() == Qt::TabFocusReason)
            setFocusedButton(0, 0);
        else if (event->reason() == Qt::BacktabFocusReason)
            setFocusedButton(rows - 1, 1);
        else if (m_focus.row < 0)
            setFocusedButton(0, 0);
        else
            setFocusedButton(m_focus.row, m_focus.button);
    }
    // Qt tells assistive technology that the list has the focus only after
    // this handler; the button is told after that, so a screen reader ends on
    // the button the keyboard is on, not on the list.
    QMetaObject::invokeMethod(this, &ProtectedFilesList::tellFocusedButton, Qt::QueuedConnection);
}

void ProtectedFilesList::focusOutEvent(QFocusEvent *event)
{
    QTableView::focusOutEvent(event);
    repaintRow(m_focus.row);
}

void ProtectedFilesList::keyPressEvent(QKeyEvent *event)
{
    const int rows = m_model->rowCount();
    if (rows == 0 || m_focus.row < 0) {
        QTableView::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (!event->isAutoRepeat())
            Q_EMIT buttonClicked(m_focus.row, m_focus.button);
        event->accept();
        return;
    case Qt::Key_Left:
        setFocusedButton(m_focus.row, 0);
        break;
    case Qt::Key_Right:
        setFocusedButton(m_focus.row, 1);
        break;
    case Qt::Key_Up:
        setFocusedButton(m_focus.row - 1, m_focus.button);
        break;
    case Qt::Key_Down:
        setFocusedButton(m_focus.row + 1, m_focus.button);
        break;
    case Qt::Key_Home:
        setFocusedButton(0, m_focus.button);
        break;
    case Qt::Key_End:
        setFocusedButton(rows - 1, m_focus.button);
        break;
    default:
        // Page keys and the rest go to the detail column.
        event->ignore();
        return;
    }
    event->accept();
}

void ProtectedFilesList::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const RowButton hit = buttonAt(event->position().toPoint());
    m_pressed = hit;
    m_delegate->setPressed(hit);
    setHovered(hit);
    if (hit.row >= 0) {
        const QScopedValueRollback byPointer(m_focusByPointer, true);
        setFocusedButton(hit.row, hit.button);
        setFocus(Qt::MouseFocusReason);
    }
    event->accept();
}

void ProtectedFilesList::mouseMoveEvent(QMouseEvent *event)
{
    setHovered(buttonAt(event->position().toPoint()));
    event->accept();
}

void ProtectedFilesList::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const RowButton hit = buttonAt(event->position().toPoint());
    const RowButton pressed = m_pressed;
    m_pressed = {};
    m_delegate->setPressed({});
    repaintRow(pressed.row);
    event->accept();
    if (pressed.row >= 0 && hit == pressed)
        Q_EMIT buttonClicked(hit.row, hit.button);
}

void ProtectedFilesList::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A second click on a button is a second press, as on a push button.
    mousePressEvent(event);
}

void ProtectedFilesList::leaveEvent(QEvent *event)
{
    setHovered({});
    QTableView::leaveEvent(event);
}

void ProtectedFilesList::wheelEvent(QWheelEvent *event)
{
    // The list never scrolls by itself; the detail column around it does.
    event->ignore();
}

} // namespace holm
