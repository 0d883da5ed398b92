#pragma once

#include "FakeReferralAuthority.h"
#include "FakeReferralSigningKey.h"
#include "support/StatusInSight.h"
#include "support/TestSupport.h"

#include "ui/AppIcons.h"
#include "app/ContentView.h"
#include "app/DetailHeader.h"
#include "app/Sidebar.h"
#include "location/Geocoder.h"
#include "location/LocationProvider.h"
#include "location/NullGeocoder.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHelpEvent>
#include <QListWidget>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <memory>

namespace holm::test {

// The tooltip that shows when the pointer rests at pos over the widget; empty when none does.
inline QString tooltipAt(QWidget *widget, const QPoint &pos)
{
    QToolTip::hideText();
    EXPECT_TRUE(waitUntil([] { return !QToolTip::isVisible(); }));
    QHelpEvent rest(QEvent::ToolTip, pos, widget->mapToGlobal(pos));
    QCoreApplication::sendEvent(widget, &rest);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// A location source that never has a fix; the shell never asks for one.
class IdleLocationProvider final : public LocationProvider {
public:
    LocationAuthorization authorizationStatus() const override { return LocationAuthorization::NotDetermined; }
    void requestWhenInUseAuthorization() override {}
    void requestLocation() override {}
};

// One installation's window over in-memory platform pieces, a fake referral
// authority and loopback addresses nothing listens on.
class ShellFixture : public ::testing::Test {
protected:
    ShellFixture()
    {
        AppIcons::installThemePaths();
        const QUrl nowhere(QStringLiteral("http://127.0.0.1:9"));
        settings.accountBaseUrl = nowhere;
        settings.mfaBaseUrl = nowhere;
        settings.websiteBaseUrl = nowhere;
        settings.issuerPageUrl = nowhere;
        settings.referralAuthorityUrl = authority.baseUrl();
        settings.referralAuthorityPublicKey = key.publicKeyBase64Url();
    }

    ~ShellFixture() override { m_view.reset(); }

    ContentView::Environment environment()
    {
        ContentView::Environment env;
        env.services = installation.services();
        env.settings = settings;
        env.locationProvider = &location;
        env.geocoder = &geocoder;
        env.statusClearDelay = statusClearDelay;
        env.terminate = [this] { ++terminated; };
        return env;
    }

    // The window, built on first use and shown.
    ContentView &view()
    {
        if (!m_view) {
            m_view = std::make_unique<ContentView>(environment());
            m_view->resize(1240, 820);
            m_view->show();
            QCoreApplication::processEvents();
        }
        return *m_view;
    }
    // Closes the window before fakes of a derived fixture go away.
    void closeView()
    {
        m_view.reset();
        spin(std::chrono::milliseconds(20));
    }
    // The window of the next start over the same installation.
    ContentView &restart()
    {
        m_view.reset();
        return view();
    }

    QListWidget &sectionList() { return *view().sidebar()->sectionList(); }
    void clickRow(int row, Qt::KeyboardModifiers modifiers = {})
    {
        QListWidget &list = sectionList();
        const QRect rect = list.visualItemRect(list.item(row));
        QTest::mouseClick(list.viewport(), Qt::LeftButton, modifiers, rect.center());
    }
    static void click(QAbstractButton *button) { QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center()); }
    // Chooses the language's row of the header's picker with the keyboard, as a user would.
    void chooseLanguage(AppLanguage language)
    {
        QComboBox *picker = view().detailHeader()->languagePicker();
        picker->setFocus();
        QTest::keyClick(picker, Qt::Key_Home);
        for (int i = 0; i < columnIndex(language); ++i)
            QTest::keyClick(picker, Qt::Key_Down);
    }

    Installation installation;
    FakeReferralAuthority authority;
    FakeReferralSigningKey key;
    BuildSettings settings;
    IdleLocationProvider location;
    NullGeocoder geocoder;
    // Long by default so texts stay put unless a test is about their clearing.
    std::chrono::milliseconds statusClearDelay{std::chrono::minutes(10)};
    int terminated = 0;

private:
    std::unique_ptr<ContentView> m_view;
};

} // namespace holm::test
