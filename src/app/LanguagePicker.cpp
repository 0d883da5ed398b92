#include "app/LanguagePicker.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>

namespace holm {

namespace {

// A combo box to assistive technology: the name is the label, the value the
// chosen row, the one child the list of rows, and its actions open the list.
class LanguagePickerAccessible final : public QAccessibleWidget {
public:
    explicit LanguagePickerAccessible(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::ComboBox)
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        switch (kind) {
        case QAccessible::Name:
            return widget()->accessibleName();
        case QAccessible::Value:
            return picker()->currentText();
        default:
            return QAccessibleWidget::text(kind);
        }
    }

    int childCount() const override { return 1; }
    QAccessibleInterface *child(int index) const override
    {
        return index == 0 ? QAccessible::queryAccessibleInterface(picker()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && child->object() == picker()->view() ? 0 : -1;
    }

    QStringList actionNames() const override { return { showMenuAction(), pressAction() }; }
    void doAction(const QString &action) override
    {
        if (action != showMenuAction() && action != pressAction())
            return;
        if (picker()->view()->isVisible())
            picker()->hidePopup();
        else
            picker()->showPopup();
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QComboBox *picker() const { return static_cast<QComboBox *>(widget()); }
};

QAccessibleInterface *languagePickerInterface(const QString &className, QObject *object)
{
    if (object && object->isWidgetType() && className == QLatin1String(LanguagePicker::staticMetaObject.className()))
        return new LanguagePickerAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

LanguagePicker::LanguagePicker(QWidget *parent)
    : QComboBox(parent)
{
    static const bool installed = [] {
        QAccessible::installFactory(languagePickerInterface);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace holm
