#include "pages/StatusBox.h"

#include "ui/AppIcons.h"
#include "ui/Theme.h"
#include "ui/ViewComponents.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace holm {

StatusBox::StatusBox(const QString &symbol, QWidget *parent)
    : QWidget(parent)
    , m_text(makeLabel(FontRole::body))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(padding, padding, padding, padding);
    row->setSpacing(8);
    const QIcon icon = symbol.isEmpty() ? QIcon() : AppIcons::symbol(symbol, palette().color(QPalette::WindowText));
    if (!icon.isNull()) {
        const int side = QFontMetrics(m_text->font()).height();
        m_icon = new QLabel;
        m_icon->setPixmap(icon.pixmap(QSize(side, side), devicePixelRatioF()));
        m_icon->setFixedSize(side, side);
        row->addWidget(m_icon, 0, Qt::AlignTop);
    }
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(m_text, 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void StatusBox::setText(const QString &text)
{
    m_text->setText(text);
    // Announced as a whole, the box is read by its text.
    setAccessibleName(text);
}

QString StatusBox::text() const
{
    return m_text->text();
}

void StatusBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    QColor fill = accentColor();
    fill.setAlphaF(0.08f);
    painter.fillPath(shape, fill);
}

} // namespace holm
