/*
 * Stacks a headline-font title over a body label in a margin-free column; setTexts fills both
 * labels and the accessors read them back.
 */
#include "ui/TitledText.h"

#include "ui/ViewComponents.h"

#include <QLabel>
#include <QVBoxLayout>

namespace holm {

TitledText::TitledText(int spacing, QWidget *parent)
    : QWidget(parent), m_title(makeLabel(FontRole::headline, this)), m_body(makeLabel(FontRole::body, this))
{
    setSecondary(m_body);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    column->addWidget(m_title);
    column->addWidget(m_body);
}

void TitledText::setTexts(const QString &title, const QString &body)
{
    m_title->setText(title);
    m_body->setText(body);
}

QString TitledText::title() const
{
    return m_title->text();
}

QString TitledText::body() const
{
    return m_body->text();
}

} // namespace holm
