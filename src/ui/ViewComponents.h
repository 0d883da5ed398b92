#pragma once

#include "ui/Theme.h"

class QLabel;
class QWidget;

namespace holm {

// A label in a font role; wrapped text by default, since most page texts are sentences.
QLabel *makeLabel(FontRole role, QWidget *parent = nullptr, bool wrap = true);
QLabel *makeLabel(const QFont &font, QWidget *parent = nullptr, bool wrap = true);
// Draws the label's text in the secondary colour.
void setSecondary(QWidget *widget);
void setTextColor(QWidget *widget, const QColor &color);

// A control given a busy flag is enabled only while the flag is false and
// its surroundings enable it; disabling it disables everything inside it.
void setDisabledWhileBusy(QWidget *control, bool busy);

} // namespace holm
