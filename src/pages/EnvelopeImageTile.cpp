/*
 * Shows the received envelope image as one pressable tile. EnvelopeImagePreview keeps the image
 * together with a pixmap scaled once for the screen. It sizes itself to the image frame or to the
 * placeholder frame, and paints either the clipped pixmap or the envelope symbol.
 * EnvelopeImageTile lays the preview out beside a caption column. Its render() pushes the image,
 * name and message into the children and enables the tile only for a non-null image. Caption
 * colours come from the tile's palette and are set again whenever the palette changes.
 */
#include "pages/EnvelopeImageTile.h"

#include "ui/AppIcons.h"
#include "ui/SymbolLabel.h"
#include "ui/Theme.h"
#include "ui/ViewComponents.h"

#include <QBoxLayout>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace holm {

namespace {

// Centred in the 130 by 110 placeholder frame, the 40-point symbol lies at (45, 35).
constexpr int kPlaceholderSymbolSize = 40;

// A text colour that fades with the tile while the tile cannot be pressed.
// Labels inside a button take the button's background role and so draw in
// its button-text colour: that role is set as well.
void setTileTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    QColor faded = color;
    // A fully opaque colour fades to alpha 0.45, the same factor the placeholder symbol uses while
    // disabled.
    faded.setAlphaF(color.alphaF() * 0.45f);
    for (QPalette::ColorRole role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText }) {
        palette.setColor(QPalette::Active, role, color);
        palette.setColor(QPalette::Inactive, role, color);
        palette.setColor(QPalette::Disabled, role, faded);
    }
    widget->setPalette(palette);
}

} // namespace

EnvelopeImagePreview::EnvelopeImagePreview(QWidget *parent)
    : QWidget(parent)
{
    // The preview starts in the smaller placeholder frame and keeps it until setImage receives a
    // non-null image.
    setFixedSize(placeholderFrame);
}

void EnvelopeImagePreview::setImage(const QImage &image)
{
    m_image = image;
    // Cleared first, so that a null image leaves no stale pixmap behind.
    m_scaled = {};
    if (!m_image.isNull()) {
        // Scaled once here rather than on every paint: an imported image may
        // be many thousands of pixels wide.
        const qreal ratio = devicePixelRatioF();
        // For example, a 4800 by 1700 image fits as 240 by 85; at a device pixel ratio of 2 the
        // pixmap holds 480 by 170 pixels but draws as 240 by 85.
        const QSize fitted = m_image.size().scaled(imageFrame, Qt::KeepAspectRatio);
        m_scaled = QPixmap::fromImage(m_image.scaled(fitted * ratio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        m_scaled.setDevicePixelRatio(ratio);
    }
    // The widget resizes with the image, so the tile's layout changes between the two frames.
    setFixedSize(hasImage() ? imageFrame : placeholderFrame);
    update();
}

QRect EnvelopeImagePreview::imageRect() const
{
    if (m_image.isNull())
        return {};
    const QSize fitted = m_image.size().scaled(imageFrame, Qt::KeepAspectRatio);
    // Centres the fitted size in the frame: 240 by 85 starts at (0, 42), because (170 - 85) / 2
    // truncates to 42.
    return { QPoint((imageFrame.width() - fitted.width()) / 2, (imageFrame.height() - fitted.height()) / 2), fitted };
}

void EnvelopeImagePreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_image.isNull()) {
        QColor color = secondaryColor(palette());
        // The preview is disabled together with the tile when there is no image, so the
        // placeholder fades like the caption.
        if (!isEnabled())
            color.setAlphaF(color.alphaF() * 0.45f);
        const QRect symbol(QPoint((width() - kPlaceholderSymbolSize) / 2, (height() - kPlaceholderSymbolSize) / 2),
            QSize(kPlaceholderSymbolSize, kPlaceholderSymbolSize));
        AppIcons::symbol(QStringLiteral("envelope.open"), color).paint(&painter, symbol);
        return;
    }
    QPainterPath clip;
    // The clip is the whole frame, so only image edges that touch the frame get rounded corners.
    clip.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.setClipPath(clip);
    // The pixmap's logical size already equals the target rectangle, so it is drawn without
    // scaling again.
    painter.drawPixmap(imageRect(), m_scaled);
}

