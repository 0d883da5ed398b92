#pragma once

#include <QImage>
#include <QWidget>

namespace holm {

// An image fitted into the widget with its aspect kept, centred. A very
// large image is reduced once to the screen's size, and each new size of
// the widget is scaled from that copy, so that a photograph of tens of
// megapixels neither stalls the window when it opens nor when it is resized.
class PreviewImageView final : public QWidget {
    Q_OBJECT
public:
    explicit PreviewImageView(QWidget *parent = nullptr);

    void setImage(const QImage &image);
    QImage image() const { return m_image; }
    // Where the image is drawn: fitted into the widget, aspect kept, centred.
    QRect imageRect() const;
    // The picture drawn for the current size (device pixels).
    QImage displayedImage();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const QImage &reducedSource();

    QImage m_image;
    QImage m_reduced;
    QImage m_scaled;
};

} // namespace holm
