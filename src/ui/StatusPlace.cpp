#include "ui/StatusPlace.h"

#include "ui/Theme.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>

namespace holm {

namespace {

// The child of a status line that lives while the line keeps its place.
const char *const kKeeper = "statusPlaceKeeper";
// The copy of a status line at the foot of its scroll view.
const char *const kCopy = "statusInSight";

QScrollArea *scrollAreaAround(QWidget *widget)
{
    for (QWidget *outer = widget->parentWidget(); outer; outer = outer->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(outer); area && area->widget())
            return area;
    }
    return nullptr;
}

void keepPlace(QWidget *status, bool keep)
{
    QSizePolicy policy = status->sizePolicy();
    if (policy.retainSizeWhenHidden() == keep)
        return;
    policy.setRetainSizeWhenHidden(keep);
    status->setSizePolicy(policy);
}

void releasePlace(QWidget *status)
{
    delete status->findChild<QObject *>(QLatin1String(kKeeper), Qt::FindDirectChildrenOnly);
    keepPlace(status, false);
}

// The part of the view's viewport that a copy at its foot leaves in sight.
QRect clearPartOf(QScrollArea *area);

// A picture of the status line in a strip across the foot of the view, on
// the window's ground, the line at its own distance from the view's edge.
// It takes the clicks that land on it, so a click there never reaches a
// control hidden under it; the wheel passes on to the view.
class StatusCopy final : public QWidget {
public:
    static constexpr int padding = 10;

    StatusCopy(QWidget *status, QScrollArea *area)
        : QWidget(area)
        , m_status(status)
        , m_area(area)
    {
        setObjectName(QLatin1String(kCopy));
        setFocusPolicy(Qt::NoFocus);
        status->installEventFilter(this);
        area->viewport()->installEventFilter(this);
        // The focus comes to a control as an event to that control alone.
        qApp->installEventFilter(this);
        connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &StatusCopy::placeLater);
    }

    QWidget *status() const { return m_status; }

    // Once the layouts that move the line have done so.
    void placeLater()
    {
        if (m_placing)
            return;
        m_placing = true;
        QMetaObject::invokeMethod(this, &StatusCopy::place, Qt::QueuedConnection);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Hide:
            // A minimised window hides its widgets by the window system's
            // word; the line is still shown and the copy comes back with it.
            if (watched == m_status && !event->spontaneous())
                dismiss();
            break;
        case QEvent::FocusIn:
            clearFocusLater(watched, static_cast<QFocusEvent *>(event)->reason());
            break;
        case QEvent::Move:
        case QEvent::Resize:
            placeLater();
            break;
        default:
            break;
        }
        return QWidget::eventFilter(watched, event);
    }

    // The wheel over the strip scrolls the view, as over the page under it.
    // The scroll view reads the wheel only at its viewport.
    void wheelEvent(QWheelEvent *event) override
    {
        QWidget *viewport = m_area->viewport();
        QWheelEvent passed(viewport->mapFromGlobal(event->globalPosition()), event->globalPosition(),
            event->pixelDelta(), event->angleDelta(), event->buttons(), event->modifiers(), event->phase(),
            event->inverted(), event->source());
        QCoreApplication::sendEvent(viewport, &passed);
        event->setAccepted(passed.isAccepted());
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Window));
        QColor edge = secondaryColor(palette());
        edge.setAlphaF(edge.alphaF() * 0.35f);
        painter.fillRect(QRect(0, 0, width(), 1), edge);
        painter.drawPixmap(m_left, padding, m_picture);
    }

