/*
 * Paints each row of the protected files list and gives the list view the geometry it uses to find
 * which button a point is on. buttonRects lays the two push buttons out from the row's trailing
 * edge inwards, and textLines gives the title and caption the space left of the first button.
 * paint, helpEvent and sizeHint all take their geometry from these same helpers, so drawing,
 * tooltips and hit testing agree. Hover, press and focus are set from outside through the
 * RowButton fields and only read while painting, so the caller must repaint the row after a
 * change.
 */
#include "pages/ProtectedFilesDelegate.h"

#include "pages/ProtectedFilesModel.h"
#include "ui/CutTextToolTip.h"
#include "ui/Theme.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

namespace holm {

namespace {

// Without a widget, measuring and drawing fall back to the application style.
QStyle *styleOf(const QWidget *widget)
{
    return widget ? widget->style() : QApplication::style();
}

} // namespace

// Used both to measure and to draw a button, so sizes match what is painted; the metrics come from
// the body font, the same font paint sets before drawControl.
QStyleOptionButton ProtectedFilesDelegate::buttonOption(const QString &title, const QWidget *widget) const
{
    QStyleOptionButton option;
    if (widget)
        option.initFrom(widget);
    option.state = QStyle::State_Enabled | QStyle::State_Raised;
    option.features = QStyleOptionButton::None;
    option.text = title;
    option.fontMetrics = QFontMetrics(roleFont(FontRole::body));
    return option;
}

// The taller of the two text lines and a button measured on a sample label, plus padding above and
// below and one pixel for the divider. For example, a headline of 20 and a caption of 16 with 4
// spacing give 40, and a 30-high button loses, so 40 + 20 + 1 = 61.
int ProtectedFilesDelegate::rowHeight(const QWidget *widget) const
{
    const int text = QFontMetrics(roleFont(FontRole::headline)).height() + lineSpacing
        + QFontMetrics(roleFont(FontRole::caption)).height();
    const QStyleOptionButton option = buttonOption(QStringLiteral("Ag"), widget);
    const QSize button = styleOf(widget)->sizeFromContents(QStyle::CT_PushButton, &option,
        QSize(option.fontMetrics.horizontalAdvance(option.text), option.fontMetrics.height()), widget);
    return std::max(text, button.height()) + 2 * verticalPadding + 1;
}

std::array<QRect, 2> ProtectedFilesDelegate::buttonRects(
    const QRect &rowRect, const std::array<QString, 2> &titles, const QWidget *widget) const
{
    std::array<QRect, 2> rects;
    // One past right(), since QRect::right() is left + width - 1.
    int right = rowRect.right() + 1;
    // The divider's pixel is left out, so buttons centre in the space above it.
    const int contentHeight = rowRect.height() - 1;
    // Runs from the trailing button inwards: button 1 sits at the edge, and button 0 sits
    // buttonSpacing to its left.
    for (int i = 1; i >= 0; --i) {
        const QStyleOptionButton option = buttonOption(titles[i], widget);
        const QSize contents(option.fontMetrics.horizontalAdvance(titles[i]), option.fontMetrics.height());
        QSize size = styleOf(widget)->sizeFromContents(QStyle::CT_PushButton, &option, contents, widget);
        // Room around the label, as the desktop's regular push buttons have.
        size.setWidth(std::max(size.width(), contents.width() + 28));
        // For example, with a 61-high row (60 of content) and a 30-high button, the button starts
        // 15 below the row's top.
        const int top = rowRect.top() + (contentHeight - size.height()) / 2;
        rects[i] = QRect(QPoint(right - size.width(), top), size);
        right = rects[i].left() - buttonSpacing;
    }
    return rects;
}

ProtectedFilesDelegate::TextLines ProtectedFilesDelegate::textLines(
    const QRect &rowRect, const std::array<QRect, 2> &buttons) const
{
    const int nameHeight = QFontMetrics(roleFont(FontRole::headline)).height();
    const int detailHeight = QFontMetrics(roleFont(FontRole::caption)).height();
    // Clamped at zero so a very narrow row gives empty text rectangles, not negative widths.
    const int width = std::max(0, buttons[0].left() - textToButtons - rowRect.left());
    // Both lines together are centred in the row above the divider, in the same way rowHeight
    // stacks them.
    const int top = rowRect.top() + (rowRect.height() - 1 - (nameHeight + lineSpacing + detailHeight)) / 2;
    return { QRect(rowRect.left(), top, width, nameHeight),
        QRect(rowRect.left(), top + nameHeight + lineSpacing, width, detailHeight) };
}

void ProtectedFilesDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QWidget *widget = option.widget;
    const auto *model = qobject_cast<const ProtectedFilesModel *>(index.model());
    // Any model that is not a ProtectedFilesModel draws nothing.
    if (!model)
        return;
    const int row = index.row();
    const QRect rect = option.rect;
    const std::array<QString, 2> titles = model->buttonTitles(row);
    const std::array<QRect, 2> buttons = buttonRects(rect, titles, widget);

