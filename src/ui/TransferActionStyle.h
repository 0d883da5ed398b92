#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>

class QPainter;

namespace holm {

// The look of the transfer and judgment pages' action buttons, from three
// inputs: whether the action is the stronger main one (prominent), whether
// the button is enabled, and whether the desktop asks for increased contrast.
class TransferActionStyle {
public:
    enum class Contrast { standard, increased };

    static constexpr int fontPixelSize = 15;
    static constexpr int horizontalPadding = 18;
    static constexpr int verticalPadding = 12;
    static constexpr int minimumHeight = 48;
    static constexpr qreal cornerRadius = 12;
    // Room kept below the body for its shadow (offset 2, blur 3).
    static constexpr int shadowMargin = 4;

    TransferActionStyle(bool prominent, bool isEnabled, Contrast contrast);

    bool prominent() const { return m_prominent; }
    bool isEnabled() const { return m_isEnabled; }
    Contrast contrast() const { return m_contrast; }

    QColor foreground() const;
    QColor fill() const;
    QColor strokeColor() const;
    qreal strokeWidth() const;
    qreal shadowOpacity() const;
    // Added to each colour channel: -0.04 while pressed and enabled.
    double brightnessChange(bool pressed) const;
    static QFont font();

    // Paints the body (shadow, fill, stroke) into rect; the label is drawn by
    // the caller in foreground(pressed).
    void makeBody(QPainter &painter, const QRectF &rect, bool pressed) const;
    QColor foreground(bool pressed) const;

private:
    bool m_prominent;
    bool m_isEnabled;
    Contrast m_contrast;
};

} // namespace holm