private:
    // A control of the page that the keyboard or the program gives the
    // focus under the strip is brought clear of it once the view has brought
    // it into view its own way. One the pointer gave the focus stays where it is:
    // the click was on it, and moving it would move what is under the pointer.
    void clearFocusLater(QObject *watched, Qt::FocusReason reason)
    {
        if (reason == Qt::MouseFocusReason || reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason
            || !watched->isWidgetType() || !isVisible())
            return;
        auto *widget = static_cast<QWidget *>(watched);
        if (!m_area->widget() || !m_area->widget()->isAncestorOf(widget))
            return;
        QMetaObject::invokeMethod(
            this,
            [this, control = QPointer<QWidget>(widget)] {
                if (!control || !control->hasFocus() || !isVisible())
                    return;
                const QRect focus = focusRectOf(control);
                const QRect inView(control->mapTo(m_area->viewport(), focus.topLeft()), focus.size());
                const QRect under(geometry().topLeft() - m_area->viewport()->pos(), size());
                if (inView.intersects(under))
                    bringIntoSight(control, focus);
            },
            Qt::QueuedConnection);
    }

    // What of the control has the focus, as the scroll view judges it when
    // it brings a control into view: the control's own focus rectangle, or
    // the whole control.
    static QRect focusRectOf(QWidget *control)
    {
        const QRect own = control->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const QRect plain = control->QWidget::inputMethodQuery(Qt::ImCursorRectangle).toRect();
        return own != plain && own.isValid() ? own : control->rect();
    }

    void place()
    {
        m_placing = false;
        if (!m_status || !m_status->isVisible() || !m_area->isVisible()) {
            dismiss();
            return;
        }
        for (QWidget *level = m_status->parentWidget(); level && level != m_area->viewport();
             level = level->parentWidget()) {
            if (QLayout *layout = level->layout())
                layout->activate();
        }
        QEvent fit(QEvent::LayoutRequest);
        QCoreApplication::sendEvent(m_area, &fit);
        QWidget *viewport = m_area->viewport();
        const QRect line(m_status->mapTo(viewport, QPoint(0, 0)), m_status->size());
        // Once the user has the line itself in view, the copy has done its part.
        if (viewport->rect().contains(line)) {
            dismiss();
            return;
        }
        m_picture = m_status->grab();
        m_left = line.left();
        const QRect view = viewport->geometry();
        const int height = std::min(line.height() + 2 * padding, view.height());
        setGeometry(view.left(), view.bottom() + 1 - height, view.width(), height);
        // Read by what it shows, should assistive technology come across it.
        const auto *label = qobject_cast<const QLabel *>(m_status.data());
        setAccessibleName(label ? label->text() : m_status->accessibleName());
        show();
        raise();
        update();
    }

    void dismiss()
    {
        hide();
        setParent(nullptr);
        deleteLater();
    }

    QPointer<QWidget> m_status;
    QScrollArea *m_area;
    QPixmap m_picture;
    int m_left = 0;
    bool m_placing = false;
};

StatusCopy *copyOf(QWidget *status)
{
    QScrollArea *area = scrollAreaAround(status);
    if (!area)
        return nullptr;
    auto *copy = area->findChild<StatusCopy *>(QLatin1String(kCopy), Qt::FindDirectChildrenOnly);
    return copy && copy->status() == status ? copy : nullptr;
}

} // namespace

void setStatusShown(QWidget *status, bool shown)
{
    if (shown) {
        releasePlace(status);
        status->setVisible(true);
        if (StatusCopy *copy = copyOf(status))
            copy->placeLater();
        return;
    }
    if (status->isHidden())
        return;
    QScrollArea *area = scrollAreaAround(status);
    if (area && status->isVisible() && area->verticalScrollBar()->value() > 0) {
        releasePlace(status);
        keepPlace(status, true);
        // The scroll bar reports the user's scrolling (wheel, keys, the bar
        // itself) as actions; the program's scrolling sets its value only.
        auto *keeper = new QObject(status);
        keeper->setObjectName(QLatin1String(kKeeper));
        QObject::connect(area->verticalScrollBar(), &QAbstractSlider::actionTriggered, keeper,
            [line = QPointer<QWidget>(status), keeper] {
                // Not deleted inside its own call.
                keeper->setParent(nullptr);
                keeper->deleteLater();
                if (line)
                    keepPlace(line, false);
            });
    }
    status->setVisible(false);
}

void keepStatusInSight(QWidget *status)
{
    if (!status || !status->isVisible())
        return;
    QScrollArea *area = scrollAreaAround(status);
    if (!area)
        return;
    StatusCopy *copy = copyOf(status);
    if (!copy) {
        // One foot to a view: the newest status takes it.
        delete area->findChild<StatusCopy *>(QLatin1String(kCopy), Qt::FindDirectChildrenOnly);
        copy = new StatusCopy(status, area);
        copy->hide();
    }
    copy->placeLater();
}

QWidget *statusCopy(QWidget *status)
{
    return status ? copyOf(status) : nullptr;
}

namespace {

QRect clearPartOf(QScrollArea *area)
{
    QRect clear = area->viewport()->rect();
    const auto *copy = area->findChild<StatusCopy *>(QLatin1String(kCopy), Qt::FindDirectChildrenOnly);
    if (copy && copy->isVisible())
        clear.setBottom(std::min(clear.bottom(), copy->geometry().top() - area->viewport()->y() - 1));
    return clear;
}

} // namespace

void bringIntoSight(QWidget *widget, const QRect &rect)
{
    QScrollArea *area = widget ? scrollAreaAround(widget) : nullptr;
    if (!area)
        return;
    const QRect clear = clearPartOf(area);
    const QRect target(widget->mapTo(area->viewport(), rect.topLeft()), rect.size());
    QScrollBar *bar = area->verticalScrollBar();
    // The top wins over the bottom when the rectangle is taller than what is clear.
    int by = 0;
    if (target.bottom() > clear.bottom())
        by = target.bottom() - clear.bottom();
    if (target.top() - by < clear.top())
        by = target.top() - clear.top();
    if (by != 0)
        bar->setValue(bar->value() + by);
}

} // namespace holm
