#pragma once

#include <QScrollArea>

namespace holm {

// The detail column: a vertical scroll view over the window background
// gradient, which stays put behind the scrolling page.
class DetailColumn final : public QScrollArea {
    Q_OBJECT
public:
    explicit DetailColumn(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace holm
