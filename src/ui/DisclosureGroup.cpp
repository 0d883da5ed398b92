#include "ui/DisclosureGroup.h"

#include "ui/Theme.h"

#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace holm {

namespace {

// The borderless toggle draws no focus frame of its own; it gets the ring
// the window's other controls show.
class DisclosureToggle final : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QToolButton::paintEvent(event);
        if (showsFocusRing(*this)) {
            QPainter painter(this);
            drawFocusRing(painter, QRectF(rect()), 4, palette());
        }
    }
};

} // namespace

DisclosureGroup::DisclosureGroup(QWidget *parent)
    : QWidget(parent), m_toggle(new DisclosureToggle(this)), m_column(new QVBoxLayout(this))
{
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_toggle->setCheckable(true);
    m_toggle->setChecked(false);
    m_toggle->setAutoRaise(true);
    m_toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toggle->setArrowType(Qt::RightArrow);
    m_toggle->setFont(roleFont(FontRole::body));
    m_toggle->setCursor(Qt::PointingHandCursor);
    m_toggle->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 2px 4px; }"));
    m_column->addWidget(m_toggle, 0, Qt::AlignLeft);
    connect(m_toggle, &QToolButton::toggled, this, &DisclosureGroup::setExpanded);
}

void DisclosureGroup::setTitle(const QString &title)
{
    m_toggle->setText(title);
}

QString DisclosureGroup::title() const
{
    return m_toggle->text();
}

void DisclosureGroup::setContent(QWidget *content)
{
    m_content = content;
    m_column->addWidget(content);
    content->setVisible(m_toggle->isChecked());
}

bool DisclosureGroup::isExpanded() const
{
    return m_toggle->isChecked();
}

void DisclosureGroup::setExpanded(bool expanded)
{
    if (m_toggle->isChecked() != expanded)
        m_toggle->setChecked(expanded);
    m_toggle->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    if (m_content)
        m_content->setVisible(expanded);
}

} // namespace holm
