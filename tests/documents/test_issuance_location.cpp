// One location capture per issuance, through a scripted location source.

#include "DocumentsTestSupport.h"

#include "IssuanceLocationService.h"
#include "location/QtLocationProvider.h"

#include <QGeoPositionInfoSource>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

using namespace holm;
using namespace holm::test;

namespace {

class LocationTest : public ::testing::Test {
protected:
    // Runs one capture coroutine to its end and returns its result.
    std::optional<IssuanceLocation> capture() { return run(service.captureIfAuthorized()); }

    FakeLocationProvider provider;
    FakeGeocoder geocoder;
    // Declared after provider and geocoder, so both exist when the service is built on them.
    IssuanceLocationService service{provider, geocoder};
};

TEST_F(LocationTest, WithoutPermissionThereIsNoLocationAndNoQuestion)
{
    // Both refusing states must end with no location, no question and no fix request.
    for (const auto status : {LocationAuthorization::Denied, LocationAuthorization::Restricted}) {
        provider.status = status;
        EXPECT_FALSE(capture().has_value());
    }
    EXPECT_EQ(provider.authorizationRequests, 0);
    EXPECT_EQ(provider.locationRequests, 0);
    EXPECT_FALSE(service.isWaiting());
}

TEST_F(LocationTest, FirstCaptureAsksAndUsesTheAnswer)
{
    provider.grantWithFix(37.123456789012345, 127.5, 65.25);
    // Overrides the status set by grantWithFix so the service has to ask; the scripted answer then
    // comes through the event loop.
    provider.status = LocationAuthorization::NotDetermined;
    provider.authorizationAnswer = LocationAuthorization::AuthorizedWhenInUse;
    geocoder.places = {GeocodedPlace{QStringLiteral("역삼동"), QStringLiteral("강남구")}};

    const auto location = capture();
    ASSERT_TRUE(location.has_value());
    EXPECT_EQ(provider.authorizationRequests, 1);
    EXPECT_EQ(provider.locationRequests, 1);
    // Exact double equality: the coordinates must pass through unchanged.
    EXPECT_EQ(location->latitude, 37.123456789012345);
    EXPECT_EQ(location->longitude, 127.5);
    EXPECT_EQ(location->horizontalAccuracy, 65.25);
    EXPECT_EQ(location->capturedAt, QStringLiteral("2025-03-04T05:06:07Z"));
    EXPECT_EQ(location->localityLabel, QStringLiteral("역삼동"));
    EXPECT_EQ(geocoder.lastLocale, QStringLiteral("ko_KR"));

    // Once decided, the question is not asked again.
    EXPECT_TRUE(capture().has_value());
    // The first answer set the status to authorized, so the second capture asks nothing.
    EXPECT_EQ(provider.authorizationRequests, 1);

    // Refusal when asked ends the capture with nothing.
    provider.status = LocationAuthorization::NotDetermined;
    provider.authorizationAnswer = LocationAuthorization::Denied;
    EXPECT_FALSE(capture().has_value());
    // Two requests only: the denied capture ends before asking for a fix.
    EXPECT_EQ(provider.locationRequests, 2);
}

TEST_F(LocationTest, AnUndecidedAnswerKeepsWaiting)
{
    provider.grantWithFix(1, 2, 3);
    provider.status = LocationAuthorization::NotDetermined;
    // No authorizationAnswer is scripted in a fresh fixture, so the question stays open.
    QCoro::Task<std::optional<IssuanceLocation>> pending = service.captureIfAuthorized();
    // Called directly, so the signal arrives at once; an undecided status must not end the wait.
    provider.answerAuthorization(LocationAuthorization::NotDetermined);
    spin(std::chrono::milliseconds(20));
    EXPECT_TRUE(service.isWaiting());
    EXPECT_EQ(provider.locationRequests, 0);
    // AuthorizedAlways also counts as granted; the fix queued after it completes the pending
    // capture.
    provider.answerAuthorization(LocationAuthorization::AuthorizedAlways);
    EXPECT_TRUE(run(std::move(pending)).has_value());
}

TEST_F(LocationTest, InvalidOrMissingFixesGiveNoLocation)
{
    struct Row {
        const char *what;
        std::function<void()> arrange;
    };
    // Negative or NaN accuracy and a failed fix must each end the capture with nothing.
    const std::vector<Row> rows{
        {"negative accuracy", [&] { provider.grantWithFix(1, 2, -1); }},
        {"accuracy not a number", [&] { provider.grantWithFix(1, 2, std::numeric_limits<double>::quiet_NaN()); }},
        {"failed fix",
         [&] {
             provider.grantWithFix(1, 2, 3);
             provider.fixAnswer = FakeLocationProvider::FixAnswer::fail;
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        row.arrange();
        EXPECT_FALSE(capture().has_value());
        EXPECT_FALSE(service.isWaiting());
    }
    // A rejected fix never reaches the geocoder.
    EXPECT_EQ(geocoder.calls, 0);

    // An empty list of locations is no location either.
    provider.fixAnswer = FakeLocationProvider::FixAnswer::silent;
    QCoro::Task<std::optional<IssuanceLocation>> pending = service.captureIfAuthorized();
    provider.deliver({});
    EXPECT_FALSE(run(std::move(pending)).has_value());
}

TEST_F(LocationTest, TheLastOfSeveralLocationsIsUsed)
{
    provider.grantWithFix(1, 2, 3);
    provider.fixAnswer = FakeLocationProvider::FixAnswer::silent;
    QCoro::Task<std::optional<IssuanceLocation>> pending = service.captureIfAuthorized();
    // A copy with latitude 9 goes first; a result latitude of 1 shows the last fix was taken.
    LocationFix older = provider.fix;
    older.latitude = 9;
    provider.deliver({older, provider.fix});
    const auto location = run(std::move(pending));
    ASSERT_TRUE(location.has_value());
    EXPECT_EQ(location->latitude, 1);
}

TEST_F(LocationTest, LocalityIsTheFirstPlacesSubLocalityOrLocality)
{
    struct Row {
        const char *what;
        QList<GeocodedPlace> places;
        bool throws;
        QString expected;
    };
    // A present but empty sub-locality is kept, giving an empty label; missing places or a
    // throwing geocoder still give a location, only with an empty label.
    const std::vector<Row> rows{
        {"sub-locality", {GeocodedPlace{QStringLiteral("명동"), QStringLiteral("중구")}}, false, QStringLiteral("명동")},
        {"locality only", {GeocodedPlace{std::nullopt, QStringLiteral("중구")}}, false, QStringLiteral("중구")},
        {"empty sub-locality is not replaced", {GeocodedPlace{QString(), QStringLiteral("중구")}}, false, QString()},
        {"empty locality", {GeocodedPlace{std::nullopt, QString()}}, false, QString()},
        {"only the first place counts",
         {GeocodedPlace{std::nullopt, std::nullopt}, GeocodedPlace{QStringLiteral("명동"), std::nullopt}}, false, QString()},
        {"no place", {}, false, QString()},
        {"geocoder failure", {GeocodedPlace{QStringLiteral("명동"), std::nullopt}}, true, QString()},
    };
    provider.grantWithFix(1, 2, 3);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        geocoder.places = row.places;
        geocoder.throws = row.throws;
        const auto location = capture();
        // Every row keeps its location; only the label depends on the geocoder.
        ASSERT_TRUE(location.has_value());
        EXPECT_EQ(location->localityLabel, row.expected);
    }
}

TEST_F(LocationTest, CallbacksWithoutAWaitingCaptureChangeNothing)
{
    provider.grantWithFix(1, 2, 3);
    // These calls arrive while no capture is running.
    provider.deliver({provider.fix});
    provider.failNow();
    provider.answerAuthorization(LocationAuthorization::Denied);
    EXPECT_FALSE(service.isWaiting());
    // Setting the status here means the later capture needs no question.
    provider.answerAuthorization(LocationAuthorization::AuthorizedWhenInUse);
    // None of the callbacks made a fix request.
    EXPECT_EQ(provider.locationRequests, 0);
    EXPECT_TRUE(capture().has_value());
}

TEST_F(LocationTest, ASecondCaptureEndsTheWaitingOneWithNothing)
{
    provider.grantWithFix(1, 2, 3);
    provider.fixAnswer = FakeLocationProvider::FixAnswer::silent;
    QCoro::Task<std::optional<IssuanceLocation>> first = service.captureIfAuthorized();
    // Starting the second capture ends the first with nothing while the second keeps waiting.
    QCoro::Task<std::optional<IssuanceLocation>> second = service.captureIfAuthorized();
    EXPECT_FALSE(run(std::move(first)).has_value());
    EXPECT_TRUE(service.isWaiting());
    provider.deliver({provider.fix});
    EXPECT_TRUE(run(std::move(second)).has_value());
    // Each capture made its own fix request, and the single delivery finishes the second.
    EXPECT_EQ(provider.locationRequests, 2);
}

TEST_F(LocationTest, AFixThatNeverComesEndsAtTheTimeLimit)
{
    EXPECT_EQ(IssuanceLocationService::kFixTimeLimit, std::chrono::seconds(30));
    provider.grantWithFix(1, 2, 3);
    provider.fixAnswer = FakeLocationProvider::FixAnswer::silent;
    // Shortened from 30 s to 30 ms so the silent source ends the test quickly.
    service.setFixTimeLimit(std::chrono::milliseconds(30));
    EXPECT_FALSE(capture().has_value());
    EXPECT_FALSE(service.isWaiting());
    // The late fix finds nobody waiting.
    provider.deliver({provider.fix});
    EXPECT_FALSE(service.isWaiting());
}

TEST(IssuanceLocationTest, EvidenceAndDisplayMembersCarryTheRawValues)
{
    IssuanceLocation location;
    location.latitude = 37.566535;
    location.longitude = 126.9779692;
    location.horizontalAccuracy = 14.3;
    location.capturedAt = QStringLiteral("2025-03-04T05:06:07Z");
    location.localityLabel = QString();

    // The payload has six members, the display member two; an empty locality stays an empty string
    // in both.
    const boost::json::object evidence = location.payload();
    EXPECT_EQ(evidence.size(), 6u);
    EXPECT_EQ(evidence.at("schema").as_string(), "kestrune.holmcrest.issuance-location.v1");
    EXPECT_EQ(evidence.at("latitude").as_double(), 37.566535);
    EXPECT_EQ(evidence.at("longitude").as_double(), 126.9779692);
    EXPECT_EQ(evidence.at("horizontalAccuracyMeters").as_double(), 14.3);
    EXPECT_EQ(evidence.at("capturedAt").as_string(), "2025-03-04T05:06:07Z");
    EXPECT_EQ(evidence.at("displayLocality").as_string(), "");

    const boost::json::object display = location.displayMember();
    EXPECT_EQ(display.size(), 2u);
    EXPECT_EQ(display.at("schema").as_string(), "kestrune.holmcrest.issuance-location-display.v1");
    EXPECT_EQ(display.at("displayLocality").as_string(), "");
}

} // namespace

// The desktop's own location source, where the positioning service it talks
// to cannot be reached: the capture ends at once, without a question or a
// wait; where the service is there, a fix is asked of it.
namespace {

QCoro::Task<> captureInto(IssuanceLocationService *service, std::optional<std::optional<IssuanceLocation>> *result)
{
    // The outer optional tells whether the capture finished, the inner one whether it produced a
    // location.
    QCoro::Task<std::optional<IssuanceLocation>> capturing = service->captureIfAuthorized();
    *result = co_await std::move(capturing);
}

} // namespace

TEST(DesktopLocationSourceTest, WithoutThePositioningServiceTheCaptureEndsAtOnce)
{
    {
        // The test applies only when Qt's default position source is the one named in the check.
        const std::unique_ptr<QGeoPositionInfoSource> source(QGeoPositionInfoSource::createDefaultSource(nullptr));
        if (!source || source->sourceName() != QStringLiteral("geoclue2"))
            GTEST_SKIP() << "Qt's GeoClue position source is not installed";
    }
    const QTemporaryDir folder;
    const QString sessionBus = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    struct Row {
        const char *what;
        QString busAddress;
        QString name;
        bool needsSessionBus;
        LocationAuthorization expected;
    };
    // A socket path that does not exist in a fresh folder, the session bus with a name nobody
    // owns, and the bus daemon's own name, which every bus has.
    const std::vector<Row> rows {
        { "no bus at all", QStringLiteral("unix:path=") + folder.filePath(QStringLiteral("no-bus")),
            QStringLiteral("org.freedesktop.GeoClue2"), false, LocationAuthorization::Restricted },
        { "a bus without the service", sessionBus, QStringLiteral("org.kestrune.test.NoPositioning"), true,
            LocationAuthorization::Restricted },
        { "the service on its bus", sessionBus, QStringLiteral("org.freedesktop.DBus"), true,
            LocationAuthorization::AuthorizedWhenInUse },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Rows needing the session bus are skipped when its address is not set.
        if (row.needsSessionBus && sessionBus.isEmpty())
            continue;
        QtLocationProvider provider(QtLocationProvider::PositioningService { row.busAddress, row.name });
        EXPECT_EQ(provider.authorizationStatus(), row.expected);
        // Only rows where the source is unreachable go on to a capture.
        if (row.expected != LocationAuthorization::Restricted)
            continue;
        FakeGeocoder geocoder;
        IssuanceLocationService service { provider, geocoder };
        // Longer than the test waits: only the source's own answer ends it.
        service.setFixTimeLimit(std::chrono::hours(1));
        std::optional<std::optional<IssuanceLocation>> result;
        QCoro::Task<> capturing = captureInto(&service, &result);
        // Waits up to 5 s for the capture to finish on its own; it must end with no location.
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, std::chrono::seconds(5)));
        EXPECT_FALSE(result->has_value());
        EXPECT_FALSE(service.isWaiting());
    }
}
