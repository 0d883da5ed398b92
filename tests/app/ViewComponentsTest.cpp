// The shared pieces every page draws with.

#include <gtest/gtest.h>

#include "ui/AppIcons.h"
#include "ui/KestruneHomeLogo.h"
#include "ui/MacVaultCardModifier.h"
#include "ui/PlaceholderPage.h"
#include "ui/StepHeader.h"
#include "ui/Theme.h"
#include "ui/TitledText.h"
#include "ui/TransferActionButton.h"
#include "ui/TransferActionStyle.h"
#include "ui/UIText.h"
#include "ui/ViewComponents.h"

#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

using namespace holm;

namespace {

// Builds a colour from double components, narrowing them to float as QColor::fromRgbF takes them.
QColor rgb(double r, double g, double b)
{
    return QColor::fromRgbF(float(r), float(g), float(b));
}

bool near(const QColor &a, const QColor &b)
{
    // Each channel, alpha included, may differ by under 0.002, which absorbs rounding in QColor's
    // stored channels.
    return std::abs(a.redF() - b.redF()) < 0.002 && std::abs(a.greenF() - b.greenF()) < 0.002 &&
           std::abs(a.blueF() - b.blueF()) < 0.002 && std::abs(a.alphaF() - b.alphaF()) < 0.002;
}

// Expected style outputs for one combination of prominence, enabled state and contrast.
struct StyleRow {
    bool prominent;
    bool enabled;
    TransferActionStyle::Contrast contrast;
    QColor foreground;
    QColor fill;
    QColor stroke;
    qreal strokeWidth;
    qreal shadow;
};

} // namespace

TEST(ThemeTest, Colours)
{
    EXPECT_TRUE(near(vaultBlue(), rgb(0.20, 0.45, 0.92)));
    EXPECT_TRUE(near(vaultTeal(), rgb(0.20, 0.72, 0.62)));
    // vaultColor keeps red at 0.20 and takes green and blue from its arguments.
    EXPECT_TRUE(near(vaultColor(0.5, 0.1), rgb(0.20, 0.5, 0.1)));
    // The gradient runs from the rectangle's top-left to its bottom-right corner.
    const QLinearGradient gradient = vaultBackgroundGradient(QRectF(0, 0, 100, 50), Qt::white);
    EXPECT_EQ(gradient.start(), QPointF(0, 0));
    EXPECT_EQ(gradient.finalStop(), QPointF(100, 50));
    // Traced through the formula below, the end stop comes to about (0.964, 0.975, 0.996).
    ASSERT_EQ(gradient.stops().size(), 2);
    EXPECT_EQ(gradient.stops().front().second, QColor(Qt::white));
    // White under vaultBlue at 4.5 %.
    EXPECT_TRUE(near(gradient.stops().back().second, rgb(1 - 0.8 * 0.045, 1 - 0.55 * 0.045, 1 - 0.08 * 0.045)));
}

TEST(TransferActionStyleTest, ColoursOfEveryState)
{
    using C = TransferActionStyle::Contrast;
    const QColor prominentFg = rgb(0.16, 0.27, 0.43);
    const QColor normalFg = rgb(0.29, 0.25, 0.42);
    const QColor greyFg = rgb(0.43, 0.47, 0.53);
    const QColor greyFill = rgb(0.94, 0.95, 0.97);
    const QColor greyStroke = rgb(0.84, 0.86, 0.89);
    // Disabled rows share one grey look whatever the prominence; increased contrast widens the
    // stroke to 2 and, when enabled, paints it in the foreground colour; only enabled buttons cast
    // a shadow.
    const StyleRow rows[] = {
        {true, true, C::standard, prominentFg, rgb(0.85, 0.92, 1.00), rgb(0.70, 0.80, 0.93), 1, 0.04},
        {true, true, C::increased, prominentFg, rgb(0.85, 0.92, 1.00), prominentFg, 2, 0.04},
        {false, true, C::standard, normalFg, rgb(0.93, 0.90, 0.98), rgb(0.80, 0.77, 0.91), 1, 0.04},
        {false, true, C::increased, normalFg, rgb(0.93, 0.90, 0.98), normalFg, 2, 0.04},
        {true, false, C::standard, greyFg, greyFill, greyStroke, 1, 0},
        {false, false, C::standard, greyFg, greyFill, greyStroke, 1, 0},
        {true, false, C::increased, greyFg, greyFill, greyStroke, 2, 0},
        {false, false, C::increased, greyFg, greyFill, greyStroke, 2, 0},
    };
    for (const StyleRow &row : rows) {
        const TransferActionStyle style(row.prominent, row.enabled, row.contrast);
        SCOPED_TRACE(::testing::Message() << "prominent " << row.prominent << " enabled " << row.enabled
                                          << " increased " << (row.contrast == C::increased));
        EXPECT_TRUE(near(style.foreground(), row.foreground));
        EXPECT_TRUE(near(style.fill(), row.fill));
        EXPECT_TRUE(near(style.strokeColor(), row.stroke));
        EXPECT_EQ(style.strokeWidth(), row.strokeWidth);
        EXPECT_EQ(style.shadowOpacity(), row.shadow);
        EXPECT_EQ(style.brightnessChange(false), 0);
        // A released button never changes brightness, and pressing darkens by 0.04 only when
        // enabled.
        EXPECT_EQ(style.brightnessChange(true), row.enabled ? -0.04 : 0) << "only an enabled button darkens";
    }
}

