#pragma once

#include <QColor>
#include <QFont>
#include <QLinearGradient>
#include <QPalette>
#include <QRectF>

class QPainter;
class QWidget;

namespace holm {

// The window's colours, gradient and fonts. Sizes are logical pixels, which
// on this desktop stand in for the points the layout is drawn in.

// An sRGB colour with red 0.20, the given green and blue, opacity 1.
QColor vaultColor(double green, double blue);
// Window tint: the header caption, the Home tiles, the accent of the pages.
const QColor &vaultBlue();
const QColor &vaultTeal();

// The detail column's background: the window colour to vaultBlue at 4.5 %,
// from the top-leading corner to the bottom-trailing corner of rect.
QLinearGradient vaultBackgroundGradient(const QRectF &rect, const QColor &windowBackground);

// The accent colour of symbols and step numbers: the window tint.
QColor accentColor();
// Secondary text: the palette's text colour at half strength.
QColor secondaryColor(const QPalette &palette);
// The colour with delta added to each of red, green and blue (0..1 scale).
QColor adjustedBrightness(const QColor &color, double delta);
bool isDarkPalette(const QPalette &palette);

// Text styles by role, in the sizes the layout is drawn with.
enum class FontRole { largeTitle, title2, title3, headline, body, caption, caption2, footnote };
QFont roleFont(FontRole role);
QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal);

// Makes vaultBlue the tint of every window of the application (selections,
// focus and links), so dialogs and pop-ups a window opens take it too. Only
// these roles are set: the others keep following the desktop's theme.
void installWindowTint();

// Whether a control draws its focus ring: it has the focus and the focus came
// from the keyboard, as the desktop's own controls do.
bool showsFocusRing(const QWidget &widget);
// The focus ring inside rect, in the tint, for controls that draw themselves.
void drawFocusRing(QPainter &painter, const QRectF &rect, qreal radius, const QPalette &palette);

// Whether the desktop asks for increased contrast (a high-contrast theme).
bool prefersIncreasedContrast();

} // namespace holm
