#include "ui/ViewComponents.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>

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

namespace {

// Keeps a widget's text in the secondary colour of the palette it inherits,
// so that a switch between light and dark themes while the window is open
// recolours it as well. It watches the parent too: a widget with a style
// sheet takes no palette from its parent and hears of no change itself.
class SecondaryText final : public QObject {
public:
    static QString name() { return QStringLiteral("holm-secondary-text"); }

    explicit SecondaryText(QWidget *widget)
        : QObject(widget)
        , m_widget(widget)
    {
        setObjectName(name());
        widget->installEventFilter(this);
        watchParent();
        apply();
    }

    void apply()
    {
        const QWidget *parent = m_widget->parentWidget();
        const QPalette inherited = parent ? parent->palette() : QApplication::palette(m_widget);
        // Our own change of the text colour comes back as a palette change;
        // it then finds the colour already right and changes nothing.
        setTextColor(m_widget, secondaryColor(inherited));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_widget && event->type() == QEvent::ParentChange) {
            watchParent();
            apply();
        } else if (event->type() == QEvent::PaletteChange) {
            apply();
        }
        return false;
    }

private:
    void watchParent()
    {
        if (m_parent)
            m_parent->removeEventFilter(this);
        m_parent = m_widget->parentWidget();
        if (m_parent)
            m_parent->installEventFilter(this);
    }

    QWidget *m_widget;
    QPointer<QWidget> m_parent;
};

} // namespace

void setSecondary(QWidget *widget)
{
    if (auto *existing = widget->findChild<QObject *>(SecondaryText::name(), Qt::FindDirectChildrenOnly))
        static_cast<SecondaryText *>(existing)->apply();
    else
        new SecondaryText(widget);
}

void setDisabledWhileBusy(QWidget *control, bool busy)
{
    // QWidget already ties enablement to the parent's: setEnabled(true) on a
    // child of a disabled widget keeps it disabled until the parent is enabled.
    control->setEnabled(!busy);
}

} // namespace holm
