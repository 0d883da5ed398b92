#pragma once

#include <QIcon>
#include <QRectF>
#include <QWidget>

class QPainter;

namespace holm {

// The application's logo "KestruneHomeLogo": a vector image drawn at any size,
// clipped to a rounded rectangle. Used by the sidebar's brand header (46 by
// 46, corner radius 12) and by Home (118 high, corner radius 16).
class KestruneHomeLogo final : public QWidget {
    Q_OBJECT
public:
    KestruneHomeLogo(int side, qreal cornerRadius, QWidget *parent = nullptr);

    // Draws the logo into rect, clipped to the rounded rectangle.
    static void render(QPainter &painter, const QRectF &rect, qreal cornerRadius);
    // Whether the image resource is present and valid.
    static bool isAvailable();
    // The logo as the window's icon.
    static QIcon icon();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_side;
    qreal m_cornerRadius;
};

} // namespace holm
