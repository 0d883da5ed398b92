#pragma once

#include <QWidget>

class QToolButton;
class QVBoxLayout;

namespace holm {

// A titled group whose content folds away; folded when first shown. The
// folded state lives as long as the widget and is not stored anywhere.
class DisclosureGroup final : public QWidget {
    Q_OBJECT
public:
    explicit DisclosureGroup(QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const;
    // The content widget; the group shows it when unfolded.
    void setContent(QWidget *content);
    bool isExpanded() const;
    void setExpanded(bool expanded);
    QToolButton *toggle() const { return m_toggle; }

private:
    QToolButton *m_toggle;
    QVBoxLayout *m_column;
    QWidget *m_content = nullptr;
};

} // namespace holm
