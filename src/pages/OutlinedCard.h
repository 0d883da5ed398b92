#pragma once

#include <QWidget>

class QVBoxLayout;

namespace holm {

// The card of the transfer and judgment pages: a column (leading, spacing
// 18) padded 24, on the control background in a rounded rectangle of radius
// 16, edged by a 1-point line in the secondary colour at 30 %.
class OutlinedCard final : public QWidget {
    Q_OBJECT
public:
    static constexpr int padding = 24;
    static constexpr int spacing = 18;
    static constexpr qreal cornerRadius = 16;

    explicit OutlinedCard(QWidget *parent = nullptr);

    QVBoxLayout *column() const { return m_column; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_column;
};

} // namespace holm
