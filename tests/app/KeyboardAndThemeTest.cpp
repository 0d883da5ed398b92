// The window with the keyboard and with assistive technology: where Tab
// goes, that each control shows the focus, what the language picker is
// called, that dialogs and pop-ups keep the window's tint, and that colours
// follow a switch between light and dark themes while the window is open.

#include "AppTestSupport.h"

#include "app/DetailColumn.h"
#include "app/DetailHeader.h"
#include "app/HomePage.h"
#include "ui/AppLanguage.h"
#include "ui/DisclosureGroup.h"
#include "ui/QuickActionTile.h"
#include "ui/SymbolLabel.h"
#include "ui/Theme.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

using namespace holm;
using namespace holm::test;

namespace {

QAccessibleInterface *accessible(QWidget *widget)
{
    return QAccessible::queryAccessibleInterface(widget);
}

// Pixels of the image that carry exactly the colour (alpha ignored).
int pixelsOf(const QImage &image, const QColor &color)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            count += QColor(rgb.pixel(x, y)).rgb() == color.rgb();
    return count;
}

// The lightest of the visible pixels of a drawn symbol (secondary symbols are half transparent).
double lightestOpaque(const QImage &image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    double lightest = -1;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(argb.pixel(x, y)) > 60)
                lightest = std::max(lightest, double(QColor(argb.pixel(x, y)).lightnessF()));
    return lightest;
}

class WindowKeyboardTest : public ShellFixture {
protected:
    // Focus order from the section list round to it again, by Tab as a user presses it.
    QList<QWidget *> tabChain()
    {
        ContentView &window = view();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        QWidget *start = window.sidebar()->sectionList();
        start->setFocus(Qt::TabFocusReason);
        QList<QWidget *> chain;
        for (int presses = 0; presses < 100; ++presses) {
            QWidget *focused = QApplication::focusWidget();
            if (!focused || (!chain.isEmpty() && focused == start))
                break;
            chain.append(focused);
            QTest::keyClick(focused, Qt::Key_Tab);
        }
        EXPECT_EQ(QApplication::focusWidget(), start) << "Tab never came round to the section list";
        return chain;
    }
};

TEST_F(WindowKeyboardTest, TabStopsAreVisibleControlsThatAssistiveTechnologySeesFocused)
{
    const QList<QWidget *> chain = tabChain();
    int tiles = 0;
    bool toggle = false;
    for (QWidget *widget : chain) {
        SCOPED_TRACE(widget->metaObject()->className());
        EXPECT_EQ(qobject_cast<DetailColumn *>(widget), nullptr) << "the scroll area is a Tab stop";
        EXPECT_TRUE(widget->isVisible());
        tiles += qobject_cast<QuickActionTile *>(widget) != nullptr;
        toggle = toggle || widget == static_cast<HomePage *>(view().currentPage())->moreProtection()->toggle();

        widget->setFocus(Qt::TabFocusReason);
        QAccessibleInterface *iface = accessible(widget);
        ASSERT_NE(iface, nullptr);
        EXPECT_TRUE(iface->state().focusable);
        EXPECT_TRUE(iface->state().focused);
        EXPECT_FALSE(iface->text(QAccessible::Name).isEmpty()) << "a control without a name";
    }
    EXPECT_EQ(tiles, 4);
    EXPECT_TRUE(toggle) << "the disclosure toggle is no Tab stop";
}

TEST_F(WindowKeyboardTest, EveryControlShowsWhereTheFocusIs)
{
    for (QWidget *widget : tabChain()) {
        // A selectable text shows the focus by its caret, which blinks; it is no control to ring.
        if (qobject_cast<QLabel *>(widget))
            continue;
        SCOPED_TRACE(widget->metaObject()->className());
        widget->setFocus(Qt::TabFocusReason);
        const QImage focused = widget->grab().toImage();
        view().sidebar()->quitButton()->setFocus(Qt::TabFocusReason);
        if (widget == view().sidebar()->quitButton())
            view().sidebar()->sectionList()->setFocus(Qt::TabFocusReason);
        const QImage unfocused = widget->grab().toImage();
        EXPECT_NE(focused, unfocused) << "the control looks the same with and without the focus";
    }
}

TEST_F(WindowKeyboardTest, FocusRingOfATileIsInTheTint)
{
    auto *tile = view().currentPage()->findChild<QuickActionTile *>();
    ASSERT_NE(tile, nullptr);
    tabChain();
    tile->setFocus(Qt::TabFocusReason);
    EXPECT_GT(pixelsOf(tile->grab().toImage(), vaultBlue()), tile->width());
    // Focus from a click draws no ring, as on the desktop's own buttons.
    view().activateWindow();
    tile->clearFocus();
    view().setAttribute(Qt::WA_KeyboardFocusChange, false);
    tile->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(pixelsOf(tile->grab().toImage(), vaultBlue()), 0);
}

// A screen reader names the window the user is in by its title and role.
TEST_F(WindowKeyboardTest, WindowIsNamedByItsTitleWithTheWindowRole)
{
    QAccessibleInterface *iface = accessible(&view());
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Window);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Kestrune Holmcrest"));
    EXPECT_EQ(view().windowTitle(), QStringLiteral("Kestrune Holmcrest"));
    // The language changes the texts inside, not the window's name.
    view().setLanguageCode(QStringLiteral("ja"));
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Kestrune Holmcrest"));
    EXPECT_GT(iface->childCount(), 0) << "the window still leads to its content";
}