TEST(TransferActionStyleTest, PressedEnabledButtonIsDarkenedInItsBody)
{
    const TransferActionStyle style(true, true, TransferActionStyle::Contrast::standard);
    // The body is painted 48 high inside a 60-high image, and the pixel at (60, 24) is the centre
    // of that body.
    QImage released(120, 60, QImage::Format_ARGB32);
    QImage pressed(120, 60, QImage::Format_ARGB32);
    for (auto [image, down] : {std::pair{&released, false}, std::pair{&pressed, true}}) {
        image->fill(Qt::white);
        QPainter painter(image);
        style.makeBody(painter, QRectF(0, 0, 120, 48), down);
    }
    const QColor fill = released.pixelColor(60, 24);
    // Either the whole colour matches or red alone is within 0.01, allowing for the image's 8-bit
    // channels.
    EXPECT_TRUE(near(fill, rgb(0.85, 0.92, 1.00)) || std::abs(fill.redF() - 0.85) < 0.01);
    const QColor darker = pressed.pixelColor(60, 24);
    // Pressing lowers red and blue each by about 0.04, matching brightnessChange(true).
    EXPECT_NEAR(darker.redF(), fill.redF() - 0.04, 0.01);
    EXPECT_NEAR(darker.blueF(), fill.blueF() - 0.04, 0.01);
}

TEST(TransferActionButtonTest, SizeAndDisabledLook)
{
    QWidget parent;
    // The button is created with a parent, so the parent widget's destruction also frees it.
    auto &button = *new TransferActionButton(true, &parent);
    button.setText(QStringLiteral("암호문서(KSD) 선택 · 진본 판정"));
    button.setSymbol(QStringLiteral("checkmark.seal"));
    // The size hint includes the shadow margin, so that margin is taken off before comparing with
    // the minimum height.
    EXPECT_GE(button.sizeHint().height() - TransferActionStyle::shadowMargin, TransferActionStyle::minimumHeight);
    EXPECT_GT(button.sizeHint().width(), 2 * TransferActionStyle::horizontalPadding);
    EXPECT_EQ(button.font().pixelSize(), 15);
    EXPECT_TRUE(near(button.style().fill(), rgb(0.85, 0.92, 1.00)));
    // Disabled through its surroundings, as the busy rule does.
    setDisabledWhileBusy(&parent, true);
    EXPECT_FALSE(button.isEnabled());
    EXPECT_TRUE(near(button.style().fill(), rgb(0.94, 0.95, 0.97)));
    setDisabledWhileBusy(&parent, false);
    EXPECT_TRUE(button.isEnabled());
    // Called on the button itself, the same helper disables it directly.
    setDisabledWhileBusy(&button, true);
    EXPECT_FALSE(button.isEnabled());
}

TEST(CardTest, PaddingShadowAndSpacing)
{
    // The argument sets the column's spacing; the 22-pixel margins on each side do not depend on
    // it.
    MacVaultCardModifier card(12);
    int left, top, right, bottom;
    card.column()->getContentsMargins(&left, &top, &right, &bottom);
    EXPECT_EQ(left, 22);
    EXPECT_EQ(top, 22);
    EXPECT_EQ(right, 22);
    EXPECT_EQ(bottom, 22);
    EXPECT_EQ(card.column()->spacing(), 12);
    // The card carries a black drop shadow 8 pixels below it, blur 18, at about 8 % opacity.
    auto *shadow = qobject_cast<QGraphicsDropShadowEffect *>(card.graphicsEffect());
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(shadow->offset(), QPointF(0, 8));
    EXPECT_EQ(shadow->blurRadius(), 18);
    EXPECT_NEAR(shadow->color().alphaF(), 0.08, 0.005);
    EXPECT_EQ(shadow->color().red(), 0);
}

