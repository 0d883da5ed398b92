#pragma once

#include <QAbstractButton>
#include <QImage>
#include <QPixmap>

class QLabel;

namespace holm {

class SymbolLabel;

// The envelope on show: the image fitted into 240 by 170 and clipped to a
// rounded rectangle, or the open-envelope symbol in a 130 by 110 frame while
// there is no image.
class EnvelopeImagePreview final : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize imageFrame { 240, 170 };
    static constexpr QSize placeholderFrame { 130, 110 };
    static constexpr qreal cornerRadius = 14;

    explicit EnvelopeImagePreview(QWidget *parent = nullptr);

    void setImage(const QImage &image);
    bool hasImage() const { return !m_image.isNull(); }
    // Where the fitted image lies inside the frame.
    QRect imageRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
    QPixmap m_scaled;
};

// The envelope tile: a plain button whose press asks for a judgment of the
// image on show; beside the preview its caption: the file name (or "수신
// 봉투"), the demonstration's message and, only while an image shows, the hint
// to press it. The tile is the full width, at least 150 high, on a faint
// rounded rectangle.
class EnvelopeImageTile final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int minimumTileHeight = 150;

    explicit EnvelopeImageTile(QWidget *parent = nullptr);

    // Shows the image (or the placeholder), the name and the message; the tile
    // can be pressed only while there is an image.
    void render(const QImage &image, const QString &selectedName, const QString &message);

    EnvelopeImagePreview *preview() const { return m_preview; }
    QLabel *nameLabel() const { return m_name; }
    QLabel *messageLabel() const { return m_message; }
    SymbolLabel *hint() const { return m_hint; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The caption's colours, from the palette the tile inherits.
    void applyTextColors();

    EnvelopeImagePreview *m_preview;
    QLabel *m_name;
    QLabel *m_message;
    SymbolLabel *m_hint;
};

} // namespace holm
