#include "ui/MacVaultCardModifier.h"

#include "ui/Theme.h"

#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QVBoxLayout>

#include <cmath>
#include <vector>

namespace holm {

namespace {

// Blurs the alpha channel of a premultiplied black image in place: three box
// passes each way come close to a Gaussian of the given radius.
void blurAlpha(QImage &image, int radius)
{
    const int box = std::max(1, radius / 3);
    const int w = image.width();
    const int h = image.height();
    const qsizetype stride = image.bytesPerLine() / qsizetype(sizeof(QRgb));
    QRgb *pixels = reinterpret_cast<QRgb *>(image.bits());
    std::vector<int> line(std::max(w, h));
    const auto pass = [&](bool horizontal) {
        const int length = horizontal ? w : h;
        const int lines = horizontal ? h : w;
        for (int l = 0; l < lines; ++l) {
            const auto at
                = [&](int i) -> QRgb & { return horizontal ? pixels[l * stride + i] : pixels[i * stride + l]; };
            for (int i = 0; i < length; ++i)
                line[i] = qAlpha(at(i));
            int sum = 0;
            for (int i = -box; i <= box; ++i)
                sum += (i >= 0 && i < length) ? line[i] : 0;
            for (int i = 0; i < length; ++i) {
                at(i) = qRgba(0, 0, 0, sum / (2 * box + 1));
                const int out = i - box;
                const int in = i + box + 1;
                sum += (in < length ? line[in] : 0) - (out >= 0 ? line[out] : 0);
            }
        }
    };
    for (int i = 0; i < 3; ++i) {
        pass(true);
        pass(false);
    }
}

// The card's drop shadow, drawn from the card's rounded shape in nine parts
// instead of from a picture of the whole card and its content: it costs the
// same for a card of any height (a list of thousands of rows) and draws only
// where the window is repainted. Offset, blur and colour are those of the
// drop shadow it stands for.
class CardShadowEffect final : public QGraphicsDropShadowEffect {
public:
    CardShadowEffect(qreal cornerRadius, qreal fillOpacity, QObject *parent)
        : QGraphicsDropShadowEffect(parent)
        , m_cornerRadius(cornerRadius)
        , m_fillOpacity(fillOpacity)
    {
    }

protected:
    void draw(QPainter *painter) override
    {
        const QRectF card = sourceBoundingRect(Qt::LogicalCoordinates);
        const int spread = int(std::ceil(blurRadius()));
        const int corner = int(std::ceil(m_cornerRadius)) + spread + 1;
        const QPixmap &parts = tile(spread, corner);
        const QRect target = card.translated(offset()).toAlignedRect().adjusted(-spread, -spread, spread, spread);
        if (target.width() > 2 * corner && target.height() > 2 * corner) {
            // Corners as they are, edges stretched along their length, and the
            // even middle as one fill rather than a stretched picture.
            const int c = corner;
            const int right = target.right() + 1 - c;
            const int bottom = target.bottom() + 1 - c;
            const int middleWidth = right - (target.left() + c);
            const int middleHeight = bottom - (target.top() + c);
            const QRect middle(target.left() + c, target.top() + c, middleWidth, middleHeight);
            painter->drawPixmap(QRect(target.left(), target.top(), c, c), parts, QRect(0, 0, c, c));
            painter->drawPixmap(QRect(right, target.top(), c, c), parts, QRect(c + 1, 0, c, c));
            painter->drawPixmap(QRect(target.left(), bottom, c, c), parts, QRect(0, c + 1, c, c));
            painter->drawPixmap(QRect(right, bottom, c, c), parts, QRect(c + 1, c + 1, c, c));
            painter->drawPixmap(QRect(middle.left(), target.top(), middleWidth, c), parts, QRect(c, 0, 1, c));
            painter->drawPixmap(QRect(middle.left(), bottom, middleWidth, c), parts, QRect(c, c + 1, 1, c));
            painter->drawPixmap(QRect(target.left(), middle.top(), c, middleHeight), parts, QRect(0, c, c, 1));
            painter->drawPixmap(QRect(right, middle.top(), c, middleHeight), parts, QRect(c + 1, c, c, 1));
            painter->fillRect(middle, m_middle);
        }
        drawSource(painter);
    }

private:
    // A shadow of a small card: its corners are the card's corners, its
    // middle row and column stretch to any size.
    const QPixmap &tile(int spread, int corner)
    {
        const QColor shade = color();
        const int side = 2 * corner + 1;
        if (m_tile.isNull() || m_tile.width() != side || m_tileColor != shade) {
            QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            {
                QPainter p(&image);
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(Qt::NoPen);
                p.setBrush(Qt::black);
                p.drawRoundedRect(
                    QRectF(spread, spread, side - 2 * spread, side - 2 * spread), m_cornerRadius, m_cornerRadius);
            }
            blurAlpha(image, spread);
            // Tint: the shadow's colour at its strength, under a card that lets light through.
            QImage tinted(side, side, QImage::Format_ARGB32_Premultiplied);
            tinted.fill(Qt::transparent);
            {
                QPainter p(&tinted);
                p.drawImage(0, 0, image);
                p.setCompositionMode(QPainter::CompositionMode_SourceIn);
                QColor fill = shade;
                fill.setAlphaF(shade.alphaF() * float(m_fillOpacity));
                p.fillRect(tinted.rect(), fill);
            }
            m_middle = tinted.pixelColor(corner, corner);
            m_tile = QPixmap::fromImage(tinted);
            m_tileColor = shade;
        }
        return m_tile;
    }

    qreal m_cornerRadius;
    qreal m_fillOpacity;
    QPixmap m_tile;
    QColor m_tileColor;
    QColor m_middle;
};

} // namespace

MacVaultCardModifier::MacVaultCardModifier(int spacing, QWidget *parent)
    : QWidget(parent)
    , m_column(new QVBoxLayout(this))
{
    m_column->setContentsMargins(padding, padding, padding, padding);
    m_column->setSpacing(spacing);
    m_column->setAlignment(Qt::AlignTop);

    auto *shadow = new CardShadowEffect(cornerRadius, 0.66, this);
    shadow->setColor(QColor::fromRgbF(0, 0, 0, 0.08f));
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 8);
    setGraphicsEffect(shadow);
}

void MacVaultCardModifier::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(shape, cornerRadius, cornerRadius);
    // A thin material: the window's light shows through a milky layer.
    const bool dark = isDarkPalette(palette());
    painter.fillPath(path, dark ? QColor::fromRgbF(0.16f, 0.17f, 0.19f, 0.72f) : QColor::fromRgbF(1, 1, 1, 0.66f));
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.1f), 1));
    painter.drawPath(path);
}

} // namespace holm
