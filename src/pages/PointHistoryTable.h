#pragma once

#include <QTableView>

namespace holm {

class PointHistoryModel;

// The history's header row and entry rows: date and details share the free
// width equally, earned and used are 70 wide, the balance 80, each with the
// row's spacing before it; a divider under the header and under every row.
// The table is as tall as its rows and never scrolls itself, so the page's
// column scrolls it with everything else.
class PointHistoryTable final : public QTableView {
    Q_OBJECT
public:
    static constexpr int cellSpacing = 8;
    static constexpr int pointsWidth = 70;
    static constexpr int balanceWidth = 80;
    // Space between a row's text and the dividers above and below it.
    static constexpr int rowGap = 12;

    explicit PointHistoryTable(PointHistoryModel *model, QWidget *parent = nullptr);

    // Width of a column's cell, without the spacing before it.
    int cellWidth(int column) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void wheelEvent(QWheelEvent *event) override;

private:
    void fitHeight();
    int rowPitch() const;
};

} // namespace holm
