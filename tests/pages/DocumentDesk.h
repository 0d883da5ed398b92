#pragma once

// One installation's window for the document exchange's page tests: its own
// data folder, keychain, scripted panels and document service, a scripted
// location permission, and the loopback fakes of the remote services.

#include "FakeAccountServer.h"
#include "FakeReferralAuthority.h"
#include "FakeReferralSigningKey.h"
#include "support/TestSupport.h"

#include "app/ContentView.h"
#include "location/LocationProvider.h"
#include "location/NullGeocoder.h"
#include "ui/AppIcons.h"

#include "approval/WebAuthnApprovalService.h"
#include "documents/KSDDocumentService.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// Readable failure messages for Qt texts.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList &texts, std::ostream *out)
{
    *out << '[' << texts.join(QStringLiteral(" | ")).toStdString() << ']';
}

namespace holm::test {

// The location permission as the test sets it. Denied (the default): an
// issuance records no location and does not wait. Not determined: the
// issuance waits for the user's answer, which the test gives with answer().
class ScriptedLocationProvider final : public LocationProvider {
public:
    LocationAuthorization status = LocationAuthorization::Denied;
    LocationAuthorization authorizationStatus() const override { return status; }
    void requestWhenInUseAuthorization() override { }
    void requestLocation() override { }
    void answer(LocationAuthorization newStatus)
    {
        status = newStatus;
        Q_EMIT authorizationChanged(newStatus);
    }
};

// A PDF of A4 pages written with QPdfWriter.
inline QByteArray writePdf(int pages)
{
    QByteArray bytes;
    QBuffer sink(&bytes);
    sink.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&sink);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setResolution(72);
        if (pages > 0) {
            QPainter painter(&writer);
            QFont font = painter.font();
            font.setPixelSize(28);
            painter.setFont(font);
            for (int page = 1; page <= pages; ++page) {
                if (page > 1)
                    writer.newPage();
                painter.drawText(72, 96, QStringLiteral("Page %1").arg(page));
                painter.drawRect(72, 140, 451, 600);
            }
        }
    }
    return bytes;
}

// A PNG of the given size: two colours split diagonally, compressed.
inline QByteArray writePng(QSize size, QColor first = QColor(40, 110, 220), QColor second = QColor(250, 200, 60))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(first);
    {
        QPainter painter(&image);
        painter.setPen(Qt::NoPen);
        painter.setBrush(second);
        painter.drawPolygon(QPolygon { { size.width(), 0 }, { size.width(), size.height() }, { 0, size.height() } });
    }
    QByteArray bytes;
    QBuffer sink(&bytes);
    sink.open(QIODevice::WriteOnly);
    image.save(&sink, "PNG", 50);
    return bytes;
}

struct DocumentDesk {
    // signedIn: the account was verified earlier (its session token is in
    // the keychain), so the window starts with the account's bound phones.
    DocumentDesk(FakeAccountServer &account, FakeReferralAuthority &authority, FakeReferralSigningKey &key,
        const QString &computerName, bool signedIn = false)
    {
        AppIcons::installThemePaths();
        installation.workspace.name = computerName;
        if (signedIn)
            installation.keychain.set(QStringLiteral("com.kestrune.holmcrest.account"), QStringLiteral("session-token"),
                account.issueToken().toUtf8());
        ContentView::Environment environment;
        environment.services = installation.services();
        environment.settings.accountBaseUrl = account.accountBase();
        environment.settings.mfaBaseUrl = account.mfaBase();
        environment.settings.websiteBaseUrl = account.websiteBase();
        environment.settings.issuerPageUrl = QUrl(QStringLiteral("http://127.0.0.1:9"));
        environment.settings.referralAuthorityUrl = authority.baseUrl();
        environment.settings.referralAuthorityPublicKey = key.publicKeyBase64Url();
        environment.locationProvider = &location;
        environment.geocoder = &geocoder;
        environment.statusClearDelay = std::chrono::minutes(10);
        environment.terminate = [] {};
        window = std::make_unique<ContentView>(std::move(environment));
        window->resize(1240, 820);
        window->show();
        QCoreApplication::processEvents();
    }
    ~DocumentDesk()
    {
        window.reset();
        spin(std::chrono::milliseconds(20));
    }

    bool phoneBound() const
    {
        return waitUntil([&] { return window->approval().boundPhoneCount() > 0; });
    }

    template <typename Page> Page &open(VaultSection section)
    {
        window->setSelection(section);
        auto *page = qobject_cast<Page *>(window->currentPage());
        EXPECT_NE(page, nullptr);
        return *page;
    }

    QString path(const QString &relative) const { return installation.path(relative); }
    QString write(const QString &relative, const QByteArray &bytes)
    {
        const QString file = path(relative);
        writeFile(file, bytes);
        return file;
    }

    // Scrolls the button into view (a click lands where the window shows it) and clicks it.
    static void click(QAbstractButton *button)
    {
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString();
        for (QWidget *up = button->parentWidget(); up; up = up->parentWidget()) {
            if (auto *scroller = qobject_cast<QScrollArea *>(up)) {
                scroller->ensureWidgetVisible(button, 0, 10);
                QCoreApplication::processEvents();
                break;
            }
        }
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }

    Installation installation;
    ScriptedLocationProvider location;
    NullGeocoder geocoder;
    std::unique_ptr<ContentView> window;
};

} // namespace holm::test
