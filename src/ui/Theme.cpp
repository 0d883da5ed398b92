/*
 * Derives the window's colours and fonts from the application palette and font plus two fixed
 * tints, and supplies the focus-ring and contrast helpers the self-drawn controls use. Colour
 * helpers work on the 0..1 channel scale; vaultBlue and vaultTeal are built once, on first use,
 * and returned by reference.
 */
#include "ui/Theme.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QWidget>

#include <algorithm>

namespace holm {

QColor vaultColor(double green, double blue)
{
    return QColor::fromRgbF(0.20f, static_cast<float>(green), static_cast<float>(blue), 1.0f);
}

const QColor &vaultBlue()
{
    static const QColor color = vaultColor(0.45, 0.92);
    return color;
}

const QColor &vaultTeal()
{
    static const QColor color = vaultColor(0.72, 0.62);
    return color;
}

QLinearGradient vaultBackgroundGradient(const QRectF &rect, const QColor &windowBackground)
{
    // The gradient runs diagonally, from the top-left to the bottom-right of rect.
    QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
    QColor tint = vaultBlue();
    tint.setAlphaF(0.045f);
    // A stop at 4.5 % blue over the window colour: mix them, since the column
    // paints the gradient onto nothing.
    const auto mix = [&](float a, float b) { return a + (b - a) * tint.alphaF(); };
    // Each channel moves 4.5 % of the way toward blue. For a white window, red is 1.0 + (0.20 −
    // 1.0) × 0.045 ≈ 0.964. The result is opaque.
    QColor end = QColor::fromRgbF(mix(windowBackground.redF(), tint.redF()), mix(windowBackground.greenF(), tint.greenF()),
                                  mix(windowBackground.blueF(), tint.blueF()), 1.0f);
    gradient.setColorAt(0.0, windowBackground);
    gradient.setColorAt(1.0, end);
    return gradient;
}

QColor accentColor()
{
    return vaultBlue();
}

QColor secondaryColor(const QPalette &palette)
{
    QColor color = palette.color(QPalette::Active, QPalette::WindowText);
    // A palette is dark when its window lightness is below 0.5; there secondary text keeps 55 %
    // opacity, elsewhere 50 %.
    color.setAlphaF(isDarkPalette(palette) ? 0.55f : 0.5f);
    return color;
}

QColor adjustedBrightness(const QColor &color, double delta)
{
    const auto shift = [delta](float component) {
        // Each channel is clamped to 0..1, so 0.02 − 0.04 gives 0 rather than a negative value;
        // alpha is passed through unchanged.
        return static_cast<float>(std::clamp(static_cast<double>(component) + delta, 0.0, 1.0));
    };
    return QColor::fromRgbF(shift(color.redF()), shift(color.greenF()), shift(color.blueF()), color.alphaF());
}

bool isDarkPalette(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightnessF() < 0.5f;
}

QFont systemFont(int pixelSize, QFont::Weight weight)
{
    // Starting from the application font keeps the desktop's family; only the pixel size and
    // weight change.
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QFont roleFont(FontRole role)
{
    switch (role) {
    case FontRole::largeTitle:
        return systemFont(26);
    case FontRole::title2:
        return systemFont(17);
    case FontRole::title3:
        return systemFont(15);
    case FontRole::headline:
        return systemFont(13, QFont::Bold);
    case FontRole::body:
        return systemFont(13);
    case FontRole::caption:
        return systemFont(10);
    case FontRole::caption2:
        return systemFont(10);
    case FontRole::footnote:
        return systemFont(10);
    }
    // Reached only for a value outside the enum, which falls back to the body size.
    return systemFont(13);
}

void installWindowTint()
{
    QPalette tint;
    // A zero resolve mask marks every role as unset, so only the two roles set below count as
    // explicit and the rest come from the style's palette.
    tint.setResolveMask(0);
    tint.setColor(QPalette::Highlight, vaultBlue());
    tint.setColor(QPalette::Link, vaultBlue());
    QApplication::setPalette(tint);
}

bool showsFocusRing(const QWidget &widget)
{
    QStyleOption option;
    option.initFrom(&widget);
    // Both flags are required, so a control focused by a mouse click draws no ring.
    return (option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_KeyboardFocusChange);
}

void drawFocusRing(QPainter &painter, const QRectF &rect, qreal radius, const QPalette &palette)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(palette.color(QPalette::Active, QPalette::Highlight), 2));
    // Inset by 1 so the 2-pixel pen, which is centred on the path, stays inside rect.
    painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
    painter.restore();
}

bool prefersIncreasedContrast()
{
    // GNOME and most GTK desktops switch to a high-contrast theme by name;
    // Qt 6.4 has no contrast setting of its own.
    const QByteArray gtkTheme = qgetenv("GTK_THEME");
    if (gtkTheme.contains("HighContrast"))
        return true;
    // Otherwise the current style's name is checked for "contrast" in any letter case; with no
    // application or no style, the answer is false.
    return qApp && qApp->style() && qApp->style()->name().contains(QLatin1String("contrast"), Qt::CaseInsensitive);
}

} // namespace holm
