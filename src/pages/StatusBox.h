#pragma once

#include <QWidget>

class QLabel;

namespace holm {

class SymbolLabel;

// The status line at the foot of the transfer and judgment pages: a
// selectable text (with a symbol when given) padded 16 on a faint accent
// fill in a rounded rectangle of radius 14, across the full width.
class StatusBox final : public QWidget {
    Q_OBJECT
public:
    static constexpr int padding = 16;
    static constexpr qreal cornerRadius = 14;

    // symbol: a symbol name, or empty for the text alone.
    explicit StatusBox(const QString &symbol, QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const;
    QLabel *textLabel() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_icon = nullptr;
    QLabel *m_text;
};

} // namespace holm
