#pragma once

#include <QAbstractButton>

namespace holm {

// One of Home's quick actions: the symbol (23, semibold weight) over the
// title in the headline font, centred in a column that takes the full width
// offered and at least 78 in height; on a pale tint tile (vaultBlue at 10 %
// in a rounded rectangle of radius 14, stroked with vaultBlue at 20 %).
class QuickActionTile final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int minimumTileHeight = 78;
    static constexpr int symbolSize = 23;
    static constexpr qreal cornerRadius = 14;

    QuickActionTile(const QString &symbol, QWidget *parent = nullptr);

    QString symbol() const { return m_symbol; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    QString m_symbol;
};

} // namespace holm
