#pragma once

#include <QStyledItemDelegate>

#include <array>

class QStyleOptionButton;

namespace holm {

// Draws one entry of the protected files list: the name in the headline
// font, the caption under it, the two row buttons at the trailing edge and
// the divider below. The buttons are drawn, not widgets, so a list of many
// thousand entries draws only what shows; the list view does the clicks with
// the geometry this class gives.
class ProtectedFilesDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int verticalPadding = 10;
    static constexpr int lineSpacing = 4;
    static constexpr int buttonSpacing = 8;
    static constexpr int textToButtons = 16;

    // A button of a row: its row and 0 or 1; row -1 is none.
    struct RowButton {
        int row = -1;
        int button = -1;
        bool operator==(const RowButton &) const = default;
    };

    using QStyledItemDelegate::QStyledItemDelegate;

    // Every row is this high; the divider is its last pixel.
    int rowHeight(const QWidget *widget) const;
    // The two buttons of a row drawn in rowRect, trailing-aligned.
    std::array<QRect, 2> buttonRects(
        const QRect &rowRect, const std::array<QString, 2> &titles, const QWidget *widget) const;

    void setHovered(RowButton button) { m_hovered = button; }
    void setPressed(RowButton button) { m_pressed = button; }
    // The button that takes Return and Space; drawn with a focus frame while the list has focus.
    void setFocused(RowButton button) { m_focused = button; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Over a name cut short before the buttons, the tooltip shows it whole.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;

private:
    // Where a row's two lines go: the space left of its buttons.
    struct TextLines {
        QRect name;
        QRect detail;
    };
    TextLines textLines(const QRect &rowRect, const std::array<QRect, 2> &buttons) const;
    QStyleOptionButton buttonOption(const QString &title, const QWidget *widget) const;

    RowButton m_hovered;
    RowButton m_pressed;
    RowButton m_focused;
};

} // namespace holm