TEST_F(WindowKeyboardTest, LanguagePickerIsNamedLanguageWithTheChosenRowAsValue)
{
    QComboBox *picker = view().detailHeader()->languagePicker();
    QAccessibleInterface *iface = accessible(picker);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::ComboBox);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Language"));
    EXPECT_EQ(iface->text(QAccessible::Value), QStringLiteral("한국어"));

    view().setLanguageCode(QStringLiteral("ru"));
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Language"));
    EXPECT_EQ(iface->text(QAccessible::Value), QStringLiteral("Русский"));

    // Its rows are reachable and its action opens them.
    ASSERT_EQ(iface->childCount(), 1);
    EXPECT_EQ(iface->child(0)->object(), picker->view());
    ASSERT_NE(iface->actionInterface(), nullptr);
    iface->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
    EXPECT_TRUE(picker->view()->isVisible());
    picker->hidePopup();
}

TEST_F(WindowKeyboardTest, PopUpsAndDialogsKeepTheTint)
{
    QComboBox *picker = view().detailHeader()->languagePicker();
    picker->showPopup();
    QAbstractItemView *rows = picker->view();
    ASSERT_TRUE(rows->isVisible());
    EXPECT_EQ(rows->palette().color(QPalette::Active, QPalette::Highlight), vaultBlue());
    // The chosen row is drawn in the tint, not the style's own blue.
    EXPECT_GT(pixelsOf(rows->window()->grab().toImage(), vaultBlue()), 100);
    picker->hidePopup();

    view().requestQuit();
    ASSERT_NE(view().quitConfirmation(), nullptr);
    EXPECT_EQ(view().quitConfirmation()->palette().color(QPalette::Active, QPalette::Highlight), vaultBlue());
    view().quitConfirmation()->reject();
}

// A switch of the desktop between light and dark reaches the application as
// a new application palette.
class ThemeSwitchTest : public ShellFixture {
protected:
    ~ThemeSwitchTest() override { QApplication::setPalette(m_light); }

    // Every role set, as a theme's palette has them.
    static QPalette darkPalette()
    {
        const QPalette generated(QColor(40, 40, 44));
        QPalette dark;
        for (int group = 0; group < QPalette::NColorGroups; ++group)
            for (int role = 0; role < QPalette::NColorRoles; ++role)
                dark.setBrush(QPalette::ColorGroup(group), QPalette::ColorRole(role),
                    generated.brush(QPalette::ColorGroup(group), QPalette::ColorRole(role)));
        dark.setColor(QPalette::Highlight, vaultBlue());
        return dark;
    }

    // The windows hear of a new application palette through their event queue.
    static void switchTo(const QPalette &palette)
    {
        QApplication::setPalette(palette);
        QCoreApplication::processEvents();
    }

    QPalette m_light = QApplication::palette();
};

TEST_F(ThemeSwitchTest, ColoursChosenAtBuildTimeFollowTheSwitch)
{
    ContentView &window = view();
    // Secondary texts (the header's subtitle, the sidebar's captions), the
    // quit symbol and the symbols drawn in the text colour (Home's blocks).
    QLabel *subtitle = nullptr;
    for (QLabel *label : window.detailHeader()->findChildren<QLabel *>())
        if (label->text() == window.detailHeader()->subtitle())
            subtitle = label;
    ASSERT_NE(subtitle, nullptr);
    QPushButton *quit = window.sidebar()->quitButton();
    auto *symbolLabel = window.currentPage()->findChild<SymbolLabel *>();
    ASSERT_NE(symbolLabel, nullptr);
    const auto symbolLightness = [&] {
        for (QLabel *part : symbolLabel->findChildren<QLabel *>())
            if (!part->pixmap().isNull())
                return lightestOpaque(part->pixmap().toImage());
        return -1.0;
    };
    const auto quitSymbolLightness = [&] { return lightestOpaque(quit->icon().pixmap(QSize(16, 16)).toImage()); };
    const auto textLightness = [](QWidget *w) { return w->palette().color(QPalette::WindowText).lightnessF(); };

    ASSERT_LT(textLightness(subtitle), 0.5);
    ASSERT_LT(quitSymbolLightness(), 0.5);
    ASSERT_GE(quitSymbolLightness(), 0.0) << "no quit symbol drawn";
    ASSERT_LT(symbolLightness(), 0.5);
    ASSERT_GE(symbolLightness(), 0.0) << "no symbol drawn";

    switchTo(darkPalette());
    EXPECT_GT(textLightness(subtitle), 0.5);
    EXPECT_LT(subtitle->palette().color(QPalette::WindowText).alphaF(), 1.0) << "no longer secondary";
    EXPECT_GT(textLightness(quit), 0.5);
    EXPECT_GT(quitSymbolLightness(), 0.5);
    EXPECT_GT(symbolLightness(), 0.5);

    switchTo(m_light);
    EXPECT_LT(textLightness(subtitle), 0.5);
    EXPECT_LT(quitSymbolLightness(), 0.5);
    EXPECT_LT(symbolLightness(), 0.5);
}

} // namespace
