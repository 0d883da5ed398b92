/*
 * Builds the numbered step header: a fixed-size label that paints a pale accent disc behind its
 * centred number, beside a TitledText with 3 pixels between title and detail. The texts live only
 * in the child widgets, so number() reads back what setTexts last set.
 */
#include "ui/StepHeader.h"

#include "ui/TitledText.h"
#include "ui/ViewComponents.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace holm {

namespace {

// The number centred on its circle; the circle keeps its size whatever the number's width.
class StepNumber final : public QLabel {
public:
    explicit StepNumber(QWidget *parent)
        : QLabel(parent)
    {
        setFont(roleFont(FontRole::headline));
        setAlignment(Qt::AlignCenter);
        setFixedSize(StepHeader::circleSide, StepHeader::circleSide);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        {
            // The painter is scoped to this block so it is gone before QLabel::paintEvent opens
            // its own on the same widget; the disc goes down first and the number lands on top.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            QColor fill = accentColor();
            fill.setAlphaF(0.14f);
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawEllipse(QRectF(rect()));
        }
        QLabel::paintEvent(event);
    }
};

} // namespace

StepHeader::StepHeader(QWidget *parent)
    : QWidget(parent), m_number(new StepNumber(this)), m_text(new TitledText(3, this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // Both children align to the top, so a multi-line detail leaves the circle level with the
    // title.
    row->addWidget(m_number, 0, Qt::AlignTop);
    row->addWidget(m_text, 1, Qt::AlignTop);
}

void StepHeader::setTexts(const QString &number, const QString &title, const QString &detail)
{
    m_number->setText(number);
    m_text->setTexts(title, detail);
}

QString StepHeader::number() const
{
    return m_number->text();
}

} // namespace holm
