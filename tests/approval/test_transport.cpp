// How every exchange with the account and MFA service is built and how its
// replies become results or status texts, seen through the device refresh
// (an authenticated GET to the MFA base) and the fake's records.

#include "ApprovalTestFixture.h"
#include "DelayedLink.h"
#include "HttpWire.h"

#include <QSet>

#include <memory>

using namespace holm;
using namespace holm::test;

namespace {

const QString kNotCompleted = QStringLiteral("서버 요청을 완료하지 못했습니다.");

class Transport : public ApprovalTest {};

TEST_F(Transport, AuthenticatedGetCarriesTokenAndEndpointHeadersButNoContentType)
{
    auto service = signedInService(1);
    run(service->refreshBoundDevices());

    const auto requests = fake.requestsTo(QStringLiteral("/v1/mfa/devices"));
    ASSERT_EQ(requests.size(), 1);
    const FakeAccountRequest &r = requests.first();
    EXPECT_EQ(r.host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(r.header("Accept"), QByteArray("application/json"));
    EXPECT_EQ(r.header("Authorization"), "Bearer " + fake.lastIssuedToken().toUtf8());
    EXPECT_EQ(r.header("X-Kestrune-Endpoint-ID"), service->endpointID().toUtf8());
    EXPECT_EQ(r.header("X-Kestrune-Endpoint-Platform"), QByteArray("MACOS"));
    EXPECT_EQ(r.header("X-Kestrune-Endpoint-Name"), QByteArray("Test Computer"));
    EXPECT_FALSE(r.hasHeader("Content-Type"));
    EXPECT_TRUE(r.body.isEmpty());
}

TEST_F(Transport, EndpointNameFallsBackToMacAndStaysOneLine)
{
    auto service = signedInService(1);
    const std::pair<QString, QByteArray> cases[] = {
        {QString(), QByteArray("Mac")},
        {QStringLiteral("김민지의 MacBook"), QStringLiteral("김민지의 MacBook").toUtf8()},
        {QStringLiteral("Studio\r\nX-Injected: 1"), QByteArray("Studio  X-Injected: 1")},
    };
    for (const auto &[name, sent] : cases) {
        installation.workspace.name = name;
        fake.clearRequests();
        run(service->refreshBoundDevices());
        ASSERT_EQ(fake.requests().size(), 1);
        EXPECT_EQ(fake.requests().first().header("X-Kestrune-Endpoint-Name"), sent);
        EXPECT_FALSE(fake.requests().first().hasHeader("X-Injected"));
    }
}

// A stored token or endpoint identifier is sent as it stands, so one with a
// control character in it would add lines to the request: such a request is
// never sent and fails as a failed exchange does.
TEST_F(Transport, HeaderValuesWithControlCharactersAreNeverSent)
{
    for (const QByteArray &token : {QByteArray("token\r\nX-Injected: 1"), QByteArray("tok\ten"), QByteArray("tok\x7f")}) {
        SCOPED_TRACE(token.toStdString());
        auto service = signedInService(1);
        installation.keychain.set(kSessionService, kSessionAccount, token);
        run(service->refreshBoundDevices());
        EXPECT_EQ(service->statusMessage(), kUnreachable);
        EXPECT_TRUE(fake.requests().isEmpty());
    }

    // The restore at start carries the endpoint identifier; it fails as an
    // unreachable service does, and nothing reaches the service.
    const QString endpointKey = QStringLiteral("com.kestrune.holmcrest.endpoint-id");
    for (const QString &id : {QStringLiteral("ep_macos_1\r\nX-Injected: 1"), QStringLiteral("ep_macos_1\nX: 1")}) {
        SCOPED_TRACE(id.toStdString());
        installation.defaults->setValue(endpointKey, id);
        installation.keychain.set(kSessionService, kSessionAccount, fake.issueToken().toUtf8());
        fake.clearRequests();
        auto service = makeService();
        EXPECT_EQ(service->statusMessage(), QStringLiteral("계정 인증이 만료되었습니다."));
        EXPECT_FALSE(service->authenticated());
        EXPECT_TRUE(fake.requests().isEmpty());
    }
}

TEST_F(Transport, AuthenticatedRequestWithoutTokenSendsNothing)
{
    auto service = makeService();
    run(service->refreshBoundDevices());
    EXPECT_EQ(service->statusMessage(), QStringLiteral("계정 인증이 필요합니다."));
    EXPECT_TRUE(fake.requests().isEmpty());
}

struct ReplyCase {
    const char *name;
    int status;
    QByteArray body;
    QString expected;  // status text; empty: the decoder's own text
    qint64 count;      // bound phones afterwards
};

class TransportReplies : public Transport, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(TransportReplies, StatusAndBodyDecideTheOutcome)
{
    const ReplyCase &c = GetParam();
    auto service = signedInService(1);
    fake.script("GET", QStringLiteral("/v1/mfa/devices"), FakeAccountReply::raw(c.status, c.body));
    run(service->refreshBoundDevices());

    if (c.expected.isEmpty()) {
        // A 2xx reply that does not decode shows the decoder's error, not the server text.
        EXPECT_TRUE(service->statusMessage().startsWith(QStringLiteral("서버 응답을 해석할 수 없습니다")))
            << service->statusMessage().toStdString();
        EXPECT_NE(service->statusMessage(), kNotCompleted);
    } else {
        EXPECT_EQ(service->statusMessage(), c.expected);
    }
    EXPECT_EQ(service->boundPhoneCount(), c.count);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Replies, TransportReplies, ::testing::Values(
    ReplyCase{"Status200", 200, R"({"boundDeviceCount":2,"extra":true})", QStringLiteral("결박 휴대폰 2대"), 2},
    ReplyCase{"Status299IsSuccess", 299, R"({"boundDeviceCount":3})", QStringLiteral("결박 휴대폰 3대"), 3},
    ReplyCase{"Status300IsFailure", 300, R"({"boundDeviceCount":3})", kNotCompleted, 1},
    ReplyCase{"ErrorTextAsSent", 400, R"({"error":"요청이 거부되었습니다."})", QStringLiteral("요청이 거부되었습니다."), 1},
    ReplyCase{"UnauthorizedIsNotSpecial", 401, R"({"error":"session expired"})", QStringLiteral("session expired"), 1},
    // A proxy-authentication status is the service's answer like any other,
    // not a failed exchange.
    ReplyCase{"ProxyAuthenticationIsAReply", 407, R"({"error":"proxy sign-in"})", QStringLiteral("proxy sign-in"), 1},
    ReplyCase{"ProxyAuthenticationWithoutText", 407, "", kNotCompleted, 1},
    ReplyCase{"ErrorNull", 400, R"({"error":null})", kNotCompleted, 1},
    ReplyCase{"ErrorNotText", 400, R"({"error":{"code":7}})", kNotCompleted, 1},
    ReplyCase{"EmptyObject", 500, "{}", kNotCompleted, 1},
    ReplyCase{"NotJson", 502, "<html>Bad gateway</html>", kNotCompleted, 1},
    ReplyCase{"EmptyBody", 503, "", kNotCompleted, 1},
    ReplyCase{"SuccessMissingMember", 200, "{}", QString(), 1},
    ReplyCase{"SuccessWrongType", 200, R"({"boundDeviceCount":"2"})", QString(), 1},
    ReplyCase{"SuccessNotJson", 200, "OK", QString(), 1}),
    [](const auto &info) { return std::string(info.param.name); });
// clang-format on

// The empty "error" text is shown as sent: an empty status line.
TEST_F(Transport, EmptyErrorTextIsShownAsSent)
{
    auto service = signedInService(1);
    fake.script("GET", QStringLiteral("/v1/mfa/devices"), FakeAccountReply::raw(409, R"({"error":""})"));
    run(service->refreshBoundDevices());
    EXPECT_EQ(service->statusMessage(), QString());
}

TEST_F(Transport, UnreachableServerAndTimeoutGiveTheConnectionText)
{
    customSettings.requestTimeout = std::chrono::milliseconds(300);
    auto service = signedInService(2);

    fake.script("GET", QStringLiteral("/v1/mfa/devices"), FakeAccountReply::stalled());
    run(service->refreshBoundDevices());
    EXPECT_EQ(fake.stalledCount(), 1);
    EXPECT_EQ(service->statusMessage(), kUnreachable);
    EXPECT_EQ(service->boundPhoneCount(), 2);

    // The restore reaches the account host; its device refresh finds nobody listening.
    customSettings.mfaOrigin = QUrl(QStringLiteral("http://127.0.0.1:1"));
    auto refused = std::make_unique<WebAuthnApprovalService>(settings(), installation.services());
    EXPECT_TRUE(waitFor([&]() { return refused->statusMessage() == kUnreachable; }));
    EXPECT_TRUE(refused->authenticated());
}

TEST_F(Transport, RedirectWithinTheOriginIsFollowedWithTheToken)
{
    auto service = signedInService(1);
    fake.boundDeviceCount = 4;
    QUrl moved = fake.mfaBase();
    moved.setPath(QStringLiteral("/v1/mfa/devices"));
    moved.setQuery(QStringLiteral("moved=1"));
    fake.script("GET", QStringLiteral("/v1/mfa/devices"), FakeAccountReply::redirect(307, moved));
    run(service->refreshBoundDevices());

    EXPECT_EQ(service->statusMessage(), QStringLiteral("결박 휴대폰 4대"));
    // Qt sends a GET once more on a new connection when its connection
    // closes before the reply, so a request can arrive twice; what matters
    // is that the redirect was followed to its target, on the same origin,
    // with the token.
    const auto requests = fake.requestsTo(QStringLiteral("/v1/mfa/devices"));
    ASSERT_GE(requests.size(), 2);
    EXPECT_TRUE(requests.first().query.isEmpty());
    qsizetype followed = 0;
    for (const auto &request : requests) {
        EXPECT_EQ(request.header("Authorization"), "Bearer " + fake.lastIssuedToken().toUtf8());
        if (request.query == QStringLiteral("moved=1"))
            ++followed;
    }
    EXPECT_GE(followed, 1);
}

// A redirect that is not followed is the service's answer: its "error" text
// is shown as sent, and without one the default text.
TEST_F(Transport, RedirectToAnotherOriginIsNotFollowedAndIsTheAnswer)
{
    FakeAccountServer elsewhere;
    ASSERT_TRUE(elsewhere.start());
    auto service = signedInService(1);

    const QUrl targets[] = {
        elsewhere.mfaBase().resolved(QUrl(QStringLiteral("/v1/mfa/devices"))),      // another port
        elsewhere.accountBase().resolved(QUrl(QStringLiteral("/v1/mfa/devices"))),  // another host
    };
    const std::pair<QByteArray, QString> bodies[] = {
        {QByteArray(), kNotCompleted},
        {QByteArray(R"({"error":"이 주소는 이전되었습니다."})"), QStringLiteral("이 주소는 이전되었습니다.")},
    };
    for (const QUrl &target : targets) {
        SCOPED_TRACE(target.toString().toStdString());
        for (const int status : {301, 302, 303, 305, 307, 308}) {
            for (const auto &[body, expected] : bodies) {
                FakeAccountReply reply = FakeAccountReply::redirect(status, target);
                reply.body = body;
                fake.script("GET", QStringLiteral("/v1/mfa/devices"), reply);
                run(service->refreshBoundDevices());
                EXPECT_EQ(service->statusMessage(), expected) << status << " " << body.toStdString();
            }
        }
    }
    EXPECT_TRUE(elsewhere.requests().isEmpty());
    EXPECT_EQ(service->boundPhoneCount(), 1);
}

// Every 3xx without a Location ends there, and the body is the answer.
TEST_F(Transport, RedirectStatusWithoutLocationShowsTheServiceText)
{
    auto service = signedInService(1);
    const QString text = QStringLiteral("점검 중입니다.");
    for (int status = 300; status <= 308; ++status) {
        SCOPED_TRACE(status);
        // A 304 carries no body by definition.
        fake.script("GET", QStringLiteral("/v1/mfa/devices"),
                    status == 304 ? FakeAccountReply::raw(304, QByteArray()) : FakeAccountReply::failure(status, text));
        run(service->refreshBoundDevices());
        EXPECT_EQ(service->statusMessage(), status == 304 ? kNotCompleted : text);
        EXPECT_EQ(service->boundPhoneCount(), 1);
    }

    // Qt rewinds a POST's body for a 307 or 308 even when it follows
    // nothing; a body goes out once, but that rewind comes with the reply
    // and is no second sending.
    service->setEmail(QStringLiteral("user@example.com"));
    for (const int status : { 307, 308 }) {
        SCOPED_TRACE(testing::Message() << "POST " << status);
        fake.clearRequests();
        fake.script("POST", QStringLiteral("/v1/accounts/auth/request"), FakeAccountReply::failure(status, text));
        run(service->requestEmailCode());
        EXPECT_EQ(service->statusMessage().toStdString(), text.toStdString());
        EXPECT_EQ(fake.requestsTo(QStringLiteral("/v1/accounts/auth/request")).size(), 1);
    }
}

// Redirects within the origin are followed as the platform's client would:
// a POST becomes a GET after 301, 302 and 303, and stays a POST with its
// body after 307 and 308.
TEST_F(Transport, RedirectedPostKeepsItsMethodOnlyFor307And308)
{
    auto service = makeService();
    service->setEmail(QStringLiteral("user@example.com"));
    for (const int status : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(status);
        fake.clearRequests();
        QUrl moved = fake.accountBase();
        moved.setPath(QStringLiteral("/v1/moved"));
        fake.script("POST", QStringLiteral("/v1/accounts/auth/request"), FakeAccountReply::redirect(status, moved));
        run(service->requestEmailCode());
        const auto followed = fake.requestsTo(QStringLiteral("/v1/moved"));
        ASSERT_GE(followed.size(), 1);
        const bool keepsPost = status == 307 || status == 308;
        EXPECT_EQ(followed.first().method, keepsPost ? QByteArray("POST") : QByteArray("GET"));
        EXPECT_EQ(followed.first().hasHeader("Content-Type"), keepsPost);
        EXPECT_EQ(followed.first().body.isEmpty(), !keepsPost);
    }
}

const int kStatusClasses[] = { 200, 201, 400, 404, 500, 503 };

// A body that does not arrive whole is a failed exchange whatever the status
// and whichever error Qt keeps for the close: neither its "error" text nor its
// count is ever read. So is a body in a content coding other than the
// identity the request asks for, whole or not.
TEST_F(Transport, BodyThatDoesNotArriveWholeIsAFailedExchange)
{
    auto service = signedInService(1);
    const QByteArray body = R"({"boundDeviceCount":6,"error":"잘린 응답입니다."})";
    // Every script answers each time: Qt sends a GET again when the server
    // closed the connection before Qt read the reply.
    const auto answerEveryTime = [&](const FakeAccountReply &reply) {
        fake.clearScripts();
        fake.script("GET", QStringLiteral("/v1/mfa/devices"), reply, -1);
    };
    for (const int status : kStatusClasses) {
        for (const wire::Shape &shape : wire::kCutShapes) {
            SCOPED_TRACE(testing::Message() << status << " " << shape.name);
            FakeAccountReply cut;
            cut.wire = shape.wire(status, body);
            cut.keepConnection = shape.keepsConnection;
            answerEveryTime(cut);
            run(service->refreshBoundDevices());
            EXPECT_EQ(service->statusMessage(), kUnreachable);
            EXPECT_EQ(service->boundPhoneCount(), 1);
        }

        SCOPED_TRACE(status);
        FakeAccountReply brokenGzip = FakeAccountReply::raw(status, body);
        brokenGzip.headers.append({QByteArray("Content-Encoding"), QByteArray("gzip")});
        answerEveryTime(brokenGzip);
        run(service->refreshBoundDevices());
        EXPECT_EQ(service->statusMessage(), kUnreachable);

        // "deflate" is the zlib stream that qCompress writes after its length.
        const QByteArray deflated = qCompress(body).mid(4);
        FakeAccountReply unasked;
        unasked.wire = wire::reply(status,
            { { "Content-Type", "application/json" }, { "Content-Encoding", "deflate" },
                { "Content-Length", QByteArray::number(deflated.size()) } },
            deflated);
        unasked.keepConnection = true;
        answerEveryTime(unasked);
        run(service->refreshBoundDevices());
        EXPECT_EQ(service->statusMessage(), kUnreachable);
        EXPECT_EQ(service->boundPhoneCount(), 1);
    }
    EXPECT_EQ(
        fake.requestsTo(QStringLiteral("/v1/mfa/devices")).front().header("Accept-Encoding"), QByteArray("identity"));
}

// However a whole body is framed (its length declared, in chunks, or ended by
// the close), it is the answer.
TEST_F(Transport, WholeBodyIsTheAnswerHoweverItIsFramed)
{
    auto service = signedInService(1);
    int count = 1;
    for (const int status : kStatusClasses) {
        for (const wire::Shape &shape : wire::kWholeShapes) {
            SCOPED_TRACE(testing::Message() << status << " " << shape.name);
            ++count;
            const bool success = status < 300;
            const QString text = QStringLiteral("거절 %1").arg(count);
            const QByteArray body = success ? QByteArray(R"({"boundDeviceCount":)") + QByteArray::number(count) + "}"
                                            : R"({"error":")" + text.toUtf8() + R"("})";
            FakeAccountReply whole;
            whole.wire = shape.wire(status, body);
            whole.keepConnection = shape.keepsConnection;
            fake.clearScripts();
            fake.script("GET", QStringLiteral("/v1/mfa/devices"), whole, -1);
            run(service->refreshBoundDevices());
            if (success) {
                EXPECT_EQ(service->statusMessage(), QStringLiteral("결박 휴대폰 %1대").arg(count));
                EXPECT_EQ(service->boundPhoneCount(), count);
            } else {
                EXPECT_EQ(service->statusMessage(), text);
            }
        }
    }
}

// A gateway's error page is a whole reply that is not JSON. In chunked
// transfer it gets the texts it gets with a Content-Length: at 2xx the
// decoder's error, otherwise the server text, never the unreachable one.
TEST_F(Transport, PageThatIsNotJsonGetsTheSameTextChunkedOrWithALength)
{
    auto service = signedInService(1);
    const QByteArray page = "<html><head><title>502 Bad Gateway</title></head>\r\n"
                            "<body><center><h1>502 Bad Gateway</h1></center></body></html>\r\n";
    const QString decodeError = QStringLiteral("서버 응답을 해석할 수 없습니다");
    const struct {
        int status;
        QString text; // the status text; a 2xx shows the decoder's error
    } cases[] = {
        { 200, decodeError },
        { 404, kNotCompleted },
        { 500, kNotCompleted },
        { 502, kNotCompleted },
        { 503, kNotCompleted },
    };
    for (const auto &c : cases) {
        QStringList shown;
        for (const bool chunked : { false, true }) {
            SCOPED_TRACE(testing::Message() << c.status << (chunked ? " chunked" : " with a length"));
            FakeAccountReply reply;
            reply.wire = chunked ? wire::chunked(c.status, { page.left(40), page.mid(40) }, true)
                                 : wire::withLength(c.status, page, page.size());
            reply.keepConnection = true;
            fake.clearScripts();
            fake.script("GET", QStringLiteral("/v1/mfa/devices"), reply, -1);
            run(service->refreshBoundDevices());
            EXPECT_TRUE(service->statusMessage().startsWith(c.text)) << service->statusMessage().toStdString();
            EXPECT_EQ(service->boundPhoneCount(), 1);
            shown.append(service->statusMessage());
        }
        EXPECT_EQ(shown.first().toStdString(), shown.last().toStdString()) << c.status;
    }
}

// How a server or proxy gives up on a request it has read, and whether the
// connection of the request before it stayed open.
struct DroppedCase {
    const char *name;
    wire::Drop how;
    bool reused;
};

const DroppedCase kDroppedCases[] = {
    { "closeAfterAClosedConnection", wire::Drop::Close, false },
    { "resetAfterAClosedConnection", wire::Drop::Reset, false },
    { "closeAfterAKeptConnection", wire::Drop::Close, true },
    { "resetAfterAKeptConnection", wire::Drop::Reset, true },
};

// The answer to a request before the dropped one: with "Connection: close"
// the client leaves that connection, so the next request opens a new one;
// without, a GET goes out on it again.
FakeAccountReply answeredThen(bool keepConnection, int status, const QByteArray &body)
{
    FakeAccountReply reply = FakeAccountReply::raw(status, body);
    if (!keepConnection)
        reply.headers.append({ QByteArray("Connection"), QByteArray("close") });
    return reply;
}

// Qt sends a request again on a new connection when the one it went out on
// closes before any byte of the reply. A POST goes out on a connection of
// its own, kept one before it or not, and is never sent twice: the exchange
// fails once, and trying again is a new call that the service answers.
TEST_F(Transport, DroppedConnectionIsOneFailedPostAndTheNextCallIsAnswered)
{
    auto service = signedInService(1);
    const QString create = QStringLiteral("/v1/mfa/approval/sessions");
    for (const DroppedCase &c : kDroppedCases) {
        SCOPED_TRACE(c.name);
        fake.script("GET", QStringLiteral("/v1/mfa/devices"), answeredThen(c.reused, 200, R"({"boundDeviceCount":1})"));
        run(service->refreshBoundDevices());
        const int before = fake.requests().last().connection;
        fake.clearRequests();

        fake.script("POST", create, FakeAccountReply::dropped(c.how));
        auto dropped = startApproval(*service, false, QStringLiteral("VIEW_FILE"), QStringLiteral("계약서.pdf"),
            QStringLiteral("보호 파일 열람"));
        ASSERT_TRUE(finish(dropped));
        EXPECT_EQ(dropped->failures.join(QLatin1Char('|')).toStdString(), kUnreachable.toStdString());
        EXPECT_EQ(service->statusMessage().toStdString(), kUnreachable.toStdString());
        EXPECT_FALSE(service->approvalPresented());
        const auto sent = fake.requestsTo(create, "POST");
        ASSERT_EQ(sent.size(), 1);
        EXPECT_NE(sent.first().connection, before);

        fake.approvalStatusOnPoll = qMakePair(1, QStringLiteral("APPROVED"));
        auto again = startApproval(*service, false, QStringLiteral("VIEW_FILE"), QStringLiteral("계약서.pdf"),
            QStringLiteral("보호 파일 열람"));
        ASSERT_TRUE(finish(again));
        EXPECT_EQ(again->approvedCalls, 1);
        EXPECT_EQ(fake.requestsTo(create, "POST").size(), 2);
        fake.approvalStatusOnPoll.reset();
    }
}

// One e-mail code request is one code, whichever way its connection ends.
TEST_F(Transport, DroppedConnectionSendsOneEmailCodeRequest)
{
    auto service = makeService();
    service->setEmail(QStringLiteral("kim.minji@example.com"));
    const QString request = QStringLiteral("/v1/accounts/auth/request");
    const QByteArray challenge = R"({"challengeId":"ch_1","challengeTag":"K7Q2","expiresAt":"2030-01-01T00:00:00Z"})";
    for (const DroppedCase &c : kDroppedCases) {
        SCOPED_TRACE(c.name);
        fake.script("POST", request, answeredThen(c.reused, 200, challenge));
        run(service->requestEmailCode());
        ASSERT_TRUE(service->statusMessage().startsWith(QStringLiteral("인증번호를 보냈습니다.")))
            << service->statusMessage().toStdString();
        const int before = fake.requests().last().connection;
        fake.clearRequests();

        fake.script("POST", request, FakeAccountReply::dropped(c.how));
        run(service->requestEmailCode());
        EXPECT_EQ(service->statusMessage().toStdString(), kUnreachable.toStdString());
        const auto sent = fake.requestsTo(request, "POST");
        ASSERT_EQ(sent.size(), 1);
        EXPECT_NE(sent.first().connection, before);

        run(service->requestEmailCode());
        EXPECT_TRUE(service->statusMessage().startsWith(QStringLiteral("인증번호를 보냈습니다.")));
        EXPECT_EQ(fake.requestsTo(request, "POST").size(), 2);
    }
}

// A GET only reads, so when its connection drops before any byte of the
// reply, the second sending that Qt makes on a new connection is harmless,
// and its answer is the exchange's answer. Only when every sending drops
// does the exchange fail, once.
TEST_F(Transport, DroppedConnectionGetIsSentAgainAndAnswered)
{
    auto service = signedInService(1);
    const QString devices = QStringLiteral("/v1/mfa/devices");
    for (const DroppedCase &c : kDroppedCases) {
        SCOPED_TRACE(c.name);
        fake.boundDeviceCount = 1;
        fake.script("GET", devices, answeredThen(c.reused, 200, R"({"boundDeviceCount":1})"));
        run(service->refreshBoundDevices());
        const int before = fake.requests().last().connection;
        fake.clearRequests();

        fake.boundDeviceCount = 4;
        fake.script("GET", devices, FakeAccountReply::dropped(c.how));
        run(service->refreshBoundDevices());
        EXPECT_EQ(service->statusMessage().toStdString(), "결박 휴대폰 4대");
        EXPECT_EQ(service->boundPhoneCount(), 4);
        const auto sent = fake.requestsTo(devices, "GET");
        ASSERT_EQ(sent.size(), 2);
        EXPECT_NE(sent.first().connection, before);
        EXPECT_NE(sent.last().connection, sent.first().connection);

        fake.clearRequests();
        fake.boundDeviceCount = 5;
        fake.script("GET", devices, FakeAccountReply::dropped(c.how), -1);
        run(service->refreshBoundDevices());
        fake.clearScripts();
        EXPECT_EQ(service->statusMessage().toStdString(), kUnreachable.toStdString());
        EXPECT_EQ(service->boundPhoneCount(), 4);
        EXPECT_GE(fake.requestsTo(devices, "GET").size(), 2);
    }
}

// Every request the fake saw came on a connection that carried no other.
void expectEachRequestOnAConnectionOfItsOwn(const QList<FakeAccountRequest> &requests)
{
    QSet<int> connections;
    for (const FakeAccountRequest &r : requests)
        connections.insert(r.connection);
    EXPECT_EQ(connections.size(), requests.size());
}

// Servers close a kept connection that stayed idle past a time-out of their
// own, and a request written as the close comes never reaches them. With
// that time-out equal to the poll gap, every poll would be written as the
// close comes, on a link with a round trip (the close reaches the client
// late, and a poll written meanwhile is answered by a reset) and without:
// none of them ends the approval, whichever way each race falls, because
// each request goes out on a connection of its own. The gap is shorter than
// the service's 0.9 s, to keep the test short; the round trip is not.
TEST_F(Transport, PollsMeetingTheServersIdleCloseNeverEndTheApproval)
{
    const std::chrono::milliseconds gap(200);
    customSettings.pollInterval = gap;
    const QString create = QStringLiteral("/v1/mfa/approval/sessions");
    const struct {
        const char *name;
        std::chrono::milliseconds roundTrip;
        wire::Drop how;
    } cases[] = {
        { "closeOnLoopback", std::chrono::milliseconds(0), wire::Drop::Close },
        { "resetOnLoopback", std::chrono::milliseconds(0), wire::Drop::Reset },
        { "closeOver40msRoundTrip", std::chrono::milliseconds(40), wire::Drop::Close },
        { "resetOver40msRoundTrip", std::chrono::milliseconds(40), wire::Drop::Reset },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fake.idleClose = { gap, c.how };
        std::unique_ptr<DelayedLink> link;
        customSettings.mfaOrigin = fake.mfaBase();
        if (c.roundTrip.count() > 0) {
            link = std::make_unique<DelayedLink>(
                QHostAddress(QStringLiteral("127.0.0.1")), quint16(fake.mfaBase().port()), c.roundTrip, c.how);
            customSettings.mfaOrigin = link->in(fake.mfaBase());
        }
        auto service = signedInService(1);
        fake.approvalStatusOnPoll = qMakePair(101, QStringLiteral("APPROVED"));

        auto outcome = startApproval(*service, false, QStringLiteral("VIEW_FILE"), QStringLiteral("계약서.pdf"),
            QStringLiteral("보호 파일 열람"));
        ASSERT_TRUE(waitUntil([&] { return outcome->finished; }, std::chrono::minutes(2)));
        EXPECT_EQ(outcome->approvedCalls, 1);
        EXPECT_TRUE(outcome->failures.isEmpty()) << outcome->failures.join(QLatin1Char('|')).toStdString();
        const auto approval = fake.approval(fake.lastApprovalId());
        ASSERT_TRUE(approval);
        EXPECT_GE(approval->polls, 101);
        EXPECT_EQ(fake.requestsTo(create, "POST").size(), 1);
        expectEachRequestOnAConnectionOfItsOwn(fake.requests());
        fake.approvalStatusOnPoll.reset();
        service.reset();
        spin(std::chrono::milliseconds(50));
    }
}

// Calls spaced just before, at and just after the service's idle time-out,
// as the service sees them (from its last reply to the next request), over a
// link with a 40 ms round trip, the service closing by FIN or by reset: an
// approval (its session created, one poll) or a device refresh. No call
// fails, each POST reaches the service once, and every request goes out on
// a connection of its own.
TEST_F(Transport, CallsSpacedAroundTheServersIdleTimeOutAllSucceed)
{
    const std::chrono::milliseconds idle(1000);
    const std::chrono::milliseconds roundTrip(40);
    const QString create = QStringLiteral("/v1/mfa/approval/sessions");
    for (const wire::Drop how : { wire::Drop::Close, wire::Drop::Reset }) {
        fake.idleClose = { idle, how };
        const DelayedLink link(
            QHostAddress(QStringLiteral("127.0.0.1")), quint16(fake.mfaBase().port()), roundTrip, how);
        customSettings.mfaOrigin = link.in(fake.mfaBase());
        auto service = signedInService(1);
        fake.approvalStatusOnPoll = qMakePair(1, QStringLiteral("APPROVED"));
        for (const int spacing : { 500, 1000, 2000 }) {
            SCOPED_TRACE(
                testing::Message() << (how == wire::Drop::Close ? "FIN" : "reset") << " every " << spacing << " ms");
            fake.clearRequests();
            for (int round = 0; round < 2; ++round) {
                spin(std::chrono::milliseconds(spacing) - roundTrip);
                auto approval = startApproval(*service, false, QStringLiteral("VIEW_FILE"),
                    QStringLiteral("계약서.pdf"), QStringLiteral("보호 파일 열람"));
                ASSERT_TRUE(finish(approval));
                EXPECT_EQ(approval->approvedCalls, 1);
                EXPECT_TRUE(approval->failures.isEmpty()) << approval->failures.join(QLatin1Char('|')).toStdString();

                spin(std::chrono::milliseconds(spacing) - roundTrip);
                fake.boundDeviceCount = 2 + round;
                run(service->refreshBoundDevices());
                EXPECT_EQ(service->statusMessage().toStdString(),
                    QStringLiteral("결박 휴대폰 %1대").arg(2 + round).toStdString());
            }
            EXPECT_EQ(fake.requestsTo(create, "POST").size(), 2);
            expectEachRequestOnAConnectionOfItsOwn(fake.requests());
        }
        fake.approvalStatusOnPoll.reset();
    }
}

TEST_F(Transport, PathThatDoesNotFormAnAddressIsRefusedBeforeSending)
{
    auto service = signedInService(1);
    fake.nextPairing.id = QStringLiteral("pair 1");
    fake.nextPairing.address = QStringLiteral("http://phone.example/pair");
    run(service->startPhonePairing(false, QStringLiteral("PHONE_PAIRING")));
    ASSERT_TRUE(waitFor([&]() { return service->statusMessage() == QStringLiteral("서버 주소 오류"); }));
    EXPECT_TRUE(fake.requestsTo(QStringLiteral("/v1/mfa/pair/sessions/")).isEmpty());
}

TEST_F(Transport, IdentifiersWithDotSegmentsStayOnTheServiceOrigin)
{
    auto service = signedInService(1);
    fake.nextPairing.id = QStringLiteral("../../../phone/x");
    run(service->startPhonePairing(false, QStringLiteral("PHONE_PAIRING")));
    ASSERT_TRUE(waitFor([&]() { return service->statusMessage() == QStringLiteral("not found"); }));
    const auto stray = fake.requestsTo(QStringLiteral("/v1/phone/x"));
    ASSERT_EQ(stray.size(), 1);
    EXPECT_EQ(stray.first().host, QStringLiteral("127.0.0.1"));
}

} // namespace
