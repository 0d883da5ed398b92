#pragma once

#include <QColor>
#include <QWidget>

class QBoxLayout;

namespace holm {

// A block of content on a rounded rectangle tinted with one colour: the
// notice row of the points page and the verdict banner of the demonstration.
// The fill (and the optional outline) is the colour at the given opacities;
// the content sits inside the padding.
class TintedPanel final : public QWidget {
    Q_OBJECT
public:
    struct Look {
        QColor color;
        qreal fillOpacity = 0.1;
        qreal strokeOpacity = 0; // 0: no outline
        qreal strokeWidth = 0;
        qreal cornerRadius = 14;
        int padding = 14;
    };

    explicit TintedPanel(const Look &look, QWidget *parent = nullptr);

    // The content row (horizontal, top-aligned by its users).
    QBoxLayout *row() const { return m_row; }
    const Look &look() const { return m_look; }
    void setColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Look m_look;
    QBoxLayout *m_row;
};

} // namespace holm
