#pragma once

#include <QWidget>

class QVBoxLayout;

namespace holm {

// The card around a column of content: 22 of padding, a translucent light
// fill in a rounded rectangle (radius 20), a faint white edge and a soft
// shadow 8 below. The shadow lies outside the card and takes no room, so the
// spacing between cards is the layout's alone.
class MacVaultCardModifier final : public QWidget {
    Q_OBJECT
public:
    static constexpr int padding = 22;
    static constexpr qreal cornerRadius = 20;

    // The card's own column (leading) with the given spacing.
    explicit MacVaultCardModifier(int spacing, QWidget *parent = nullptr);

    QVBoxLayout *column() const { return m_column; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_column;
};

} // namespace holm