TEST(StepHeaderTest, CircleKeepsItsSizeWhateverTheNumber)
{
    StepHeader header;
    header.setTexts(QStringLiteral("1"), QStringLiteral("보낼 문서를 선택하세요"), QStringLiteral("detail"));
    header.adjustSize();
    // The first QLabel child found is taken to be the number circle.
    auto *number = header.findChild<QLabel *>();
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->size(), QSize(32, 32));
    header.setTexts(QStringLiteral("1234"), QStringLiteral("t"), QStringLiteral("d"));
    header.adjustSize();
    // A four-digit number still leaves the circle at 32 by 32 instead of widening it.
    EXPECT_EQ(number->size(), QSize(32, 32));
    EXPECT_EQ(header.number(), QStringLiteral("1234"));
    EXPECT_EQ(header.titledText()->title(), QStringLiteral("t"));
    EXPECT_EQ(header.titledText()->body(), QStringLiteral("d"));
}

TEST(PlaceholderPageTest, ShowsTitleSymbolAndPending)
{
    PlaceholderPage page(VaultSection::documentJudgment);
    page.render(UIText(AppLanguage::en));
    // The placeholder takes its title from the section, so document judgment stays Korean while
    // the pending line is English.
    EXPECT_EQ(page.titleText(), QStringLiteral("문서 판정"));
    EXPECT_EQ(page.symbol(), QStringLiteral("checkmark.seal"));
    EXPECT_EQ(page.pendingText(), QStringLiteral("Enabled in the next implementation stage."));
}

TEST(AppIconsTest, SectionSymbolsResolveOnThisMachine)
{
    // Theme paths must be installed before any lookup, or the symbols would not resolve.
    AppIcons::installThemePaths();
    for (VaultSection section : allVaultSections) {
        EXPECT_FALSE(AppIcons::themeNames(symbolName(section)).isEmpty()) << symbolName(section).toStdString();
        const QIcon icon = AppIcons::symbol(symbolName(section), vaultBlue());
        EXPECT_FALSE(icon.isNull()) << symbolName(section).toStdString();
        // Each section's icon must actually render at 18 pixels, not just exist.
        EXPECT_FALSE(icon.pixmap(18, 18).isNull()) << symbolName(section).toStdString();
    }
    for (const char *symbol : {"power", "eye", "eye.slash", "lock.doc", "desktopcomputer", "iphone",
                               "exclamationmark.triangle"})
        EXPECT_FALSE(AppIcons::symbol(QString::fromLatin1(symbol), Qt::black).isNull()) << symbol;
    // An unknown symbol gives a null icon rather than some default picture.
    EXPECT_TRUE(AppIcons::symbol(QStringLiteral("no.such.symbol"), Qt::black).isNull());
}

TEST(AppIconsTest, SymbolsAreTintedWithTheAskedColour)
{
    AppIcons::installThemePaths();
    const QImage image = AppIcons::symbol(QStringLiteral("house"), QColor(255, 0, 0)).pixmap(32, 32).toImage();
    // Every visible pixel must be pure red, so tinting replaces the colour and keeps only the
    // shape's alpha.
    int tinted = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() == 0)
                continue;
            EXPECT_EQ(pixel.green(), 0);
            EXPECT_EQ(pixel.blue(), 0);
            ++tinted;
        }
    }
    // More than 20 visible pixels shows the icon was drawn at all, not merely left transparent.
    EXPECT_GT(tinted, 20);
}

// The status line's information symbol is drawn as a ring (a circled "i"),
// not as the light bulb some themes give their information icon.
TEST(AppIconsTest, InformationSymbolIsARing)
{
    AppIcons::installThemePaths();
    const QImage image = AppIcons::symbol(QStringLiteral("info.circle"), Qt::black).pixmap(64, 64).toImage();
    ASSERT_FALSE(image.isNull());
    const QPointF centre(image.width() / 2.0, image.height() / 2.0);
    // At 64 pixels the radius is 28 around (32, 32); at step 0 the probe lands on (60, 32).
    const double radius = image.width() * 7.0 / 16.0;
    for (int step = 0; step < 8; ++step) {
        const double angle = step * M_PI / 4.0;
        const QPoint onRing = (centre + QPointF(std::cos(angle), std::sin(angle)) * radius).toPoint();
        // Each of the eight probes, 45 degrees apart, must fall on a painted pixel of the ring.
        EXPECT_GT(image.pixelColor(onRing).alpha(), 0) << "at " << step * 45 << " degrees";
    }
}

TEST(LogoTest, DrawsTheMarkClippedToItsCorners)
{
    // Rendering below needs the logo to be available, so the test stops here if it is not.
    ASSERT_TRUE(KestruneHomeLogo::isAvailable());
    QImage image(118, 118, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    KestruneHomeLogo::render(painter, QRectF(0, 0, 118, 118), 16);
    painter.end();
    // The top-left pixel must stay transparent while points five pixels in from the middle of the
    // top and left edges are fully opaque.
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "the corner is clipped away";
    EXPECT_EQ(image.pixelColor(59, 5).alpha(), 255);
    EXPECT_EQ(image.pixelColor(5, 59).alpha(), 255);
}
