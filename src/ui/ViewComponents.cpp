#include "ui/ViewComponents.h"

#include <QLabel>

namespace holm {

QLabel *makeLabel(const QFont &font, QWidget *parent, bool wrap)
{
    auto *label = new QLabel(parent);
    label->setFont(font);
    label->setWordWrap(wrap);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QLabel *makeLabel(FontRole role, QWidget *parent, bool wrap)
{
    return makeLabel(roleFont(role), parent, wrap);
}

void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

void setSecondary(QWidget *widget)
{
    setTextColor(widget, secondaryColor(widget->palette()));
}

void setDisabledWhileBusy(QWidget *control, bool busy)
{
    // QWidget already ties enablement to the parent's: setEnabled(true) on a
    // child of a disabled widget keeps it disabled until the parent is enabled.
    control->setEnabled(!busy);
}

} // namespace holm
