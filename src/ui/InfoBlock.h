#pragma once

#include <QWidget>

class QLabel;

namespace holm {

class SymbolLabel;

// A titled value: the title with its symbol in the headline font, then the
// value in the title-3 font, bold, selectable for copying.
class InfoBlock final : public QWidget {
    Q_OBJECT
public:
    InfoBlock(const QString &symbol, QWidget *parent = nullptr);

    void setTexts(const QString &title, const QString &value);
    QString title() const;
    QString value() const;

private:
    SymbolLabel *m_title;
    QLabel *m_value;
};

} // namespace holm
