// Tinted symbols at the desktop's scale factors: full size and sharp at 1,
// 1.5 and 2. The test also runs under QT_SCALE_FACTOR=1.5 and 2 (see
// CMakeLists.txt), so the window's widgets are checked at a real scale.

#include "ui/AppIcons.h"
#include "ui/SymbolLabel.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using namespace holm;

namespace {

// The box of the opaque pixels, in the image's device pixels.
QRect opaqueBox(const QImage &image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QRect box;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(argb.pixel(x, y)) > 64)
                box |= QRect(x, y, 1, 1);
    return box;
}

// The symbol drawn through QIcon::paint into an image of the given scale, as widgets paint it.
QImage painted(const QIcon &icon, int side, qreal scale)
{
    QImage image(QSize(side, side) * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    icon.paint(&painter, QRect(0, 0, side, side));
    painter.end();
    return image;
}

class SymbolScaleTest : public ::testing::TestWithParam<qreal> {
protected:
    void SetUp() override { AppIcons::installThemePaths(); }
};

TEST_P(SymbolScaleTest, PixmapsAndPaintingKeepTheirSizeAndResolution)
{
    const qreal scale = GetParam();
    constexpr int side = 18;
    for (const char *name : { "house", "lock.doc", "power", "questionmark.circle" }) {
        SCOPED_TRACE(name);
        const QIcon icon = AppIcons::symbol(QString::fromLatin1(name), vaultBlue());
        ASSERT_FALSE(icon.isNull());

        // As labels and item views ask for it: one device pixel per pixel of the screen.
        const QPixmap pixmap = icon.pixmap(QSize(side, side), scale);
        EXPECT_EQ(pixmap.size(), QSize(side, side) * scale);
        EXPECT_DOUBLE_EQ(pixmap.devicePixelRatio(), scale);
        EXPECT_EQ(pixmap.deviceIndependentSize().toSize(), QSize(side, side));

        // Scale 2 against scale 1: the same symbol, the same logical extent, twice the pixels.
        const QRect one = opaqueBox(painted(icon, side, 1.0));
        const QRect here = opaqueBox(painted(icon, side, scale));
        ASSERT_FALSE(one.isEmpty());
        EXPECT_NEAR(here.width(), one.width() * scale, 2.0 * scale);
        EXPECT_NEAR(here.height(), one.height() * scale, 2.0 * scale);
        EXPECT_NEAR(here.center().x() / scale, one.center().x(), 1.5);
        EXPECT_NEAR(here.center().y() / scale, one.center().y(), 1.5);
        // The pixmap labels show holds the same drawing.
        const QRect fromPixmap = opaqueBox(pixmap.toImage());
        EXPECT_NEAR(fromPixmap.width(), here.width(), 2.0);
        EXPECT_NEAR(fromPixmap.height(), here.height(), 2.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, SymbolScaleTest, ::testing::Values(1.0, 1.5, 2.0));

// A symbol label on the screen of this run (QT_SCALE_FACTOR): its symbol
// fills its frame at the screen's resolution.
TEST(SymbolScaleOnScreen, SymbolLabelFillsItsFrame)
{
    AppIcons::installThemePaths();
    SymbolLabel label(roleFont(FontRole::headline), QStringLiteral("house"));
    label.setText(QStringLiteral("Home"));
    label.show();
    const qreal scale = label.devicePixelRatioF();
    SCOPED_TRACE(scale);

    QLabel *symbol = nullptr;
    for (QLabel *part : label.findChildren<QLabel *>())
        if (!part->pixmap().isNull())
            symbol = part;
    ASSERT_NE(symbol, nullptr);
    const QPixmap pixmap = symbol->pixmap();
    EXPECT_DOUBLE_EQ(pixmap.devicePixelRatio(), scale);
    EXPECT_EQ(pixmap.deviceIndependentSize().toSize(), symbol->size());

    // Drawn on the screen: the symbol spans its frame, not 1/scale of it in a corner.
    const QImage shown = symbol->grab().toImage();
    EXPECT_DOUBLE_EQ(shown.devicePixelRatio(), scale);
    const QRect box = opaqueBox(shown);
    ASSERT_FALSE(box.isEmpty());
    EXPECT_GT(box.right(), shown.width() * 0.7);
    EXPECT_GT(box.bottom(), shown.height() * 0.7);
}

} // namespace