EnvelopeImageTile::EnvelopeImageTile(QWidget *parent)
    : QAbstractButton(parent)
    , m_preview(new EnvelopeImagePreview(this))
    , m_name(makeLabel(FontRole::headline, this))
    , m_message(makeLabel(FontRole::body, this))
    , m_hint(new SymbolLabel(systemFont(roleFont(FontRole::caption).pixelSize(), QFont::DemiBold),
          QStringLiteral("cursorarrow.click"), this))
{
    setCursor(Qt::PointingHandCursor);
    // Reached by Tab; the ring shows only for focus from the keyboard.
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    // The minimum height of 150 holds even while the smaller placeholder frame is shown.
    setMinimumHeight(minimumTileHeight);

    // Runs before the children are laid out, using the palette the tile has at construction;
    // changeEvent keeps it current later.
    applyTextColors();
    m_hint->setSymbolColor(vaultBlue());
    m_hint->setText(QStringLiteral("이미지를 눌러 검증"));
    m_hint->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);

    auto *caption = new QVBoxLayout;
    caption->setSpacing(7);
    caption->addWidget(m_name);
    caption->addWidget(m_message);
    // The hint keeps its natural width at the left instead of stretching across the caption.
    caption->addWidget(m_hint, 0, Qt::AlignLeft);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(18, 18, 18, 18);
    row->setSpacing(20);
    row->addWidget(m_preview, 0, Qt::AlignVCenter);
    row->addLayout(caption, 1);
    row->setAlignment(caption, Qt::AlignVCenter);

    // Labels take no clicks, so a press anywhere on the tile presses it.
    for (QWidget *child : { static_cast<QWidget *>(m_preview), static_cast<QWidget *>(m_name),
             static_cast<QWidget *>(m_message), static_cast<QWidget *>(m_hint) })
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void EnvelopeImageTile::render(const QImage &image, const QString &selectedName, const QString &message)
{
    // The preview resizes itself here, so the tile's height can change on every render.
    m_preview->setImage(image);
    m_name->setText(selectedName.isEmpty() ? QStringLiteral("수신 봉투") : selectedName);
    m_message->setText(message);
    // With no image there is nothing to judge, so both the hint and the press are withdrawn; the
    // caption then switches to its faded Disabled colours.
    m_hint->setVisible(!image.isNull());
    setEnabled(!image.isNull());
    // Taken from the label after the fallback, so the accessible name is never empty.
    setAccessibleName(m_name->text());
    setAccessibleDescription(message);
}

void EnvelopeImageTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel inset keeps the antialiased edge inside the widget.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    QColor fill = palette().color(QPalette::WindowText);
    // The fill is the text colour at low alpha, so it suits both light and dark palettes; pressing
    // raises it from 3.5 % to 8 %.
    fill.setAlphaF(isDown() ? 0.08f : 0.035f);
    painter.fillPath(shape, fill);
    if (showsFocusRing(*this))
        drawFocusRing(painter, QRectF(rect()), 16, palette());
}

void EnvelopeImageTile::applyTextColors()
{
    setTileTextColor(m_name, palette().color(QPalette::WindowText));
    setTileTextColor(m_message, secondaryColor(palette()));
    // The hint keeps the fixed accent colour whatever the theme.
    setTileTextColor(m_hint, vaultBlue());
}

void EnvelopeImageTile::changeEvent(QEvent *event)
{
    // A switch between light and dark themes brings a new palette.
    if (event->type() == QEvent::PaletteChange)
        applyTextColors();
    // The base class still gets the event, so its own palette and enablement handling still runs.
    QAbstractButton::changeEvent(event);
}

void EnvelopeImageTile::keyPressEvent(QKeyEvent *event)
{
    // QAbstractButton already clicks on Space; Return and Enter are added here and do not reach
    // the base class.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

} // namespace holm