    painter->save();
    const QPalette &palette = option.palette;

    // The two lines, cut short before the buttons.
    const TextLines lines = textLines(rect, buttons);
    const QFont headline = roleFont(FontRole::headline);
    const QFont caption = roleFont(FontRole::caption);
    painter->setFont(headline);
    painter->setPen(palette.color(QPalette::WindowText));
    painter->drawText(lines.name, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(headline).elidedText(model->title(row), Qt::ElideRight, lines.name.width()));
    painter->setFont(caption);
    painter->setPen(secondaryColor(palette));
    painter->drawText(lines.detail, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(caption).elidedText(model->detail(row), Qt::ElideRight, lines.detail.width()));

    // The buttons, in the desktop's own push-button look.
    QStyle *style = styleOf(widget);
    const bool viewHasFocus = widget && widget->hasFocus();
    for (int i = 0; i < 2; ++i) {
        QStyleOptionButton button = buttonOption(titles[i], widget);
        button.rect = buttons[i];
        button.palette = palette;
        const RowButton self { row, i };
        if (m_hovered == self)
            button.state |= QStyle::State_MouseOver;
        // Sunken only while the pointer is still over the pressed button, so dragging off it shows
        // the button raised again.
        if (m_pressed == self && m_hovered == self) {
            button.state |= QStyle::State_Sunken;
            button.state &= ~QStyle::State_Raised;
        }
        // The focused button shows its ring only while the view itself has focus.
        if (viewHasFocus && m_focused == self)
            button.state |= QStyle::State_HasFocus;
        painter->setFont(roleFont(FontRole::body));
        style->drawControl(QStyle::CE_PushButton, &button, painter, widget);
        if (button.state & QStyle::State_HasFocus) {
            // A clear ring in the window tint: the style's own focus frame is faint.
            QPen ring(accentColor(), 2);
            painter->setPen(ring);
            painter->setBrush(Qt::NoBrush);
            painter->setRenderHint(QPainter::Antialiasing);
            // Inset by half a pixel to place the 2-pixel pen over the button's edge, with 4-pixel
            // rounded corners.
            painter->drawRoundedRect(QRectF(buttons[i]).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
            painter->setRenderHint(QPainter::Antialiasing, false);
        }
    }

    // The divider under the row.
    QColor divider = palette.color(QPalette::WindowText);
    divider.setAlphaF(0.12f);
    // Drawn on the row's last pixel, which rowHeight reserves with its + 1.
    painter->fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), divider);
    painter->restore();
}

bool ProtectedFilesDelegate::helpEvent(
    QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const auto *model = qobject_cast<const ProtectedFilesModel *>(index.model());
    if (event && event->type() == QEvent::ToolTip && model) {
        const int row = index.row();
        // Recomputes the same layout as paint, so the width tested is the width the name was
        // elided to.
        const TextLines lines
            = textLines(option.rect, buttonRects(option.rect, model->buttonTitles(row), option.widget));
        if (showToolTipWhenCut(event, model->title(row), lines.name.width(), lines.name | lines.detail,
                QFontMetrics(roleFont(FontRole::headline)), view->viewport()))
            return true;
    }
    // When the model is not a ProtectedFilesModel, the event is not a tooltip or
    // showToolTipWhenCut declines it, the base delegate handles it.
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

QSize ProtectedFilesDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // Every row takes the view's width and the one shared height.
    return QSize(option.rect.width(), rowHeight(option.widget));
}

} // namespace holm
