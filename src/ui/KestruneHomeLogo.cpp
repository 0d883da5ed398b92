#include "ui/KestruneHomeLogo.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSvgRenderer>

#include <algorithm>

// The resource lives in a static library: register it once before first use.
static void initLogoResource()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(app);
        return true;
    }();
    (void)done;
}

namespace holm {

namespace {

QSvgRenderer &logoRenderer()
{
    initLogoResource();
    static QSvgRenderer renderer(QStringLiteral(":/KestruneHomeLogo.svg"));
    return renderer;
}

} // namespace

KestruneHomeLogo::KestruneHomeLogo(int side, qreal cornerRadius, QWidget *parent)
    : QWidget(parent), m_side(side), m_cornerRadius(cornerRadius)
{
    setFixedSize(side, side);
}

void KestruneHomeLogo::render(QPainter &painter, const QRectF &rect, qreal cornerRadius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(rect, cornerRadius, cornerRadius);
    painter.setClipPath(clip);
    // Scaled to fit: the image is square, so it fills a square frame.
    const qreal side = std::min(rect.width(), rect.height());
    const QRectF target(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    logoRenderer().render(&painter, target);
    painter.restore();
}

bool KestruneHomeLogo::isAvailable()
{
    return logoRenderer().isValid();
}

QIcon KestruneHomeLogo::icon()
{
    QIcon icon;
    for (int side : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        render(painter, QRectF(0, 0, side, side), side * 0.22);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QSize KestruneHomeLogo::sizeHint() const
{
    return {m_side, m_side};
}

void KestruneHomeLogo::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    render(painter, QRectF(rect()), m_cornerRadius);
}

} // namespace holm
