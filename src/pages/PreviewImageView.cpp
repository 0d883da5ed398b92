#include "pages/PreviewImageView.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>

namespace holm {

PreviewImageView::PreviewImageView(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void PreviewImageView::setImage(const QImage &image)
{
    // Implicitly shared with the document service: no copy of the pixels.
    m_image = image;
    m_reduced = QImage();
    m_scaled = QImage();
    update();
}

QSize PreviewImageView::sizeHint() const
{
    return { 320, 240 };
}

QRect PreviewImageView::imageRect() const
{
    if (m_image.isNull() || m_image.width() < 1 || m_image.height() < 1)
        return {};
    const QSize fitted = m_image.size().scaled(size(), Qt::KeepAspectRatio);
    QRect area(QPoint(0, 0), fitted);
    area.moveCenter(rect().center());
    return area;
}

const QImage &PreviewImageView::reducedSource()
{
    if (!m_reduced.isNull())
        return m_reduced;
    // Nothing is ever drawn larger than the screen, so a copy at the
    // screen's size serves every later size at full quality.
    const QScreen *shownOn = screen() ? screen() : QGuiApplication::primaryScreen();
    QSize bound(3840, 2160);
    if (shownOn)
        bound = shownOn->size() * shownOn->devicePixelRatio();
    const QSize cap(std::max(bound.width(), bound.height()), std::max(bound.width(), bound.height()));
    if (m_image.width() > cap.width() || m_image.height() > cap.height())
        m_reduced = m_image.scaled(cap, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    else
        m_reduced = m_image;
    return m_reduced;
}

QImage PreviewImageView::displayedImage()
{
    const QRect area = imageRect();
    if (area.isEmpty())
        return {};
    const QSize pixels = area.size() * devicePixelRatioF();
    if (m_scaled.size() == pixels)
        return m_scaled;
    const QImage &source = reducedSource();
    if (source.size() == pixels)
        m_scaled = source;
    else
        m_scaled = source.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    m_scaled.setDevicePixelRatio(devicePixelRatioF());
    return m_scaled;
}

void PreviewImageView::paintEvent(QPaintEvent *)
{
    const QImage shown = displayedImage();
    if (shown.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(imageRect(), shown);
}

} // namespace holm
