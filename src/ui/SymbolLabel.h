#pragma once

#include <QColor>
#include <QWidget>

class QLabel;

namespace holm {

// A symbol followed by a text on one line, the pair the pages call a label.
class SymbolLabel final : public QWidget {
    Q_OBJECT
public:
    SymbolLabel(const QFont &font, const QString &symbol, QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const;
    void setSymbol(const QString &symbol);
    QString symbol() const { return m_symbol; }
    // Symbol colour; the text keeps the label's text colour. Default: the text colour.
    void setSymbolColor(const QColor &color);
    // Lets the reader select and copy the text.
    void setTextSelectable(bool selectable);

protected:
    void changeEvent(QEvent *event) override;

private:
    void refreshIcon();

    QLabel *m_icon;
    QLabel *m_text;
    QString m_symbol;
    QColor m_symbolColor;
};

} // namespace holm
